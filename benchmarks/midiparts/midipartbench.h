#pragma once
// What the MIDI-part benchmarks share: the block they time, a child that only
// counts what it is handed, the part over its counting children, and the
// timed block loop with its "periodPct" and "allocations" counters.

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqmidipart.h"
#include "soundengine/framework/zqpart.h"

#include "ulvo/realtimescope.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace midipartbench
{

constexpr long kFrames = 512;
constexpr float kRate = 44100.0f;

// A child that only counts what it is handed.
class Counter : public qkDSP
{
public:
    Counter()
        : qkDSP(nullptr, nullptr)
    {
    }
    using qkDSP::midi;
    using qkDSP::render;
    long midi(const unsigned char*) override { return ++received, 1; }
    void render(float**, float**, long, long&, long) override { }
    long received = 0;
};

// The stream the parts run on: 512-frame blocks at 44.1 kHz, 120 BPM.
inline qkStreamInfo& setUpStream(qkStreamInfo& stream)
{
    stream.setSampleRate(kRate);
    stream.setMaxFrames(static_cast<int>(kFrames));
    (void)stream.setTempo(120.0);
    return stream;
}

// `Part` over `children` counting instrument children, handed its nodes and reset.
template <typename Part> class CountedChain
{
public:
    explicit CountedChain(qkStreamInfo& stream, int children = 1, qkDSP_Parent* parent = nullptr)
        : nodes_(static_cast<std::size_t>(children) + 1)
    {
        nodes_[0].chain = new ZqPartChain;
        nodes_[0].chain->part = std::make_unique<Part>(parent, &stream);
        nodes_[0].children = children;
        for (int k = 1; k <= children; ++k) {
            nodes_[static_cast<std::size_t>(k)].chain = new ZqPartChain;
            nodes_[static_cast<std::size_t>(k)].chain->part = std::make_unique<Counter>();
            nodes_[static_cast<std::size_t>(k)].chain->receivesMidi = true;
            nodes_[static_cast<std::size_t>(k)].chain->category = ZqPartChain::Instrument;
        }
        (void)part().setData(ZqMidiPart::kNodeData, nodes_.data(), 0);
        part().reset(&stream);
    }
    Part& part() { return static_cast<Part&>(*nodes_[0].chain->part); }
    Counter& counter(int k = 1) { return static_cast<Counter&>(*nodes_[static_cast<std::size_t>(k)].chain->part); }

private:
    std::vector<ZqPartChainNode> nodes_;
};

// Runs `block` once per iteration under a realtime scope, timed, then `after`
// untimed; sets "periodPct" (the share of a block's period) and "allocations".
// Returns the number of blocks.
template <typename Block, typename After> long timeBlocks(benchmark::State& state, Block block, After after)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration spent {};
    long blocks = 0;
    long allocations = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        {
            const ulvo::RealtimeScope scope;
            block();
            allocations += scope.counts().allocations;
        }
        spent += Clock::now() - t0;
        after();
        ++blocks;
    }
    const double perBlock = std::chrono::duration<double>(spent).count() / static_cast<double>(std::max(1L, blocks));
    state.counters["periodPct"] = 100.0 * perBlock / (static_cast<double>(kFrames) / kRate);
    state.counters["allocations"] = static_cast<double>(allocations);
    return blocks;
}

} // namespace midipartbench
