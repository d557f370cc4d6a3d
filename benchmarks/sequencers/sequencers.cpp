// The sequencer parts against their aims:
// - PolyStepBlock/busy: the poly step sequencer with all 12 lanes holding a
//   note on every main step (one trigger per lane every 1/16 note), one
//   512-frame block at 44.1 kHz and 120 BPM over a silent child. Aim: under
//   0.1 % of the block's 11.6 ms (11.6 µs): a sequencer runs ahead of every
//   sound it drives. PolyStepBlock/stopped is the floor (transport off);
//   ZIRSequencerBlock/busy, the drum deck's sequencer with its 8 lanes on
//   every step, is the reference beside it.
// - PackPattern and UnpackPattern: a pattern with every step of every lane
//   stored (49,682 bytes), packed and restored. Aim: each within one
//   interface frame (16 ms), since the editor does them while the DJ plays.
// - SmfImport/1: a 64 KB standard MIDI file imported into the edit pattern;
//   aim within 16 ms. SmfImport/10 imports ten times the events; the must:
//   at most 12× the time of SmfImport/1 (the counter "per_event_ns" should
//   stay flat; SmfImport/100 shows the growth past the caches).
// - SliceSeqBlock/busy: the slice sequencer playing a variation of 64 slices
//   (one every 1/16 note over four bars), one 512-frame block at 44.1 kHz and
//   120 BPM. Aim: under 0.1 % of the block's period (11.6 µs), beside
//   PolyStepBlock and SliceSeqBlock/stopped (the floor).
// - RexPlayerBlock/busy: the loop-slice player playing 64 slices (one every
//   1/16 note over four bars, swing on) from loop key 60, one 512-frame
//   block at 44.1 kHz and 120 BPM. Aim: under 0.1 % of the block's period
//   (11.6 µs), beside SliceSeqBlock/busy and RexPlayerBlock/stopped.
// - SimpleDrumBlock/busy: the simple drum sequencer with every step of all
//   10 lanes on (ten triggers every 1/16 note, groove on), one 512-frame
//   block at 44.1 kHz and 120 BPM. Aim: under 0.1 % of the block's period
//   (11.6 µs), beside SimpleDrumBlock/stopped and PolyStepBlock/busy.
// - MonoStepBlock/busy: the mono step sequencer with all 8 lanes playing a
//   six-note chord on every 1/16 step (48 notes and their releases every
//   sixteenth, groove and humanize on), one 512-frame block at 44.1 kHz and
//   120 BPM. Aim: under 0.1 % of the block's period (11.6 µs), beside
//   MonoStepBlock/stopped and PolyStepBlock/busy.
// - SliceSeqEdit: one edit of the slice sequencer's editor on a variation of
//   208 events, with its re-sort and its undo state: /0 a select, a move of
//   the last event to the front (the longest re-sort) and the end of the
//   drag; /1 the level of every event through one. SliceSeqRandomise: a
//   randomisation of 208 events, all switches on at depth 1, cycling through
//   its ten recipes. Aim: each within one interface frame (16 ms), since the
//   editor runs them between two frames of its view; SliceSeqBlock/busy is the
//   audio-side reference beside them.
// - PolyUndoEdit: one editor command on a pattern with every step stored,
//   recorded as a new undo state of the whole pattern (49,496 bytes, each
//   one 3 s after the last, so the 30-state ring turns over); PolyUndoRestore
//   an undo and a redo of it. Aim: each within one interface frame (16 ms),
//   beside PackPattern, the other whole-pattern copy the editor makes.
// - MonoStepDisplay: a rebuild of the mono step sequencer's element list
//   with all four visible rows' steps on. Aim within 16 ms.
// - PolyStepMainList: the poly step sequencer's editor sprite lists rebuilt
//   for six lanes with a note on every step and sub-step (the most sprites a
//   bar draws) and 400 selection rectangles; PolyStepInvertSelection inverts
//   a checkerboard of 400 cells into 400 rectangles. Aim: each within one
//   interface frame (16 ms), beside PackPattern.
// - PolyStepRandomise: a randomise of the edit pattern through data 126 on a
//   pattern with every step of all 12 active lanes holding a note, every
//   "K.U.V.E.T" switch on at depth 1, each one a new undo state and browser
//   state. PolyStepGesture: a whole pointer gesture through data 119, a press,
//   20 moves and the release, each gesture 3 s after the last (a new undo
//   state): /0 a velocity drag of one step, /1 moving a selection of the
//   whole grid (every move reverts, clears and rewrites the selected notes).
//   Aim: each within one interface frame (16 ms), beside PolyUndoEdit and
//   PackPattern.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/smf.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/parts/sequencers/monostepsequencer.h"
#include "soundengine/parts/sequencers/polystepsequencer.h"
#include "soundengine/parts/sequencers/rexplayer.h"
#include "soundengine/parts/sequencers/simpledrumsequencer.h"
#include "soundengine/parts/sequencers/slicesequencer.h"
#include "soundengine/parts/sequencers/zirsequencer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr double kBlockPeriodUs = 512.0 / 44100.0 * 1e6;

