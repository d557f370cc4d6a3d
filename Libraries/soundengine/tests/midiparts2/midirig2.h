#pragma once
// Helpers for the MIDI processors' tests: note-on records and a part over
// several recording children.

#include "arprig.h"

#include "soundengine/framework/zqnoteon.h"

#include <cstring>

namespace midiparts
{

inline ZqNoteOn readRecord(const Recorder::Message& m)
{
    return ZqNoteOn::read(m.bytes.data());
}

// Sends a 0x10 note-on record (padded to a whole message) to the part.
template <typename Part> long sendNoteOn(Part& part, int note, int velocity = 100, int keyOffset = 0)
{
    ZqNoteOn record = ZqNoteOn::fromMidi(note, velocity);
    record.keyOffset = keyOffset;
    unsigned char bytes[ZqMidiPart::kMessageBytes] = {};
    std::memcpy(bytes, &record, sizeof record);
    return part.midi(bytes);
}

// Sends a raw three-byte MIDI message.
template <typename Part> long sendRaw(Part& part, int status, int data1, int data2)
{
    unsigned char bytes[ZqMidiPart::kMessageBytes] = {};
    bytes[0] = static_cast<unsigned char>(status);
    bytes[1] = static_cast<unsigned char>(data1);
    bytes[2] = static_cast<unsigned char>(data2);
    return part.midi(bytes);
}

// A part over `children` recorders, each a direct child of the part's node.
template <typename Part> struct MultiRig {
    explicit MultiRig(int children, float rate = 44100.0f)
        : nodes(static_cast<std::size_t>(children) + 1)
    {
        stream.setSampleRate(rate);
        (void)stream.setTempo(120.0);
        stream.setMaxFrames(4096);
        nodes[0].chain = new ZqPartChain;
        nodes[0].chain->part = std::make_unique<Part>(nullptr, &stream);
        nodes[0].children = children;
        for (int k = 1; k <= children; ++k) {
            nodes[static_cast<std::size_t>(k)].chain = new ZqPartChain;
            nodes[static_cast<std::size_t>(k)].chain->part = std::make_unique<Recorder>();
            nodes[static_cast<std::size_t>(k)].chain->receivesMidi = true;
            nodes[static_cast<std::size_t>(k)].chain->category = ZqPartChain::Instrument;
        }
        EXPECT_TRUE(part().setData(ZqMidiPart::kNodeData, nodes.data(), 0));
        part().reset(&stream);
    }
    Part& part() { return static_cast<Part&>(*nodes[0].chain->part); }
    Recorder& recorder(int k) { return static_cast<Recorder&>(*nodes[static_cast<std::size_t>(k) + 1].chain->part); }
    void render(long frames, long block = 512)
    {
        for (long done = 0; done < frames; done += block) {
            const long n = std::min(block, frames - done);
            long flags = 0;
            float* none[2] = {};
            part().render(none, none, n, flags, 0);
            (void)stream.updateCurrentBeat(static_cast<int>(n));
        }
    }
    qkStreamInfo stream;
    std::vector<ZqPartChainNode> nodes;
};

} // namespace midiparts
