// The poly step sequencer's edits inside the selection rectangles: moving the
// selected notes, dragging one value of every selected note, clearing,
// resetting attributes, crescendos, rhythm templates and lane rotation. Each
// change runs as one edit command (so it is undoable) on the editor side;
// lanes 0..11 and steps 0..127 are checked before any step is touched, and a
// drag recomputes from the state frozen at its start instead of accumulating.
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/sequencers/polystepsequencer.h"

#include <cmath>
#include <cstring>

namespace
{

using Seq = PolyStepSequencer;
constexpr float kUnitBeats = 0.041666664f; // 1/24 beat in single precision, just below
constexpr int kFarAway = 1000000;

// Per pixel: coarse and fine coefficient, range, for pages Velocity..Pan.
struct DragRule {
    float coarse;
    float fine;
    float low;
    float high;
};
constexpr DragRule kDragRules[6] = {
    { 2.0f, 0.5f, 1.0f, 127.0f }, // velocity
    { 0.02f, 0.005f, -0.5f, 0.5f }, // timing
    { 0.02f, 0.005f, 0.0f, 1.0f }, // decay
    { 0.02f, 0.005f, 0.0f, 1.0f }, // filter
    { 0.04f, 0.01f, -1.0f, 1.0f }, // tuning
    { 0.04f, 0.01f, -1.0f, 1.0f }, // pan
};

float* pageField(Seq::DrumPattStep& step, int page) noexcept
{
    switch (page) {
    case Seq::kPageDecay:
        return &step.decay;
    case Seq::kPageFilter:
        return &step.filter;
    case Seq::kPageTuning:
        return &step.tuning;
    case Seq::kPagePan:
        return &step.pan;
    default:
        return nullptr;
    }
}

const float* pageField(const Seq::DrumPattStep& step, int page) noexcept
{
    return pageField(const_cast<Seq::DrumPattStep&>(step), page); // same field, read only
}

// The readout kind of a value page (2 decay → 3, 3 filter → 5, 4 tuning → 2, 5 pan → 4).
int readoutKind(int page) noexcept
{
    static constexpr int kinds[6] = { 0, 1, 3, 5, 2, 4 };
    return kinds[std::clamp(page, 0, 5)];
}

Seq::DrumPattLane makeTemplate(int t) noexcept
{
    Seq::DrumPattLane lane;
    lane.stepLength = Seq::kStraightStep;
    lane.stepCount = 64;
    lane.loopStart = 0;
    lane.loopEnd = 64;
    lane.active = 1;
    lane.subStepsUsed = -1;
    for (int k = 0; k < Seq::kSteps; ++k) {
        Seq::DrumPattStep& s = lane.steps[static_cast<std::size_t>(k)];
        s = Seq::DrumPattStep {};
        s.flags = 0;
        s.velocity = 100;
        s.timing = 0.0f;
        s.decay = 1.0f;
        s.tuning = 0.0f;
        s.filter = 1.0f;
        s.pan = 0.0f;
        s.extraValue = 0.5f;
        const int b = k % 32;
        bool note = false;
        switch (t) {
        case 0:
            note = b % 8 == 0;
            break;
        case 1:
            note = b == 8 || b == 24;
            break;
        case 2:
            note = b % 8 == 4;
            break;
        case 3:
            note = b % 4 == 0;
            break;
        default:
            note = b % 2 == 0;
            break;
        }
        if (note)
            s.flags = 1;
        if (t == 5 && note && b % 4 == 0)
            s.velocity = 50;
    }
    return lane;
}

const std::array<Seq::DrumPattLane, 6>& templates() noexcept
{
    static const std::array<Seq::DrumPattLane, 6> lanes { { makeTemplate(0), makeTemplate(1), makeTemplate(2),
        makeTemplate(3), makeTemplate(4), makeTemplate(5) } };
    return lanes;
}

bool usableLength(float stepLength) noexcept
{
    return std::isfinite(stepLength) && stepLength > 0.0f;
}

// Lanes of a rectangle, within 0..12.
std::pair<int, int> laneRange(const Seq::SelectionRect& r) noexcept
{
    return { std::clamp(static_cast<int>(r.laneStart), 0, Seq::kLanes),
        std::clamp(static_cast<int>(r.laneEnd), 0, Seq::kLanes) };
}

} // namespace

const PolyStepSequencer::DrumPattLane& PolyStepSequencer::insertTemplate(int templateIndex) noexcept
{
    return templates()[static_cast<std::size_t>(std::clamp(templateIndex, 0, 5))];
}

