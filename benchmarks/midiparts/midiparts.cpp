// The MIDI parts against their aims, per 512-frame block at 44.1 kHz
// ("periodPct": the share of that block's 11.6 ms period):
// - Arpeggiator/16 held notes, Up over four octaves at 1/32 notes (a
//   note-on or note-off every 1378 frames). Aim: under 0.1 % per block,
//   since MIDI parts run ahead of every sound they drive.
// - LoopAutomator/12 ramping lanes (16 ticks per beat each, into a real
//   patch's automation lanes). Aim: under 0.1 % per block.
// - LoopAutomator edit and display rebuild: one lane-header edit with its
//   undo step and the rebuilt display block, on the editor's thread. Aim: within
//   one interface frame (16 ms), since the editor waits on it.
// - FilterGroup/16 messages: eight note-ons and eight note-offs per block
//   through two active conditions. Aim: under 0.1 % per block.
// - LegatoIntervalControl/16 messages over its 13 children, with late
//   note-offs cutting the blocks. Aim: under 0.1 % per block.
// - DrumPlayer/12 phrases, all playing, each a bar of sixteenth-note hits
//   with their note-offs and half swing (about 2.2 messages a block in
//   all). Aim: under 0.1 % per block.
#include "midipartbench.h"

#include "soundengine/framework/smf.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/midi/drumplayer.h"
#include "soundengine/parts/midi/arpeggiator.h"
#include "soundengine/parts/midi/filtergroup.h"
#include "soundengine/parts/midi/legatointervalcontrol.h"
#include "soundengine/parts/midi/loopautomator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

using namespace midipartbench;

void BM_Arpeggiator16Notes(benchmark::State& state)
{
    qkStreamInfo stream;
    setUpStream(stream);
    CountedChain<Arpeggiator> chain(stream);
    Arpeggiator& arp = chain.part();
    arp.setParameter(Arpeggiator::kRate, 1.0f); // 1/32 note
    arp.setParameter(Arpeggiator::kOctaves, 1.0f); // four octaves
    for (int k = 0; k < Arpeggiator::kMaxNotes; ++k) {
        const qkMidiMessage on { 0x90, static_cast<std::uint8_t>(36 + 2 * k), 100, 0 };
        (void)arp.midi(on);
    }
    float* none[2] = {};
    const long blocks = timeBlocks(
        state,
        [&] {
            long flags = 0;
            arp.render(none, none, kFrames, flags, 0);
        },
        [&] { (void)stream.updateCurrentBeat(static_cast<int>(kFrames)); });
    state.counters["messagesPerBlock"]
        = static_cast<double>(chain.counter().received) / static_cast<double>(std::max(1L, blocks));
}

void BM_LoopAutomator12RampingLanes(benchmark::State& state)
{
    qkStreamInfo stream;
    setUpStream(stream);
    ZqPatch patch(nullptr, &stream);
    CountedChain<LoopAutomator> chain(stream, 1, &patch);
    LoopAutomator& automator = chain.part();
    LoopAutomator::Patterns patterns {};
    for (auto& lane : patterns) {
        lane.ramp = 1;
        lane.steps[0] = { 1, -100.0f };
        lane.steps[5] = { 1, 60.0f };
        lane.steps[11] = { 1, 100.0f };
        lane.hasValues = 1;
    }
    std::vector<unsigned char> block(LoopAutomator::kBlockBytes);
    LoopAutomator::encodeBlock(patterns, block.data());
    (void)automator.setData(LoopAutomator::kPatternData, block.data(), static_cast<long>(block.size()));
    float* none[2] = {};
    long warmFlags = 0;
    automator.render(none, none, kFrames, warmFlags, 0);
    (void)stream.updateCurrentBeat(static_cast<int>(kFrames));
    (void)timeBlocks(
        state,
        [&] {
            long flags = 0;
            automator.render(none, none, kFrames, flags, 0);
        },
        [&] { (void)stream.updateCurrentBeat(static_cast<int>(kFrames)); });
}

void BM_LoopAutomatorEditAndDisplay(benchmark::State& state)
{
    LoopAutomator automator;
    for (int s = 0; s < LoopAutomator::kSteps; s += 3) {
        const std::int32_t draw[7] = { 13, s % 4, s, (s * 13) % 201 - 100, 0, 0, 0 };
        (void)automator.setData(LoopAutomator::kEditData, draw, sizeof draw);
    }
    int i = 0;
    for (auto _ : state) {
        // The ramp switch of a visible lane: an undo step and a whole display rebuild.
        const std::int32_t ramp[7] = { 7, i % 4, 0, 0, 0, 0, 0 };
        (void)automator.setData(LoopAutomator::kEditData, ramp, sizeof ramp);
        long size = 0;
        benchmark::DoNotOptimize(automator.getData(LoopAutomator::kDisplayData, size));
        ++i;
    }
    state.counters["frameMsAim"] = 16.0;
}