class Silent : public qkDSP
{
public:
    Silent()
        : qkDSP(nullptr, nullptr)
    {
    }
    using qkDSP::midi;
    using qkDSP::render;
    long midi(const unsigned char*) override
    {
        ++received;
        return 1;
    }
    void render(float**, float**, long, long&, long) override { }
    long received = 0;
};

template <typename Part> struct Rig {
    Rig()
    {
        stream.setSampleRate(44100.0f);
        (void)stream.setTempo(120.0);
        stream.setMaxFrames(1024);
        nodes.resize(2);
        nodes[0].chain = new ZqPartChain;
        nodes[0].chain->part = std::make_unique<Part>(nullptr, &stream);
        nodes[0].children = 1;
        nodes[1].chain = new ZqPartChain;
        nodes[1].chain->part = std::make_unique<Silent>();
        nodes[1].chain->receivesMidi = true;
        nodes[1].chain->category = ZqPartChain::Instrument;
        (void)part().setData(ZqMidiPart::kNodeData, nodes.data(), 0);
        part().reset(&stream);
        buffer.resize(512);
    }
    Part& part() { return static_cast<Part&>(*nodes[0].chain->part); }
    void block()
    {
        float* channels[2] = { buffer.data(), buffer.data() };
        long flags = 0;
        part().render(channels, channels, 512, flags, 0);
        (void)stream.updateCurrentBeat(512);
    }
    // Blocks timed with the sequencer running (a held note) or stopped.
    void timeBlocks(benchmark::State& state, bool busy)
    {
        if (busy) {
            const unsigned char on[4] = { 0x90, 36, 100, 0 };
            (void)part().midi(on);
        }
        for (auto _ : state)
            block();
        state.SetLabel(busy ? "busy" : "stopped");
        state.counters["aim_us"] = kBlockPeriodUs * 0.001;
    }
    qkStreamInfo stream;
    std::vector<ZqPartChainNode> nodes;
    std::vector<float> buffer;
};

void PolyStepBlock(benchmark::State& state)
{
    Rig<PolyStepSequencer> rig;
    const bool busy = state.range(0) != 0;
    for (int l = 0; l < PolyStepSequencer::kLanes; ++l) {
        PolyStepSequencer::DrumPattLane& lane = rig.part().editablePattern(0).lanes[static_cast<std::size_t>(l)];
        for (int i = 0; i < 128; i += 2) {
            lane.steps[static_cast<std::size_t>(i)].flags = 1;
            lane.steps[static_cast<std::size_t>(i)].velocity = 100;
        }
    }
    rig.part().checkLaneActivity(0, 12, -1);
    rig.part().calcLaneAveStepImportance(0, -1);
    rig.part().setParameter(PolyStepSequencer::kGrooveMode, 2.0f / 7.0f);
    rig.timeBlocks(state, busy);
}
BENCHMARK(PolyStepBlock)->Arg(1)->Arg(0);

