#pragma once
// A MIDI part over a child that keeps every message with the frame it
// arrived at, on a stream whose song position the rig advances block by
// block as the engine does.

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqmidipart.h"
#include "soundengine/framework/zqpart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace midiparts
{

class Recorder : public qkDSP
{
public:
    struct Message {
        long frame;
        std::array<unsigned char, ZqMidiPart::kMessageBytes> bytes;
    };
    Recorder()
        : qkDSP(nullptr, nullptr)
    {
        messages.reserve(1 << 16);
    }
    using qkDSP::midi;
    using qkDSP::render;
    long midi(const unsigned char* message) override
    {
        ++received;
        if (record && messages.size() < messages.capacity()) {
            Message m { rendered, {} };
            std::copy(message, message + ZqMidiPart::kMessageBytes, m.bytes.begin());
            messages.push_back(m);
        }
        return 1;
    }
    void render(float**, float**, long frames, long&, long) override { rendered += frames; }

    // (frame, note) of every note-on record (kinds 0x10 and 0x60).
    std::vector<std::array<long, 2>> noteOns() const
    {
        std::vector<std::array<long, 2>> out;
        for (const Message& m : messages) {
            if (m.bytes[0] == 0x10 || m.bytes[0] == 0x60)
                out.push_back({ m.frame, m.bytes[1] });
        }
        return out;
    }
    std::vector<int> notes() const
    {
        std::vector<int> out;
        for (const auto& on : noteOns())
            out.push_back(static_cast<int>(on[1]));
        return out;
    }
    std::vector<std::array<long, 2>> noteOffs() const
    {
        std::vector<std::array<long, 2>> out;
        for (const Message& m : messages) {
            if (m.bytes[0] == 0x80)
                out.push_back({ m.frame, m.bytes[1] });
        }
        return out;
    }
    std::vector<Message> messages;
    long rendered = 0;
    long received = 0;
    bool record = true;
};

template <typename Part> struct Rig {
    explicit Rig(float rate = 44100.0f, double tempo = 120.0)
        : nodes(2)
    {
        stream.setSampleRate(rate);
        (void)stream.setTempo(tempo);
        stream.setMaxFrames(4096);
        nodes[0].chain = new ZqPartChain;
        nodes[0].chain->part = std::make_unique<Part>(nullptr, &stream);
        nodes[0].children = 1;
        nodes[1].chain = new ZqPartChain;
        nodes[1].chain->part = std::make_unique<Recorder>();
        nodes[1].chain->receivesMidi = true;
        nodes[1].chain->category = ZqPartChain::Instrument;
        EXPECT_TRUE(part().setData(ZqMidiPart::kNodeData, nodes.data(), 0));
        part().reset(&stream);
    }
    Part& part() { return static_cast<Part&>(*nodes[0].chain->part); }
    Recorder& recorder() { return static_cast<Recorder&>(*nodes[1].chain->part); }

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
    void note(int key, int velocity = 100)
    {
        const qkMidiMessage m { 0x90, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity), 0 };
        (void)part().midi(m);
    }
    void off(int key)
    {
        const qkMidiMessage m { 0x80, static_cast<std::uint8_t>(key), 0x40, 0 };
        (void)part().midi(m);
    }
    void cc(int controller, int value)
    {
        const qkMidiMessage m { 0xB0, static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value), 0 };
        (void)part().midi(m);
    }
    // Sets a parameter to the value of its integer (the index of a choice).
    void choose(long index, int integer)
    {
        const qkParameterInfo* info = part().getParameterInfo(index);
        ASSERT_NE(info, nullptr);
        part().setParameter(index, info->type->int2value(integer));
    }

    qkStreamInfo stream;
    std::vector<ZqPartChainNode> nodes;
};

} // namespace midiparts