std::pair<int, int> PolyStepSequencer::stepRange(const SelectionRect& rect, float stepLength) noexcept
{
    if (!usableLength(stepLength))
        return { 0, 0 };
    const auto edge = [stepLength](std::int32_t t) {
        // The quotient in single precision, the rounding half added exactly: a
        // triplet edge at a half step (time 4j + 2) then rounds down to step j.
        const float q
            = static_cast<float>(std::clamp(static_cast<int>(t), -kFarAway, kFarAway)) * kUnitBeats / stepLength;
        return std::clamp(static_cast<int>(std::trunc(static_cast<double>(q) + 0.5)), 0, kSteps);
    };
    return { edge(rect.timeStart), edge(rect.timeEnd) };
}

void PolyStepSequencer::clearHighLightedEvents(const SelectionRect* rects)
{
    if (!rects || m_selectionCount <= 0)
        return;
    // The first `selectionCount` rectangles, copied first: they may be this part's own arrays.
    const int count = std::clamp(m_selectionCount, 0, kMaxSelections);
    std::array<SelectionRect, kMaxSelections> copy {};
    std::copy(rects, rects + count, copy.begin());
    editCommand([&](DrumPatt& edit) {
        for (int i = 0; i < count; ++i) {
            const auto [l0, l1] = laneRange(copy[static_cast<std::size_t>(i)]);
            for (int l = l0; l < l1; ++l) {
                DrumPattLane& lane = edit.lanes[static_cast<std::size_t>(l)];
                const auto [k0, k1] = stepRange(copy[static_cast<std::size_t>(i)], lane.stepLength);
                for (int k = k0; k < k1; ++k)
                    lane.steps[static_cast<std::size_t>(k)].flags &= ~1u;
            }
        }
    });
}

void PolyStepSequencer::moveEvents(int timeOffset, int laneOffset)
{
    if (m_selectionCount <= 0)
        return;
    const int count = std::clamp(m_selectionCount, 0, kMaxSelections);
    const float offset = static_cast<float>(std::clamp(timeOffset, -kFarAway, kFarAway));
    const float b = (timeOffset >= 0 ? offset + 0.5f : offset - 0.5f) * kUnitBeats;
    const int lanes = std::clamp(laneOffset, -kLanes, kLanes);
    editCommand([&](DrumPatt& edit) {
        const DrumPatt& snap = m_editSnapshot;
        for (int i = 0; i < count; ++i) {
            const SelectionRect& r = m_savedSelections[static_cast<std::size_t>(i)];
            const auto [l0, l1] = laneRange(r);
            for (int j = l0; j < l1; ++j) {
                const int t = j + lanes;
                if (t < 0 || t >= kLanes)
                    continue;
                const DrumPattLane& source = snap.lanes[static_cast<std::size_t>(j)];
                const float targetLength = snap.lanes[static_cast<std::size_t>(t)].stepLength;
                if (!usableLength(targetLength))
                    continue;
                const float shiftSteps = std::trunc(b / targetLength);
                if (!(std::fabs(shiftSteps) < static_cast<float>(kSteps) * 2.0f))
                    continue; // every target would be off the lane
                const int stepShift = static_cast<int>(shiftSteps);
                const float from = edit.lanes[static_cast<std::size_t>(j)].stepLength;
                const float to = edit.lanes[static_cast<std::size_t>(t)].stepLength;
                float h = 1.0f;
                if (from == kStraightStep && to > 0.15f)
                    h = 0.75f;
                else if (from > 0.15f && to == kStraightStep)
                    h = 1.33333f;
                const auto [k0, k1] = stepRange(r, source.stepLength);
                for (int k = k0; k < k1; ++k) {
                    const DrumPattStep& step = source.steps[static_cast<std::size_t>(k)];
                    if (!step.hasNote())
                        continue;
                    const int m = static_cast<int>(std::trunc(h * static_cast<float>(k)));
                    int target = m + stepShift;
                    if (((target - k) & 1) != 0)
                        ++target; // a main step stays a main step, a sub-step a sub-step
                    if (target >= 0 && target < kSteps)
                        edit.lanes[static_cast<std::size_t>(t)].steps[static_cast<std::size_t>(target)] = step;
                }
            }
        }
    });
}