// A MIDI part over `children` counters, fed 16 messages and one block per iteration.
template <typename Part, typename Setup>
void sixteenMessagesPerBlock(benchmark::State& state, int children, Setup setup)
{
    qkStreamInfo stream;
    setUpStream(stream);
    CountedChain<Part> chain(stream, children);
    Part& part = chain.part();
    setup(part);
    part.reset(&stream);
    float left[kFrames] = {};
    float right[kFrames] = {};
    float* outputs[2] = { left, right };
    int step = 0;
    (void)timeBlocks(
        state,
        [&] {
            for (int k = 0; k < 8; ++k) {
                const auto note = static_cast<std::uint8_t>(48 + (step + k) % 24);
                (void)part.midi(qkMidiMessage { 0x90, note, 100, 0 });
                (void)part.midi(qkMidiMessage { 0x80, static_cast<std::uint8_t>(48 + (step + k + 5) % 24), 0, 0 });
            }
            long flags = 0;
            part.render(outputs, outputs, kFrames, flags, 0);
        },
        [&] { ++step; });
}

void BM_FilterGroup16Messages(benchmark::State& state)
{
    sixteenMessagesPerBlock<FilterGroup>(state, 1, [](FilterGroup& group) {
        group.setParameter(FilterGroup::kFiltering, 1.0f);
        group.setParameter(FilterGroup::parameterOf(0, FilterGroup::kRangeLow), 40.0f / 127.0f);
        group.setParameter(FilterGroup::parameterOf(0, FilterGroup::kRangeHigh), 70.0f / 127.0f);
        group.setParameter(FilterGroup::parameterOf(0, FilterGroup::kFadeLow), 6.0f / 127.0f);
    });
}

void BM_LegatoIntervalControl16Messages(benchmark::State& state)
{
    sixteenMessagesPerBlock<LegatoIntervalControl>(state, 13, [](LegatoIntervalControl& legato) {
        legato.setParameter(LegatoIntervalControl::kNoteChokeTime, 0.005f); // 5 ms: inside the block
    });
}

void BM_DrumPlayer12Phrases(benchmark::State& state)
{
    qkStreamInfo stream;
    setUpStream(stream);
    CountedChain<DrumPlayer> chain(stream);
    DrumPlayer& player = chain.part();
    player.setParameter(DrumPlayer::kSwingDepth, 0.5f);
    for (int p = 0; p < DrumPlayer::kPhrases; ++p) {
        WriteSMF writer(1 << 14);
        writer.init("bench", nullptr, 480);
        writer.nextTrack("hits");
        for (int step = 0; step < 16; ++step) {
            writer.event(0x99, 36 + (p + step) % 12, 100);
            writer.addTime(0.125);
            writer.event(0x89, 36 + (p + step) % 12, 0);
            writer.addTime(0.125);
        }
        long size = 0;
        const std::uint8_t* file = writer.getFile(size);
        (void)player.setData(DrumPlayer::kPhrase1 + p, file, size);
    }
    float* none[2] = {};
    long flags = 0;
    player.render(none, none, kFrames, flags, 0);
    for (int p = 0; p < DrumPlayer::kPhrases; ++p)
        (void)player.midi(qkMidiMessage { 0x90, static_cast<std::uint8_t>(36 + p), 100, 0 });
    const long blocks = timeBlocks(
        state,
        [&] {
            long blockFlags = 0;
            player.render(none, none, kFrames, blockFlags, 0);
        },
        [&] { (void)stream.updateCurrentBeat(static_cast<int>(kFrames)); });
    state.counters["messagesPerBlock"]
        = static_cast<double>(chain.counter().received) / static_cast<double>(std::max(1L, blocks));
}

} // namespace

BENCHMARK(BM_Arpeggiator16Notes);
BENCHMARK(BM_LoopAutomator12RampingLanes);
BENCHMARK(BM_LoopAutomatorEditAndDisplay)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilterGroup16Messages);
BENCHMARK(BM_LegatoIntervalControl16Messages);
BENCHMARK(BM_DrumPlayer12Phrases);
