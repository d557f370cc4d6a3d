#pragma once
// A drum deck's sequencer over a child that records what it is handed (or
// a real drum module), on a 44.1 kHz stream at 120 BPM whose song position
// the rig advances block by block as the engine does.

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqfile.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqslicenoteon.h"
#include "soundengine/parts/synths/drummodule.h"
#include "soundengine/parts/sequencers/zirsequencer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace drumseq
{

// A child part that keeps every message with the frame it arrived at.
class Recorder : public qkDSP
{
public:
    struct Message {
        long frame;
        std::vector<unsigned char> bytes;
    };
    Recorder()
        : qkDSP(nullptr, nullptr)
    {
    }
    using qkDSP::midi;
    using qkDSP::render;
    long midi(const unsigned char* message) override
    {
        if (record)
            messages.push_back({ rendered, std::vector<unsigned char>(message, message + 52) });
        ++received;
        eventRecords += message[0] == 0x10;
        return 1;
    }
    void render(float**, float**, long frames, long&, long) override { rendered += frames; }

    // (frame, note, velocity) of every note record (status 0x60).
    std::vector<std::array<long, 3>> notes() const
    {
        std::vector<std::array<long, 3>> out;
        for (const Message& m : messages) {
            if (m.bytes[0] == 0x60)
                out.push_back({ m.frame, m.bytes[1], m.bytes[2] });
        }
        return out;
    }
    std::vector<Message> messages;
    long rendered = 0;
    long received = 0;
    long eventRecords = 0; // status 0x10: the sequencer's at-once hits
    bool record = true;
};

struct Rig {
    explicit Rig(bool drumModule = false)
    {
        stream.setSampleRate(44100.0f);
        (void)stream.setTempo(120.0);
        stream.setMaxFrames(1024);
        nodes.resize(2);
        nodes[0].chain = new ZqPartChain;
        nodes[0].chain->part = std::make_unique<ZIRSequencer>(nullptr, &stream);
        nodes[0].children = 1;
        nodes[1].chain = new ZqPartChain;
        if (drumModule)
            nodes[1].chain->part = std::make_unique<DrumModule>(nullptr, &stream);
        else
            nodes[1].chain->part = std::make_unique<Recorder>();
        nodes[1].chain->receivesMidi = true;
        nodes[1].chain->category = ZqPartChain::Instrument;
        EXPECT_TRUE(seq().setData(ZqMidiPart::kNodeData, nodes.data(), 0));
        seq().reset(&stream);
    }
    ZIRSequencer& seq() { return static_cast<ZIRSequencer&>(*nodes[0].chain->part); }
    Recorder& recorder() { return static_cast<Recorder&>(*nodes[1].chain->part); }
    DrumModule& drums() { return static_cast<DrumModule&>(*nodes[1].chain->part); }

    // Renders `frames` in blocks of `block`, advancing the song position.
    void render(long frames, long block = 512)
    {
        left.resize(static_cast<std::size_t>(block));
        right.resize(static_cast<std::size_t>(block));
        for (long done = 0; done < frames; done += block) {
            const long n = std::min(block, frames - done);
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* channels[2] = { left.data(), right.data() };
            long flags = 0;
            seq().render(channels, channels, n, flags, 0);
            (void)stream.updateCurrentBeat(static_cast<int>(n));
            rendered += n;
        }
    }
    void setStep(int pattern, int lane, int step, int velocity = 100)
    {
        long size = 0;
        const long id = ZIRSequencer::kLaneData + pattern * 8 + lane;
        ZIRSequencer::ZIRPattLane data;
        std::memcpy(&data, seq().getData(id, size), sizeof data);
        data.steps[static_cast<std::size_t>(step)] = { 1, velocity };
        EXPECT_TRUE(seq().setData(id, &data, sizeof data));
    }
    ZIRSequencer::ZIRStep step(int pattern, int lane, int step)
    {
        long size = 0;
        ZIRSequencer::ZIRPattLane data;
        std::memcpy(&data, seq().getData(ZIRSequencer::kLaneData + pattern * 8 + lane, size), sizeof data);
        return data.steps[static_cast<std::size_t>(step)];
    }
    void param(long index, float value) { seq().setParameter(index, value); }
    void play() { param(ZIRSequencer::kPlay, 1.0f); }
    void pad(int note, int velocity = 100, unsigned char extra = 0)
    {
        const unsigned char message[4]
            = { 0x90, static_cast<unsigned char>(note), static_cast<unsigned char>(velocity), extra };
        (void)seq().midi(message);
    }

    qkStreamInfo stream;
    std::vector<ZqPartChainNode> nodes;
    std::vector<float> left;
    std::vector<float> right;
    long rendered = 0;
};

// Resolves "$RenderedDrumLoops" to one folder.
class FolderHandler : public ZqPathHandler
{
public:
    explicit FolderHandler(std::string folder)
        : m_folder(std::move(folder))
    {
    }
    int fixPath(char*, int) override { return 0; }
    std::unique_ptr<ZqFile> openRead(const char* path) override { return ZqFile::open(path, ZqFile::Read); }
    char* resolvePath(const char* path) override
    {
        if (std::string(path) != "$RenderedDrumLoops")
            return nullptr;
        char* copy = new char[m_folder.size() + 1];
        std::memcpy(copy, m_folder.c_str(), m_folder.size() + 1);
        return copy;
    }

private:
    std::string m_folder;
};

// Waits (polling, generously) until `done` holds.
template <typename Done> bool waitFor(Done done, int seconds = 20)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace drumseq