void PolyStepSequencer::calcMatchingSubStepShift(int lane, int step) noexcept
{
    if (lane < 0 || lane >= kLanes || step < 0 || step >= kSteps || (step & 1) != 0)
        return;
    auto& steps = m_patterns[clampPattern(editPattern())].lanes[static_cast<std::size_t>(lane)].steps;
    const auto timing = [&steps](int k) -> float& { return steps[static_cast<std::size_t>(k)].timing; };
    if (step < 126)
        timing(step + 1) = (timing(step + 2) + timing(step)) / 2.0f;
    else
        timing(127) = (timing(0) + timing(126)) / 2.0f;
    if (step >= 2)
        timing(step - 1) = (timing(step) + timing(step - 2)) / 2.0f;
    else
        timing(127) = (timing(0) + timing(126)) / 2.0f;
}

void PolyStepSequencer::changeAllStepsInideSelections(int x, int y)
{
    const bool horizontal = x >= -999;
    const int page = m_viewPage;
    if (horizontal && page != kPageTiming)
        return;
    if (!horizontal && (page < kPageVelocity || page > kPagePan))
        return;
    const float dx = static_cast<float>(std::clamp(x, -kFarAway, kFarAway) - m_dragOriginX);
    const float dy = static_cast<float>(std::clamp(y, -kFarAway, kFarAway) - m_dragOriginY);
    const int count = std::clamp(m_selectionCount, 0, kMaxSelections);
    if (count == 0)
        return;
    const int valuePage = horizontal ? kPageTiming : page;
    const DragRule& rule = kDragRules[valuePage];
    const float c = m_fineAdjust ? rule.fine : rule.coarse;
    editCommand([&](DrumPatt& edit) {
        for (int i = 0; i < count; ++i) {
            const SelectionRect& r = m_selections[static_cast<std::size_t>(i)];
            const auto [l0, l1] = laneRange(r);
            for (int l = l0; l < l1; ++l) {
                DrumPattLane& lane = edit.lanes[static_cast<std::size_t>(l)];
                const DrumPattLane& start = m_editSnapshot.lanes[static_cast<std::size_t>(l)];
                const auto [k0, k1] = stepRange(r, lane.stepLength);
                for (int k = k0; k < k1; ++k) {
                    DrumPattStep& step = lane.steps[static_cast<std::size_t>(k)];
                    const DrumPattStep& from = start.steps[static_cast<std::size_t>(k)];
                    if (!step.hasNote())
                        continue;
                    if (horizontal) {
                        if ((k & 1) != 0)
                            continue;
                        step.timing = std::clamp(from.timing + dx * c, rule.low, rule.high);
                        calcMatchingSubStepShift(l, k);
                    } else if (valuePage == kPageVelocity) {
                        const int v = from.velocity - static_cast<int>(std::trunc(dy * c));
                        step.velocity = std::clamp(v, 1, 127);
                        setRQDInfo(0, step.velocity, 0);
                    } else if (float* value = pageField(step, valuePage)) {
                        const float* was = pageField(from, valuePage);
                        *value = std::clamp(*was - dy * c, rule.low, rule.high);
                    }
                }
            }
        }
        const DrumPattStep& shown
            = edit.lanes[static_cast<std::size_t>(m_readoutLane)].steps[static_cast<std::size_t>(m_readoutStep)];
        if (horizontal)
            setRQDInfo(1, static_cast<int>(std::trunc(shown.timing * 100.0f)), 0);
        else if (valuePage == kPageVelocity)
            setRQDInfo(0, shown.velocity, 0);
        else if (const float* value = pageField(shown, valuePage))
            setRQDInfo(readoutKind(valuePage), static_cast<int>(std::trunc(*value * 100.0f)), 0);
    });
}

void PolyStepSequencer::clearAllStepsInideSelections()
{
    const int count = std::clamp(m_selectionCount, 0, kMaxSelections);
    if (count == 0)
        return;
    editCommand([&](DrumPatt& edit) {
        for (int i = 0; i < count; ++i) {
            const SelectionRect& r = m_selections[static_cast<std::size_t>(i)];
            const auto [l0, l1] = laneRange(r);
            for (int l = l0; l < l1; ++l) {
                DrumPattLane& lane = edit.lanes[static_cast<std::size_t>(l)];
                const auto [k0, k1] = stepRange(r, lane.stepLength);
                for (int k = k0; k < k1; ++k)
                    lane.steps[static_cast<std::size_t>(k)] = defaultStep();
            }
        }
    });
}

int PolyStepSequencer::defaultNoteVelo()
{
    qkDSP_Parent* host = m_patch ? m_patch->getParent() : nullptr;
    if (!host)
        return 100;
    long size = 1;
    const char* answer = host->getData(qkFourCC("dfvl"), size);
    if (!answer || size != 4)
        return 100;
    std::int32_t v = 100;
    std::memcpy(&v, answer, sizeof v);
    return v;
}