void SliceSeqBlock(benchmark::State& state)
{
    Rig<SliceSequencer> rig;
    const bool busy = state.range(0) != 0;
    SliceSequencer::SlicePhrase phrase;
    phrase.loopEnd = 16.0f;
    phrase.loopStart = 0.0f;
    phrase.numEvents = 64;
    for (int i = 0; i < 64; ++i) {
        SliceSequencer::SliceEvent& e = phrase.events[static_cast<std::size_t>(i)];
        e = SliceSequencer::defaultEvent();
        e.position = static_cast<float>(i) * 0.25f;
        e.slice = i % 16;
    }
    std::vector<unsigned char> chunk(SliceSequencer::kMaxVariationChunk);
    const long size = SliceSequencer::writeVariationChunk(phrase, chunk.data());
    (void)rig.part().setData(SliceSequencer::kVariation1, chunk.data(), size);
    rig.part().setParameter(SliceSequencer::kGrooveMode, 2.0f / 7.0f);
    rig.timeBlocks(state, busy);
}
BENCHMARK(SliceSeqBlock)->Arg(1)->Arg(0);

void RexPlayerBlock(benchmark::State& state)
{
    Rig<RexPlayer> rig;
    const bool busy = state.range(0) != 0;
    RexPlayer::Phrase phrase;
    phrase.length = 16.0f;
    phrase.count = 64;
    for (int i = 0; i < 64; ++i) {
        RexPlayer::PhraseEvent& e = phrase.events[static_cast<std::size_t>(i)];
        e.note = static_cast<std::uint8_t>(RexPlayer::kSliceNoteBase + i % 16);
        e.slice = i % 16;
        e.position = static_cast<float>(i) * 0.25f;
    }
    std::vector<unsigned char> block(static_cast<std::size_t>(RexPlayer::kPhraseBytes));
    const long size = RexPlayer::writePhrase(phrase, block.data());
    (void)rig.part().setData(RexPlayer::kVariation1, block.data(), size);
    rig.part().setParameter(RexPlayer::kLength, 1.0f); // "4 Bar"
    rig.part().setParameter(RexPlayer::kSwingDepth, 0.5f);
    if (busy) {
        const unsigned char on[4] = { 0x90, 60, 100, 0 };
        (void)rig.part().midi(on);
    }
    rig.timeBlocks(state, false);
    state.SetLabel(busy ? "busy" : "stopped");
}
BENCHMARK(RexPlayerBlock)->Arg(1)->Arg(0);

void SimpleDrumBlock(benchmark::State& state)
{
    Rig<SimpleDrumSequencer> rig;
    const bool busy = state.range(0) != 0;
    for (int lane = 0; lane < SimpleDrumSequencer::kLanes; ++lane) {
        for (int step = 0; step < SimpleDrumSequencer::kSteps; ++step) {
            if (!rig.part().pattern(0).lanes[static_cast<std::size_t>(lane)].steps[static_cast<std::size_t>(step)].on())
                rig.part().changeEventActive(0, lane, step, true);
        }
    }
    rig.part().setParameter(SimpleDrumSequencer::kGrooveDepth, 1.0f);
    if (busy) {
        const unsigned char on[4] = { 0x90, 60, 100, 0 }; // pattern 1
        (void)rig.part().midi(on);
    }
    rig.timeBlocks(state, false);
    state.SetLabel(busy ? "busy" : "stopped");
}
BENCHMARK(SimpleDrumBlock)->Arg(1)->Arg(0);

