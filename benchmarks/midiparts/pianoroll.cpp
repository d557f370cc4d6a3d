// The piano roll against its aims:
// - PianoRoll/64-event phrase at "1/1" (four times the host's pace), per
//   512-frame block at 44.1 kHz ("periodPct": the share of the block's
//   11.6 ms period). Aim: under 0.1 %.
// - PianoRoll/display rebuild and PianoRoll/64-note import, per call
//   ("framePct": the share of a 16 ms interface frame). Aim: within one
//   frame, since the editor waits on them.
#include "midipartbench.h"

#include "soundengine/framework/smf.h"
#include "soundengine/parts/midi/monopianoroll.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace pianorollbench
{

using namespace midipartbench;

constexpr double kInterfaceFrameSeconds = 0.016;

// The roll over a counting child, on a stream set up before the roll sees it.
struct RollRig {
    MonoPianoRoll& roll() { return chain.part(); }
    Counter& sink() { return chain.counter(); }
    qkStreamInfo stream;
    CountedChain<MonoPianoRoll> chain { setUpStream(stream) };
};

MonoPianoRoll::Phrase fullPhrase()
{
    MonoPianoRoll::Phrase p;
    p.loopStart = 0.0f;
    p.loopEnd = 16.0f;
    p.count = MonoPianoRoll::kMaxEvents;
    for (int i = 0; i < p.count; ++i) {
        MonoPianoRoll::PhraseEvent& e = p.events[static_cast<std::size_t>(i)];
        e = MonoPianoRoll::templateEvent();
        e.position = 0.25f * static_cast<float>(i);
        e.length = 0.25f;
        e.note = (i * 5) % 24;
        e.flags = i % 4 == 0 ? MonoPianoRoll::kGlide : 0;
    }
    return p;
}

void BM_PianoRoll64EventsAtWholeNotes(benchmark::State& state)
{
    RollRig rig;
    MonoPianoRoll& roll = rig.roll();
    const MonoPianoRoll::Phrase phrase = fullPhrase();
    (void)roll.setData(MonoPianoRoll::kPhrase1, &phrase, sizeof phrase);
    roll.setParameter(MonoPianoRoll::kSpeed, 0.0f); // "1/1 Note"
    const qkMidiMessage on { 0x90, MonoPianoRoll::kTriggerBaseKey, 100, 0 };
    (void)roll.midi(on);
    float* none[2] = {};
    const long blocks = timeBlocks(
        state,
        [&] {
            long flags = 0;
            roll.render(none, none, kFrames, flags, 0);
        },
        [&] { (void)rig.stream.updateCurrentBeat(static_cast<int>(kFrames)); });
    state.counters["messagesPerBlock"]
        = static_cast<double>(rig.sink().received) / static_cast<double>(std::max(1L, blocks));
}

void BM_PianoRollDisplayRebuild(benchmark::State& state)
{
    RollRig rig;
    const MonoPianoRoll::Phrase phrase = fullPhrase();
    (void)rig.roll().setData(MonoPianoRoll::kPhrase1, &phrase, sizeof phrase);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    long calls = 0;
    for (auto _ : state) {
        rig.roll().recalcGuiDisplay();
        ++calls;
    }
    const double perCall = std::chrono::duration<double>(Clock::now() - t0).count() / static_cast<double>(calls);
    state.counters["framePct"] = 100.0 * perCall / kInterfaceFrameSeconds;
}

void BM_PianoRoll64NoteImport(benchmark::State& state)
{
    WriteSMF writer(MonoPianoRoll::kMidiFileCapacity);
    writer.init("bench", nullptr, 480);
    writer.tempo(120.0, 0, 4);
    writer.nextTrack("notes");
    for (int i = 0; i < 64; ++i) {
        writer.event(0x90, 48 + (i * 7) % 24, 100);
        writer.addTime(0.25);
        writer.event(0x80, 48 + (i * 7) % 24, 0);
    }
    long size = 0;
    const std::uint8_t* bytes = writer.getFile(size);
    const std::vector<std::uint8_t> file(bytes, bytes + size);
    RollRig rig;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    long calls = 0;
    for (auto _ : state) {
        (void)rig.roll().setData(MonoPianoRoll::kImportMidiBytes, file.data(), static_cast<long>(file.size()));
        ++calls;
    }
    const double perCall = std::chrono::duration<double>(Clock::now() - t0).count() / static_cast<double>(calls);
    state.counters["framePct"] = 100.0 * perCall / kInterfaceFrameSeconds;
    state.counters["events"] = static_cast<double>(rig.roll().phrase(0).count);
}

} // namespace pianorollbench

BENCHMARK(pianorollbench::BM_PianoRoll64EventsAtWholeNotes);
BENCHMARK(pianorollbench::BM_PianoRollDisplayRebuild);
BENCHMARK(pianorollbench::BM_PianoRoll64NoteImport);