void PolyStepSequencer::clearAttributes(int pattern, int code)
{
    if (code < 0 || code > 7 || m_selectionCount <= 0)
        return;
    const DrumPattStep& d = defaultStep();
    const auto reset = [&](DrumPatt& patt) {
        for (int l = 0; l < kLanes; ++l) {
            DrumPattLane& lane = patt.lanes[static_cast<std::size_t>(l)];
            for (int k = 0; k < kSteps; ++k) {
                if (!stepIsSelected(l, k, !lane.straight()))
                    continue;
                DrumPattStep& s = lane.steps[static_cast<std::size_t>(k)];
                if (code <= 1)
                    s.velocity = defaultNoteVelo();
                if (code == 0 || code == 2)
                    s.timing = d.timing;
                if (code == 0 || code == 3)
                    s.decay = d.decay;
                if (code == 0 || code == 4)
                    s.filter = d.filter;
                if (code == 0 || code == 5)
                    s.tuning = d.tuning;
                if (code == 0 || code == 6)
                    s.pan = d.pan;
                if (code == 0 || code == 7)
                    s.extraValue = d.extraValue;
            }
        }
    };
    if (static_cast<int>(clampPattern(pattern)) == static_cast<int>(clampPattern(editPattern()))) {
        editCommand(reset);
        return;
    }
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    reset(m_patterns[clampPattern(pattern)]);
    touch(pattern);
}

void PolyStepSequencer::crescendoSelections(bool down)
{
    if (m_selectionCount <= 0)
        return;
    editCommand([&](DrumPatt& edit) {
        int n = 0;
        for (int k = 0; k < kSteps; ++k) {
            for (int l = 0; l < kLanes; ++l) {
                const DrumPattLane& lane = edit.lanes[static_cast<std::size_t>(l)];
                if (lane.steps[static_cast<std::size_t>(k)].hasNote() && stepIsSelected(l, k, !lane.straight()))
                    ++n;
            }
        }
        if (n == 0)
            return;
        const float increment = (down ? -126.0f : 127.0f) / static_cast<float>(n);
        float v = down ? 127.0f : 1.0f;
        for (int k = 0; k < kSteps; ++k) {
            for (int l = 0; l < kLanes; ++l) {
                DrumPattLane& lane = edit.lanes[static_cast<std::size_t>(l)];
                DrumPattStep& s = lane.steps[static_cast<std::size_t>(k)];
                if (!s.hasNote() || !stepIsSelected(l, k, !lane.straight()))
                    continue;
                v += increment;
                s.velocity = std::clamp(static_cast<int>(std::trunc(v)), 1, 127);
            }
        }
    });
}

void PolyStepSequencer::insertTemplateIntoSelection(int templateIndex)
{
    const int count = std::clamp(m_selectionCount, 0, kMaxSelections);
    if (count == 0 || templateIndex < 0 || templateIndex > 5)
        return;
    const DrumPattLane& source = insertTemplate(templateIndex);
    editCommand([&](DrumPatt& edit) {
        for (int i = 0; i < count; ++i) {
            const SelectionRect& r = m_selections[static_cast<std::size_t>(i)];
            const auto [l0, l1] = laneRange(r);
            for (int l = l0; l < l1; ++l) {
                DrumPattLane& lane = edit.lanes[static_cast<std::size_t>(l)];
                const auto [k0, k1] = stepRange(r, lane.stepLength);
                for (int k = k0; k < k1; ++k)
                    lane.steps[static_cast<std::size_t>(k)] = source.steps[static_cast<std::size_t>(k)];
            }
        }
    });
}

void PolyStepSequencer::nudgeSteps(bool forward, bool byBeat)
{
    editCommand([&](DrumPatt& edit) {
        for (DrumPattLane& lane : edit.lanes) {
            const int start = std::clamp(static_cast<int>(lane.loopStart), 0, kSteps);
            const int end = std::clamp(static_cast<int>(lane.loopEnd), 0, kSteps);
            const int length = end - start;
            if (length <= 0)
                continue;
            int d = byBeat ? (lane.straight() ? 8 : 6) : 2;
            if (!forward)
                d = -d;
            const std::array<DrumPattStep, kSteps> was = lane.steps;
            for (int k = start; k < end; ++k) {
                const int to = start + ((((k - start + d) % length) + length) % length);
                lane.steps[static_cast<std::size_t>(to)] = was[static_cast<std::size_t>(k)];
            }
        }
    });
}