void MonoStepBlock(benchmark::State& state)
{
    Rig<MonoStepSequencer> rig;
    const bool busy = state.range(0) != 0;
    MonoStepSequencer::SeqPatt pattern = MonoStepSequencer::emptyPattern();
    for (int l = 0; l < MonoStepSequencer::kLanes; ++l) {
        MonoStepSequencer::SeqLane& lane = pattern.lanes[static_cast<std::size_t>(l)];
        lane.active = 1;
        lane.laneType = 0;
        lane.loopEnd = 16 + l;
        for (auto& step : lane.steps)
            step = MonoStepSequencer::SeqStep { 1, l, 100, 1 + l, 6, 0.0f };
        rig.part().setParameter(MonoStepSequencer::kLaneType1 + l, 0.0f);
    }
    (void)rig.part().setData(MonoStepSequencer::kPatt1, &pattern, sizeof pattern);
    rig.part().setParameter(MonoStepSequencer::kGrooveMode, 0.2f); // 1/16 swing
    rig.part().setParameter(MonoStepSequencer::kGrooveDepth, 1.0f);
    rig.part().setParameter(MonoStepSequencer::kHumanizeDepth, 0.3f);
    rig.timeBlocks(state, busy);
}
BENCHMARK(MonoStepBlock)->Arg(1)->Arg(0);

void ZIRSequencerBlock(benchmark::State& state)
{
    Rig<ZIRSequencer> rig;
    ZIRSequencer::ZIRPattLane lane;
    for (auto& step : lane.steps)
        step = { 1, 100 };
    for (int l = 0; l < 8; ++l)
        (void)rig.part().setData(ZIRSequencer::kLaneData + l, &lane, sizeof lane);
    rig.part().setParameter(ZIRSequencer::kPlay, 1.0f);
    for (auto _ : state)
        rig.block();
    state.SetLabel("busy");
}
BENCHMARK(ZIRSequencerBlock);

PolyStepSequencer::DrumPatt fullPattern()
{
    PolyStepSequencer::DrumPatt pattern;
    for (auto& lane : pattern.lanes) {
        for (std::size_t i = 0; i < lane.steps.size(); ++i) {
            lane.steps[i].flags = 1;
            lane.steps[i].velocity = static_cast<std::int32_t>(i % 128);
            lane.steps[i].timing = 0.01f * static_cast<float>(i % 7);
        }
    }
    return pattern;
}

void PackPattern(benchmark::State& state)
{
    const auto pattern = std::make_unique<PolyStepSequencer::DrumPatt>(fullPattern());
    std::vector<unsigned char> out(static_cast<std::size_t>(PolyStepSequencer::kMaxPackedBytes));
    long length = 0;
    for (auto _ : state) {
        length = PolyStepSequencer::createPackedPattern(out.data(), *pattern);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(length);
}
BENCHMARK(PackPattern)->Unit(benchmark::kMicrosecond);

void PolyUndoEdit(benchmark::State& state)
{
    Rig<PolyStepSequencer> rig;
    rig.part().editablePattern(0) = fullPattern();
    double now = 1000.0;
    rig.part().setUndoClock([&now] { return now; });
    int k = 0;
    for (auto _ : state) {
        now += 3.0;
        ++k;
        rig.part().editCommand([k](PolyStepSequencer::DrumPatt& p) { p.lanes[0].steps[0].velocity = 1 + k % 127; });
    }
    state.counters["states"] = rig.part().undoStateCount(0);
    state.counters["aim_us"] = 16000.0;
}
BENCHMARK(PolyUndoEdit)->Unit(benchmark::kMicrosecond);

void PolyUndoRestore(benchmark::State& state)
{
    Rig<PolyStepSequencer> rig;
    rig.part().editablePattern(0) = fullPattern();
    double now = 1000.0;
    rig.part().setUndoClock([&now] { return now; });
    for (int k = 0; k < 4; ++k) {
        now += 3.0;
        rig.part().editCommand([k](PolyStepSequencer::DrumPatt& p) { p.lanes[1].steps[2].velocity = 10 + k; });
    }
    for (auto _ : state) {
        rig.part().doUndoStep();
        rig.part().doRedoStep();
    }
    state.counters["aim_us"] = 16000.0;
}
BENCHMARK(PolyUndoRestore)->Unit(benchmark::kMicrosecond);

void MonoStepDisplay(benchmark::State& state)
{
    Rig<MonoStepSequencer> rig;
    MonoStepSequencer::SeqPatt pattern = MonoStepSequencer::emptyPattern();
    for (auto& lane : pattern.lanes) {
        lane.active = 1;
        for (auto& step : lane.steps)
            step.flags = 1;
    }
    (void)rig.part().setData(MonoStepSequencer::kPatt1, &pattern, sizeof pattern);
    int k = 0;
    for (auto _ : state) {
        // Each change of the view lane rebuilds the list.
        rig.part().setParameter(MonoStepSequencer::kViewLane, (k++ % 2) != 0 ? 0.0f : 1.0f);
        long size = 0;
        benchmark::DoNotOptimize(rig.part().getData(qkFourCC("ele1"), size));
    }
    state.counters["aim_us"] = 16000.0;
}
BENCHMARK(MonoStepDisplay)->Unit(benchmark::kMicrosecond);

void UnpackPattern(benchmark::State& state)
{
    Rig<PolyStepSequencer> rig;
    const auto pattern = std::make_unique<PolyStepSequencer::DrumPatt>(fullPattern());
    std::vector<unsigned char> packed(static_cast<std::size_t>(PolyStepSequencer::kMaxPackedBytes));
    const long length = PolyStepSequencer::createPackedPattern(packed.data(), *pattern);
    // The whole restore as the patch reader does it: unpack, importance, undo reset.
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.part().setData(PolyStepSequencer::kPatt1, packed.data(), length));
    state.counters["bytes"] = static_cast<double>(length);
}
BENCHMARK(UnpackPattern)->Unit(benchmark::kMicrosecond);

