// The piano roll against its aims:
// - PianoRoll/64-event phrase at "1/1" (four times the host's pace), per
//   512-frame block at 44.1 kHz ("periodPct": the share of the block's
//   11.6 ms period). Aim: under 0.1 %.
// - PianoRoll/display rebuild and PianoRoll/64-note import, per call
//   ("framePct": the share of a 16 ms interface frame). Aim: within one
//   frame, since the editor waits on them.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/smf.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/parts/midi/monopianoroll.h"

#include "ulvo/realtimescope.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace pianorollbench
{

constexpr long kFrames = 512;
constexpr float kRate = 44100.0f;
constexpr double kInterfaceFrameSeconds = 0.016;

class Sink : public qkDSP
{
public:
    Sink()
        : qkDSP(nullptr, nullptr)
    {
    }
    using qkDSP::midi;
    using qkDSP::render;
    long midi(const unsigned char*) override { return ++received, 1; }
    void render(float**, float**, long, long&, long) override { }
    long received = 0;
};

struct RollRig {
    RollRig()
        : nodes(2)
    {
        stream.setSampleRate(kRate);
        stream.setMaxFrames(static_cast<int>(kFrames));
        (void)stream.setTempo(120.0);
        nodes[0].chain = new ZqPartChain;
        nodes[0].chain->part = std::make_unique<MonoPianoRoll>(nullptr, &stream);
        nodes[0].children = 1;
        nodes[1].chain = new ZqPartChain;
        nodes[1].chain->part = std::make_unique<Sink>();
        nodes[1].chain->receivesMidi = true;
        nodes[1].chain->category = ZqPartChain::Instrument;
        (void)roll().setData(ZqMidiPart::kNodeData, nodes.data(), 0);
        roll().reset(&stream);
    }
    MonoPianoRoll& roll() { return static_cast<MonoPianoRoll&>(*nodes[0].chain->part); }
    Sink& sink() { return static_cast<Sink&>(*nodes[1].chain->part); }
    qkStreamInfo stream;
    std::vector<ZqPartChainNode> nodes;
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
    using Clock = std::chrono::steady_clock;
    Clock::duration spent {};
    long blocks = 0;
    long allocations = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        {
            const ulvo::RealtimeScope scope;
            long flags = 0;
            roll.render(none, none, kFrames, flags, 0);
            allocations += scope.counts().allocations;
        }
        spent += Clock::now() - t0;
        (void)rig.stream.updateCurrentBeat(static_cast<int>(kFrames));
        ++blocks;
    }
    const double perBlock = std::chrono::duration<double>(spent).count() / static_cast<double>(std::max(1L, blocks));
    state.counters["periodPct"] = 100.0 * perBlock / (static_cast<double>(kFrames) / kRate);
    state.counters["messagesPerBlock"]
        = static_cast<double>(rig.sink().received) / static_cast<double>(std::max(1L, blocks));
    state.counters["allocations"] = static_cast<double>(allocations);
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
