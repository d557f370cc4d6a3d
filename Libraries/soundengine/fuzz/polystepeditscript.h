#pragma once
// The poly step sequencer's editor driven by a script of outside bytes, and
// the checks that hold whatever the editor sends. A script is a run of
// steps of 13 bytes: a selector byte, then a command record of three
// host-order int32 (code, a, b). The selector's low four bits choose what the
// step does: 0..8 send the record as it stands (data 119), 9 a record cut
// short (ignored), 10..12 the record with its code folded into 0..90 (so the
// commands are reached quickly), 13 a randomise (data 126) at a depth from
// the record, 14 a browse back or forward (127, 128) and the directions (129),
// 15 an undo or redo through the pattern model (147), a view parameter or an
// idle pass with the sprite lists. Its high bits advance the wall clock the
// undo history reads by 0..7 s. Shared by the fuzz target and the test that
// replays its seeds.

#include "partplayfuzz.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/sequencers/polystepsequencer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace polystepedit
{

constexpr std::size_t kStepBytes = 13;
// At most 2,560 steps: enough for 401 rubber bands of five commands each.
constexpr std::size_t kMaxSteps = 2560;

using Seq = PolyStepSequencer;

// What is wrong with a pattern, or nullptr: every lane straight or triplet,
// its loop within its 128 steps, velocities 0..127 and the attributes within
// their ranges.
inline const char* patternFault(const Seq::DrumPatt& pattern)
{
    for (const Seq::DrumPattLane& lane : pattern.lanes) {
        const bool straight = lane.stepLength == Seq::kStraightStep;
        if (!straight && lane.stepLength != Seq::kTripletStep)
            return "a lane's step length is neither straight nor triplet";
        if (lane.loopStart < 0 || lane.loopStart > Seq::kSteps || lane.loopEnd < 0 || lane.loopEnd > Seq::kSteps)
            return "a lane's loop lies outside its steps";
        if (lane.stepCount < -Seq::kSteps || lane.stepCount > Seq::kSteps)
            return "a lane's step count lies outside its steps";
        for (const Seq::DrumPattStep& s : lane.steps) {
            if (s.velocity < 0 || s.velocity > 127)
                return "a velocity outside 0..127";
            const bool inRange = std::fabs(s.timing) <= 0.5f && s.decay >= 0.0f && s.decay <= 1.0f && s.filter >= 0.0f
                && s.filter <= 1.0f && std::fabs(s.tuning) <= 1.0f && std::fabs(s.pan) <= 1.0f;
            if (!inRange)
                return "a step attribute outside its range";
        }
    }
    return nullptr;
}

// What is wrong with the part as the editor left it, or nullptr: every
// pattern, at most 400 selection rectangles, each inside the 384 time units
// (and the rubber band's one beyond) and 12 lanes, a drag mode of the list.
inline const char* partFault(const Seq& seq)
{
    for (int p = 0; p < Seq::kPatterns; ++p) {
        if (const char* fault = patternFault(seq.pattern(p)))
            return fault;
    }
    if (seq.selectionCount() < 0 || seq.selectionCount() > Seq::kMaxSelections)
        return "a selection count outside 0..400";
    for (int k = 0; k < seq.selectionCount(); ++k) {
        const Seq::SelectionRect& r = seq.selections()[static_cast<std::size_t>(k)];
        const bool inside = r.timeStart >= 0 && r.timeStart <= 385 && r.timeEnd >= 0 && r.timeEnd <= 385
            && r.laneStart >= 0 && r.laneStart <= Seq::kLanes && r.laneEnd >= 0 && r.laneEnd <= Seq::kLanes;
        if (!inside)
            return "a selection rectangle outside the lanes";
    }
    const int mode = seq.dragMode();
    if (!(mode == 1000 || (mode >= -8 && mode <= -5) || (mode >= 0 && mode < Seq::kSteps)))
        return "a drag mode outside the list";
    return nullptr;
}

// The small pattern a script starts from, in pattern 0: lane 0 on every
// fourth step, lane 1 quieter on the off-beats, lane 2 a triplet lane, lane
// 3 one loud note and lane 4 empty but active.
inline void loadFixture(Seq& seq)
{
    Seq::DrumPatt& p = seq.editablePattern(0);
    auto note = [&p](int lane, int step, int velocity) {
        Seq::DrumPattStep& s = p.lanes[static_cast<std::size_t>(lane)].steps[static_cast<std::size_t>(step)];
        s.flags = 1;
        s.velocity = velocity;
    };
    for (int i = 0; i < 64; i += 4)
        note(0, i, 100);
    for (int i = 2; i < 64; i += 8)
        note(1, i, 50 + i);
    p.lanes[2].stepLength = Seq::kTripletStep;
    for (int i = 0; i < 48; i += 6)
        note(2, i, 90);
    note(3, 16, 127);
    for (int lane = 0; lane < 5; ++lane)
        p.lanes[static_cast<std::size_t>(lane)].active = 1;
    seq.calcLaneAtrributes(0, -1); // the lanes' loops, the triplet lane's in its own steps
    seq.calcLaneAveStepImportance(0, -1);
}

inline std::int32_t wordAt(const std::uint8_t* bytes)
{
    std::int32_t v = 0;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

// A command record of three host-order int32.
struct CommandRecord {
    std::int32_t code = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
};
static_assert(sizeof(CommandRecord) == 12, "a command record is three int32");

inline void sendCommand(Seq& seq, const CommandRecord& record)
{
    (void)seq.setData(Seq::kCommandRecord, &record, static_cast<long>(sizeof record));
}

inline NewUndoableSequencerDataModel* patternModelOf(Seq& seq)
{
    long size = 0;
    const char* answer = seq.getData(Seq::kPatternModel, size);
    return reinterpret_cast<PolyStepSequencerPatternModel*>(const_cast<char*>(answer));
}

// The editor's actions beside the command record, as codes of a record that
// no command uses: undo and redo through the pattern model, randomise,
// browse back and forward (and the directions), an idle pass with the sprite
// lists, and a step of the undo clock by `a` seconds.
enum Action : std::int32_t {
    kUndo = -100,
    kRedo = -101,
    kRandomise = -102,
    kBrowseBack = -103,
    kBrowseForward = -104,
    kIdle = -105,
    kClockStep = -106,
};

// A command record, or one of the actions above.
inline void perform(Seq& seq, const CommandRecord& c, double& clock)
{
    NewUndoableSequencerDataModel* model = patternModelOf(seq);
    long size = 0;
    switch (c.code) {
    case kUndo:
        if (model && model->undoAvailable())
            model->doUndoStep();
        break;
    case kRedo:
        if (model && model->redoAvailable())
            model->doRedoStep();
        break;
    case kRandomise:
        (void)seq.setData(126, nullptr, 0);
        break;
    case kBrowseBack:
    case kBrowseForward:
        (void)seq.setData(c.code == kBrowseBack ? 127 : 128, nullptr, 0);
        (void)seq.getData(129, size);
        break;
    case kIdle:
        seq.idle();
        (void)seq.getData(Seq::kMainList, size);
        (void)seq.getData(Seq::kSelectionList, size);
        break;
    case kClockStep:
        clock += c.a;
        break;
    default:
        sendCommand(seq, c);
        break;
    }
}

// One step of a script (kStepBytes at `step`).
inline void applyStep(Seq& seq, const std::uint8_t* step, double& clock)
{
    const std::uint8_t selector = step[0];
    const std::uint8_t* record = step + 1;
    clock += static_cast<double>(selector >> 5);
    const std::uint8_t detail = record[4];
    switch (selector & 15) {
    case 9:
        (void)seq.setData(Seq::kCommandRecord, record, static_cast<long>((selector >> 4) % 12));
        break;
    case 10:
    case 11:
    case 12: {
        CommandRecord r { static_cast<std::int32_t>(record[0] % 91), wordAt(record + 4), wordAt(record + 8) };
        sendCommand(seq, r);
        break;
    }
    case 13:
        seq.setParameter(Seq::kRandomMode, static_cast<float>(record[8]) / 255.0f);
        for (int k = 0; k < 7; ++k)
            seq.setParameter(Seq::kRandParamReorder + k, ((record[9] >> k) & 1) != 0 ? 1.0f : 0.0f);
        (void)seq.setData(126, nullptr, 0);
        break;
    case 14: {
        (void)seq.setData((detail & 1) != 0 ? 127 : 128, nullptr, 0);
        long size = 0;
        (void)seq.getData(129, size);
        break;
    }
    case 15: {
        NewUndoableSequencerDataModel* model = patternModelOf(seq);
        const float value = static_cast<float>(record[8]) / 255.0f;
        switch (detail % 8) {
        case 0:
            if (model && model->undoAvailable())
                model->doUndoStep();
            break;
        case 1:
            if (model && model->redoAvailable())
                model->doRedoStep();
            break;
        case 2:
            seq.setParameter(Seq::kViewPage, value);
            break;
        case 3:
            seq.setParameter(Seq::kEditTool, value);
            break;
        case 4:
            seq.setParameter(Seq::kViewBar, value);
            break;
        case 5:
            seq.setParameter(Seq::kViewLane, value);
            break;
        case 6:
            seq.setParameter(Seq::kViewPatt, value);
            break;
        default: {
            seq.idle();
            long size = 0;
            (void)seq.getData(Seq::kMainList, size);
            break;
        }
        }
        break;
    }
    default:
        (void)seq.setData(Seq::kCommandRecord, record, 12);
        break;
    }
}

// Runs a script on a fresh part holding the fixture and then plays what
// the editor left for 64 blocks; what went wrong first, or nullptr. The edit
// pattern and the selections are checked after every step, all patterns at
// the end.
inline const char* runScript(qkStreamInfo& stream, const std::uint8_t* data, std::size_t size)
{
    double clock = 0.0;
    Seq seq(nullptr, &stream);
    seq.reset(&stream);
    seq.setUndoClock([&clock] { return clock; });
    seq.setRandomSeed(5);
    loadFixture(seq);
    const std::size_t steps = std::min(size / kStepBytes, kMaxSteps);
    for (std::size_t k = 0; k < steps; ++k) {
        applyStep(seq, data + k * kStepBytes, clock);
        if (const char* fault = patternFault(seq.pattern(seq.editPattern())))
            return fault;
        if (seq.selectionCount() < 0 || seq.selectionCount() > Seq::kMaxSelections)
            return "a selection count outside 0..400";
    }
    if (const char* fault = partFault(seq))
        return fault;
    playSixtyFourBlocks(seq, stream, 36);
    return partFault(seq);
}

} // namespace polystepedit
