#pragma once
// A poly step sequencer over a child that records what it is handed, on a
// stream whose song position the rig advances block by block as the engine
// does, with an observer that keeps the notices.

#include "seqchainrig.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/parts/sequencers/polystepsequencer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace polyseq
{

using Seq = PolyStepSequencer;

// Keeps up to 65536 messages: more than any of these tests hands it.
class Recorder : public seqsupport::RecordingChild
{
public:
    Recorder()
        : RecordingChild(1 << 16)
    {
    }

    // The triggers (kind 0x60): frame, note, velocity.
    std::vector<std::array<long, 3>> triggers() const
    {
        std::vector<std::array<long, 3>> out;
        for (const Message& m : messages) {
            if (m.bytes[0] == 0x60)
                out.push_back({ m.frame, m.bytes[1], m.bytes[2] });
        }
        return out;
    }
    // Raw 3-byte messages of a status (0x80, 0xB0).
    std::vector<std::array<long, 3>> raw(int status) const
    {
        std::vector<std::array<long, 3>> out;
        for (const Message& m : messages) {
            if (m.bytes[0] == status)
                out.push_back({ m.frame, m.bytes[1], m.bytes[2] });
        }
        return out;
    }
};

class Notices : public qkObserver
{
public:
    void notify(qkDSP*, int code, int index, float, const void*, int) override
    {
        if (code == kDataChanged)
            data.push_back(index);
        else if (code == kParameterSet)
            parameters.push_back(index);
    }
    bool acceptsImmediateNotify() const override { return true; }
    int count(long id) const
    {
        int n = 0;
        for (const int i : data)
            n += i == static_cast<int>(id);
        return n;
    }
    std::vector<int> data;
    std::vector<int> parameters;
};

struct Rig : seqsupport::ChainRig<Seq, Recorder> {
    using ChainRig::ChainRig;
    void off(int n) { note(n, 0, 0x80); }
    void param(long index, float value) { seq().setParameter(index, value); }
    // Notes on `steps` of `lane` in `pattern`, then the lane state as an edit leaves it.
    void steps(int pattern, int lane, std::initializer_list<int> indexes, int velocity = 100)
    {
        Seq::DrumPattLane& l = seq().editablePattern(pattern).lanes[static_cast<std::size_t>(lane)];
        for (const int i : indexes) {
            l.steps[static_cast<std::size_t>(i)].flags = 1;
            l.steps[static_cast<std::size_t>(i)].velocity = velocity;
        }
        l.active = 1;
        seq().calcLaneAveStepImportance(pattern, -1);
    }
    // The loop of `pattern` in beats (0-based).
    void loop(int pattern, int startBeat, int endBeat)
    {
        param(Seq::kLoopStart1 + pattern, static_cast<float>(startBeat) / 16.0f);
        param(Seq::kLoopEnd1 + pattern, static_cast<float>(endBeat) / 16.0f);
    }
};

} // namespace polyseq
