#pragma once
// What the sequencer part tests share: a sequencer at the head of a chain
// over a child that receives its MIDI, on a stream whose song position the
// rig advances block by block as the engine does; and an audio thread that
// plays a sequencer while the test's thread works on it.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqmidipart.h"
#include "soundengine/framework/zqpart.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace seqsupport
{

// A child that keeps the messages it is handed with the frame each arrived
// at: the whole record of a trigger (kind 0x60, 52 bytes) or a note record
// (kind 0x10, 44 bytes), three bytes of the rest. It keeps `capacity` of them
// at the most, so the audio thread never allocates.
class RecordingChild : public qkDSP
{
public:
    struct Message {
        long frame;
        std::array<unsigned char, 52> bytes;
    };
    explicit RecordingChild(std::size_t capacity)
        : qkDSP(nullptr, nullptr)
    {
        messages.reserve(capacity);
    }
    using qkDSP::midi;
    using qkDSP::render;
    long midi(const unsigned char* message) override
    {
        Message m { rendered, {} };
        const int length = message[0] == 0x60 ? 52 : (message[0] == 0x10 ? 44 : 3);
        std::memcpy(m.bytes.data(), message, static_cast<std::size_t>(length));
        if (messages.size() < messages.capacity())
            messages.push_back(m);
        return 1;
    }
    void render(float**, float**, long frames, long&, long) override { rendered += frames; }
    std::vector<Message> messages;
    long rendered = 0;
};

template <class Seq, class Child> struct ChainRig {
    explicit ChainRig(float rate = 48000.0f, double tempo = 120.0)
    {
        stream.setSampleRate(rate);
        (void)stream.setTempo(tempo);
        stream.setMaxFrames(8192);
        nodes.resize(2);
        nodes[0].chain = new ZqPartChain;
        nodes[0].chain->part = std::make_unique<Seq>(nullptr, &stream);
        nodes[0].children = 1;
        nodes[1].chain = new ZqPartChain;
        nodes[1].chain->part = std::make_unique<Child>();
        nodes[1].chain->receivesMidi = true;
        nodes[1].chain->category = ZqPartChain::Instrument;
        EXPECT_TRUE(seq().setData(ZqMidiPart::kNodeData, nodes.data(), 0));
        seq().reset(&stream);
    }
    Seq& seq() { return static_cast<Seq&>(*nodes[0].chain->part); }
    Child& recorder() { return static_cast<Child&>(*nodes[1].chain->part); }

    void render(long frames, long block = 256)
    {
        buffer.resize(static_cast<std::size_t>(block));
        for (long done = 0; done < frames; done += block) {
            const long n = std::min(block, frames - done);
            float* channels[2] = { buffer.data(), buffer.data() };
            long flags = 0;
            seq().render(channels, channels, n, flags, 0);
            (void)stream.updateCurrentBeat(static_cast<int>(n));
        }
    }
    void note(int note, int velocity = 100, int status = 0x90)
    {
        const unsigned char message[4] = { static_cast<unsigned char>(status), static_cast<unsigned char>(note),
            static_cast<unsigned char>(velocity), 0 };
        (void)seq().midi(message);
    }

    qkStreamInfo stream;
    std::vector<ZqPartChainNode> nodes;
    std::vector<float> buffer;
};

// Renders `seq` in blocks of 128 under a RealtimeScope until `running` goes
// false, advancing `stream`; every `every` blocks a note-on of one of `keys`
// keys from 36 in turn. Counts the blocks; `counts` is set when it stops.
template <class Seq>
std::thread playOnAudioThread(Seq& seq, qkStreamInfo& stream, int every, int keys, std::atomic<bool>& running,
    std::atomic<long>& blocks, ulvo::RealtimeScope::Counts& counts)
{
    return std::thread([&seq, &stream, every, keys, &running, &blocks, &counts] {
        std::vector<float> buffer(128);
        float* channels[2] = { buffer.data(), buffer.data() };
        const ulvo::RealtimeScope scope;
        int k = 0;
        while (running.load()) {
            if (k++ % every == 0) {
                const unsigned char on[4] = { 0x90, static_cast<unsigned char>(36 + k / every % keys), 100, 0 };
                (void)seq.midi(on);
            }
            long flags = 0;
            seq.render(channels, channels, 128, flags, 0);
            (void)stream.updateCurrentBeat(128);
            blocks.fetch_add(1);
        }
        counts = scope.counts();
    });
}

} // namespace seqsupport