// A file of `notes` notes on the 1/16 grid over lanes 48..59 (about 8 bytes a note).
std::vector<std::uint8_t> midiFile(int notes)
{
    WriteSMF writer(notes * 12 + 1024);
    writer.init("bench", nullptr, 480);
    writer.nextTrack("notes");
    for (int k = 0; k < notes; ++k) {
        writer.event(0x90, 48 + k % 12, 100);
        writer.addTime(0.25);
        writer.event(0x80, 48 + k % 12, 0);
    }
    long size = 0;
    const std::uint8_t* data = writer.getFile(size);
    return std::vector<std::uint8_t>(data, data + size);
}

void SmfImport(benchmark::State& state)
{
    Rig<PolyStepSequencer> rig;
    // About 64 KB at the scale of 1.
    const auto file = midiFile(static_cast<int>(8000 * state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            rig.part().setData(PolyStepSequencer::kImportMidiBytes, file.data(), static_cast<long>(file.size())));
    state.counters["bytes"] = static_cast<double>(file.size());
    state.counters["per_event_ns"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * 16000.0 * static_cast<double>(state.range(0)),
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SmfImport)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// A variation of 208 events spread over 16 beats, loaded as the first one;
// each history state a new undo step (the clock moves three seconds a read).
void loadFullVariation(SliceSequencer& seq, double& clock)
{
    SliceSequencer::SlicePhrase phrase;
    phrase.loopEnd = 16.0f;
    phrase.numEvents = SliceSequencer::kMaxEvents;
    for (int i = 0; i < SliceSequencer::kMaxEvents; ++i) {
        SliceSequencer::SliceEvent& e = phrase.events[static_cast<std::size_t>(i)];
        e = SliceSequencer::defaultEvent();
        e.position = static_cast<float>(i) * 0.075f;
        e.slice = i;
        e.level = 0.3f + 0.002f * static_cast<float>(i);
    }
    std::vector<unsigned char> chunk(SliceSequencer::kMaxVariationChunk);
    const long size = SliceSequencer::writeVariationChunk(phrase, chunk.data());
    (void)seq.setData(SliceSequencer::kVariation1, chunk.data(), size);
    seq.setUndoClock([&clock] { return clock += 3.0; });
}

bool sliceEdit(
    SliceSequencer& seq, std::int32_t command, std::int32_t index, float value, float second, std::int32_t flags)
{
    unsigned char record[SliceSequencer::kEditRecordBytes];
    std::memcpy(record, &command, 4);
    std::memcpy(record + 4, &index, 4);
    std::memcpy(record + 8, &value, 4);
    std::memcpy(record + 12, &second, 4);
    std::memcpy(record + 16, &flags, 4);
    return seq.setData(SliceSequencer::kEditRecord, record, sizeof record);
}

void SliceSeqEdit(benchmark::State& state)
{
    Rig<SliceSequencer> rig;
    SliceSequencer& seq = rig.part();
    double clock = 0.0;
    loadFullVariation(seq, clock);
    seq.setParameter(SliceSequencer::kAutoGrid, 0.0f); // "Off"
    const bool attributes = state.range(0) != 0;
    bool toFront = true;
    for (auto _ : state) {
        if (attributes) {
            benchmark::DoNotOptimize(sliceEdit(seq, SliceSequencer::kEditAttribute, 100, toFront ? 0.9f : 0.2f,
                static_cast<float>(SliceSequencer::kAttributeAll), 0));
        } else {
            // The last event to the front, and back again the next time.
            const int index = toFront ? SliceSequencer::kMaxEvents - 1 : 0;
            benchmark::DoNotOptimize(sliceEdit(seq, SliceSequencer::kEditSelect, index, 0.0f, 0.0f, 0));
            const float from = seq.variation(0).events[static_cast<std::size_t>(seq.selectedEvent())].position;
            const float to = toFront ? 0.01f : 15.6f;
            benchmark::DoNotOptimize(sliceEdit(seq, SliceSequencer::kEditMove, seq.selectedEvent(), to - from,
                static_cast<float>(seq.variation(0).events[static_cast<std::size_t>(seq.selectedEvent())].slice),
                SliceSequencer::kMoveFree));
        }
        benchmark::DoNotOptimize(sliceEdit(seq, SliceSequencer::kEditEndGesture, 0, 0.0f, 0.0f, 0));
        toFront = !toFront;
    }
    state.counters["aim_us"] = 16000.0;
}
BENCHMARK(SliceSeqEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void SliceSeqRandomise(benchmark::State& state)
{
    Rig<SliceSequencer> rig;
    SliceSequencer& seq = rig.part();
    double clock = 0.0;
    loadFullVariation(seq, clock);
    seq.setRandomSeed(7);
    seq.setParameter(SliceSequencer::kRandParamDepth, 1.0f);
    for (long p = SliceSequencer::kRandParamReorder; p <= SliceSequencer::kRandParamRev; ++p)
        seq.setParameter(p, 1.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(seq.setData(SliceSequencer::kRandomise, nullptr, 0));
    state.counters["aim_us"] = 16000.0;
}
BENCHMARK(SliceSeqRandomise)->Unit(benchmark::kMicrosecond);
// 400 single cells, alternating lanes column by column.
std::vector<PolyStepSequencer::SelectionRect> checkerboard()
{
    std::vector<PolyStepSequencer::SelectionRect> board;
    for (int t = 0; t < 384 && board.size() < 400; ++t)
        for (int l = t % 2; l < 12 && board.size() < 400; l += 2)
            board.push_back({ 1, t, l, t + 1, l + 1 });
    return board;
}

void PolyStepMainList(benchmark::State& state)
{
    Rig<PolyStepSequencer> rig;
    PolyStepSequencer::DrumPatt& pattern = rig.part().editablePattern(0);
    pattern = fullPattern();
    for (auto& lane : pattern.lanes) {
        lane.subStepsUsed = 1;
        lane.active = 1;
    }
    rig.part().calcLaneAveStepImportance(0, -1);
    const auto board = checkerboard();
    rig.part().setSelectionsForEdit(board.data(), static_cast<int>(board.size()));
    for (auto _ : state) {
        rig.part().recalcGuiDisplay();
        benchmark::DoNotOptimize(rig.part().mainList().data());
    }
    int sprites = 0;
    while (rig.part().mainList()[static_cast<std::size_t>(sprites)].srcLeft != -1)
        ++sprites;
    state.counters["sprites"] = sprites;
    state.counters["aim_us"] = 16000.0;
}
BENCHMARK(PolyStepMainList)->Unit(benchmark::kMicrosecond);

void PolyStepInvertSelection(benchmark::State& state)
{
    Rig<PolyStepSequencer> rig;
    const auto board = checkerboard();
    for (auto _ : state) {
        rig.part().setSelectionsForEdit(board.data(), static_cast<int>(board.size()));
        rig.part().invertSelection();
        benchmark::DoNotOptimize(rig.part().selectionCount());
    }
    state.counters["rectangles"] = rig.part().selectionCount();
    state.counters["aim_us"] = 16000.0;
}
BENCHMARK(PolyStepInvertSelection)->Unit(benchmark::kMicrosecond);

// A pattern of 12 active lanes with a note on every step, in pattern 0 of the part.
void loadFullActivePattern(PolyStepSequencer& seq)
{
    PolyStepSequencer::DrumPatt& pattern = seq.editablePattern(0);
    pattern = fullPattern();
    for (auto& lane : pattern.lanes)
        lane.active = 1;
    seq.calcLaneAtrributes(0, -1);
    seq.calcLaneAveStepImportance(0, -1);
}

void sendCommand(PolyStepSequencer& seq, std::int32_t code, std::int32_t a, std::int32_t b)
{
    const std::int32_t record[3] = { code, a, b };
    (void)seq.setData(PolyStepSequencer::kCommandRecord, record, sizeof record);
}

void PolyStepRandomise(benchmark::State& state)
{
    Rig<PolyStepSequencer> rig;
    PolyStepSequencer& seq = rig.part();
    loadFullActivePattern(seq);
    double now = 1000.0;
    seq.setUndoClock([&now] { return now; });
    seq.setRandomSeed(7);
    seq.setParameter(PolyStepSequencer::kRandomMode, 1.0f);
    for (long p = PolyStepSequencer::kRandParamReorder; p < PolyStepSequencer::kRandParamFlm; ++p)
        seq.setParameter(p, 1.0f);
    for (auto _ : state) {
        now += 3.0;
        benchmark::DoNotOptimize(seq.setData(PolyStepSequencer::kRandomize, nullptr, 0));
    }
    state.counters["aim_us"] = 16000.0;
}
BENCHMARK(PolyStepRandomise)->Unit(benchmark::kMicrosecond);

void PolyStepGesture(benchmark::State& state)
{
    Rig<PolyStepSequencer> rig;
    PolyStepSequencer& seq = rig.part();
    loadFullActivePattern(seq);
    double now = 1000.0;
    seq.setUndoClock([&now] { return now; });
    const bool selectionMove = state.range(0) != 0;
    if (selectionMove)
        sendCommand(seq, 43, 0, 0); // select all
    for (auto _ : state) {
        now += 3.0;
        if (selectionMove) {
            // Inside the selection between two step lights: the selection moves.
            sendCommand(seq, 3, 20, 40);
            for (int k = 1; k <= 20; ++k)
                sendCommand(seq, k % 2 != 0 ? 1 : 2, 20 + 5 * k, 40 + 2 * k);
        } else {
            // The light of step 0 of the first lane: its velocity follows the pointer.
            sendCommand(seq, 3, 10, 14);
            for (int k = 1; k <= 20; ++k)
                sendCommand(seq, 2, 0, 14 - k);
        }
        sendCommand(seq, 0, 0, 0);
    }
    state.SetLabel(selectionMove ? "selection move" : "velocity drag");
    state.counters["aim_us"] = 16000.0;
}
BENCHMARK(PolyStepGesture)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
