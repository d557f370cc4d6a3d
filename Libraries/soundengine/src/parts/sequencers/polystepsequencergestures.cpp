// The poly step sequencer's pointer gestures: press, the two moves and
// release, in pixels of the editor's view of one bar of six lanes (400 px a
// bar, rows of 26 px from y = 1, the scroll bar from x = 400).
//
// A press starts a gesture with a new edit tag; everything the gesture
// records carries that tag, so a whole drag is one undo step. The drag
// recomputes each value from the state frozen at the press. Lanes 0..11 and
// steps 0..127 are checked before a step is read or written; coordinates are
// clamped to ±1e6 before any arithmetic. Editor side, under the edit mutex.
#include "soundengine/parts/sequencers/polystepsequencer.h"

#include "flaghold.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr int kRowHeight = 26;
constexpr int kScrollBarX = 400;
constexpr int kFarAway = 1000000;
constexpr int kIdle = -8;
constexpr int kScrollDrag = -7;
constexpr int kSelectionMove = -6;
constexpr int kRubberBand = -5;
constexpr int kAdjustAll = 1000;
constexpr int kTopLaneOfView = 6;

int clampCoordinate(int v) noexcept
{
    return std::clamp(v, -kFarAway, kFarAway);
}

bool isStepDrag(int mode) noexcept
{
    return mode >= 0 && mode < PolyStepSequencer::kSteps;
}

// A value page's drag: per pixel coarse and fine, the range, the readout kind.
struct ValueDrag {
    float coarse;
    float fine;
    float low;
    float high;
    int readout;
};

} // namespace

PolyStepSequencer::DrumPattStep* PolyStepSequencer::gestureStep(int lane, int step) noexcept
{
    if (lane < 0 || lane >= kLanes || step < 0 || step >= kSteps)
        return nullptr;
    return &m_patterns[clampPattern(editPattern())]
                .lanes[static_cast<std::size_t>(lane)]
                .steps[static_cast<std::size_t>(step)];
}

void PolyStepSequencer::gestureFreshUndo()
{
    if (!m_gestureFresh)
        return;
    addInitUndoStepIfNeeded(editPattern());
    m_gestureFresh = false;
}

void PolyStepSequencer::gestureLaneUpdate(int lane)
{
    if (lane < 0 || lane >= kLanes)
        return;
    const int e = editPattern();
    touch(e);
    calcLaneAtrributes(e, lane);
    checkLaneActivity(lane, lane + 1, -1);
    calcLaneAveStepImportance(e, lane);
}

// --- press -----------------------------------------------------------------------------------------

void PolyStepSequencer::press(int x, int y)
{
    x = clampCoordinate(x);
    y = clampCoordinate(y);
    ++m_editTag;
    m_gestureFresh = true;
    m_variationBaseSet.store(false, std::memory_order_relaxed);
    m_valueDragged = false;
    m_stepTurnedOn = -1;
    if (y <= 0)
        return;
    m_editLane = m_viewLane + (y - 1) / kRowHeight;
    if (x >= kScrollBarX) {
        pressScrollBar(y);
        return;
    }
    switch (m_editTool) {
    case kDeleteTool:
        pressDeleteTool(x, y);
        return;
    case kSelectTool:
        startRubberBand(x, y);
        return;
    default:
        pressSmartTool(x, y);
        return;
    }
}

void PolyStepSequencer::pressScrollBar(int y)
{
    m_dragMode.store(kIdle, std::memory_order_relaxed);
    if (y <= 9) {
        setParameter(kViewLane, static_cast<float>(std::max(m_viewLane - 1, 0)) / 6.0f);
    } else if (y >= 142) {
        setParameter(kViewLane, static_cast<float>(std::min(m_viewLane + 1, kTopLaneOfView)) / 6.0f);
    } else {
        m_dragMode.store(kScrollDrag, std::memory_order_relaxed);
        m_scrollOriginLane = m_viewLane;
        m_dragOriginY = y;
    }
}

void PolyStepSequencer::pressDeleteTool(int x, int y)
{
    const int e = editPattern();
    if (isInsideSelection(x, y)) {
        {
            const FlagHold hold(m_gestureHoldsTag);
            addInitUndoStepIfNeeded(e);
            clearAllStepsInideSelections();
        }
        gestureLaneUpdate(m_editLane);
        m_dragMode.store(kIdle, std::memory_order_relaxed);
        recalcGuiDisplay();
        return;
    }
    const int lane = m_editLane;
    if (lane >= 0 && lane < kLanes) {
        const DrumPattLane& l = m_patterns[clampPattern(e)].lanes[static_cast<std::size_t>(lane)];
        const int unit = l.straight() ? 50 : 67;
        const int stepsPerBar = l.straight() ? 32 : 24;
        const int fine = std::clamp(m_viewBar.load(), 0, 3) * stepsPerBar + (4 * x) / unit;
        addInitUndoStepIfNeeded(e);
        // A pointer left of the grid names no step: nothing is read or written.
        if (x >= 0) {
            if (DrumPattStep* step = gestureStep(lane, fine))
                step->flags &= ~1u;
        }
        gestureLaneUpdate(lane);
        addUndoStep(e);
    }
    m_dragMode.store(kIdle, std::memory_order_relaxed);
    recalcGuiDisplay();
}

void PolyStepSequencer::pressSmartTool(int x, int y)
{
    setDragOrigin(x, y);
    const bool inside = isInsideSelection(x, y);
    const int lane = m_editLane;
    if (lane >= 0 && lane < kLanes) {
        const DrumPattLane& l = m_patterns[clampPattern(editPattern())].lanes[static_cast<std::size_t>(lane)];
        const int unit = l.straight() ? 50 : 67;
        const int stepsPerBar = l.straight() ? 32 : 24;
        const int column = (2 * x) / unit;
        const int inColumn = 2 * x - unit * column;
        const int row = (y - 1) / kRowHeight;
        const int rowY = (y - 1) - kRowHeight * row;
        const int main = std::clamp(m_viewBar.load(), 0, 3) * stepsPerBar + 2 * column;
        // Only columns of the bar on view name steps; a step outside 0..127 is never read.
        const bool inBar = x >= 0 && column >= 0 && 2 * column < stepsPerBar;
        const DrumPattStep* mainStep = inBar ? gestureStep(lane, main) : nullptr;
        const DrumPattStep* subStep = inBar ? gestureStep(lane, main + 1) : nullptr;
        if (mainStep && insideMainStepLED(inColumn, rowY, stepsPerBar) && (mainStep->hasNote() || !inside)) {
            stepAction(main, false, x, y, inside);
            return;
        }
        if (subStep && insideSubStepLED(inColumn, rowY, stepsPerBar, l.subStepsUsed)
            && (subStep->hasNote() || !inside)) {
            stepAction(main + 1, true, x, y, inside);
            return;
        }
    }
    if (inside)
        startSelectionMove();
    else
        startRubberBand(x, y);
}

void PolyStepSequencer::stepAction(int step, bool subStep, int x, int y, bool inside)
{
    const int lane = m_editLane;
    const bool extend = m_extendModifier;
    const bool reset = m_resetModifier;
    if (!extend && reset && !(m_fineAdjust && subStep)) {
        resetStepValue(step, inside);
        return;
    }
    if (extend && !reset) {
        selectWholeLane(lane);
    } else if (reset) {
        const float stepLength
            = m_patterns[clampPattern(editPattern())].lanes[static_cast<std::size_t>(lane)].stepLength;
        selectColumn(step, stepLength);
    }
    // Plain: a drag frozen at the press, of every selected note or of this step alone.
    m_editSnapshot = m_patterns[clampPattern(editPattern())];
    if (isInsideSelection(x, y)) {
        setReadoutStep(lane, step);
        m_dragMode.store(kAdjustAll, std::memory_order_relaxed);
        return;
    }
    DrumPattStep* s = gestureStep(lane, step);
    if (!s)
        return;
    if (!s->hasNote()) {
        const int e = editPattern();
        addInitUndoStepIfNeeded(e);
        s->flags |= 1u;
        if (s->velocity == 0)
            s->velocity = defaultNoteVelo();
        // The lane's state follows before the pattern is recorded: the state stored is the one shown.
        gestureLaneUpdate(lane);
        addUndoStep(e);
        m_stepTurnedOn = step;
        recalcGuiDisplay();
    }
    m_dragMode.store(step, std::memory_order_relaxed);
    m_dragStartStep = *s;
}

void PolyStepSequencer::resetStepValue(int step, bool inside)
{
    const int e = editPattern();
    const int page = std::clamp(m_viewPage, 0, static_cast<int>(kPagePan));
    {
        // Recorded with the press's tag, so the reset can be undone like any edit.
        const FlagHold hold(m_gestureHoldsTag);
        // The edit commands recompute every lane's importance before they record.
        if (inside) {
            clearAttributes(e, page + 1);
        } else if (gestureStep(m_editLane, step)) {
            const int lane = m_editLane;
            const int velocity = page == kPageVelocity ? defaultNoteVelo() : 0;
            editCommand([&](DrumPatt& edit) {
                DrumPattStep& s = edit.lanes[static_cast<std::size_t>(lane)].steps[static_cast<std::size_t>(step)];
                const DrumPattStep& d = defaultStep();
                switch (page) {
                case kPageVelocity:
                    s.velocity = velocity;
                    break;
                case kPageTiming:
                    s.timing = d.timing;
                    break;
                case kPageDecay:
                    s.decay = d.decay;
                    break;
                case kPageFilter:
                    s.filter = d.filter;
                    break;
                case kPageTuning:
                    s.tuning = d.tuning;
                    break;
                default:
                    s.pan = d.pan;
                    break;
                }
            });
        }
    }
    recalcGuiDisplay();
    m_dragMode.store(kIdle, std::memory_order_relaxed);
}

void PolyStepSequencer::startRubberBand(int x, int y)
{
    // A further rectangle with the extend modifier; with all 400 in use the last one is drawn again.
    const int current = m_extendModifier ? std::clamp(m_selectionCount, 0, kMaxSelections - 1) : 0;
    setCurrentSelection(current);
    m_dragMode.store(kRubberBand, std::memory_order_relaxed);
    clearSelectionFlips();
    initSelection(x, y);
    // The rectangles before the new one stay selected while it is drawn.
    if (m_extendModifier)
        m_selectionCount = current + 1;
    recalcGuiDisplay();
}

void PolyStepSequencer::startSelectionMove()
{
    m_dragMode.store(kSelectionMove, std::memory_order_relaxed);
    m_editSnapshot = m_patterns[clampPattern(editPattern())];
    m_moveDeltaTime = 0;
    m_moveDeltaLanes = 0;
    const int count = std::clamp(m_selectionCount, 0, kMaxSelections);
    std::copy(m_selections.begin(), m_selections.begin() + count, m_savedSelections.begin());
}

void PolyStepSequencer::applySelectionMove()
{
    revertPatt2InitialState();
    {
        const FlagHold hold(m_gestureHoldsTag);
        clearHighLightedEvents(m_selections.data());
        // With the reset modifier the notes stay at their old place too: a copy.
        if (!m_resetModifier)
            clearHighLightedEvents(m_savedSelections.data());
        moveEvents(m_moveDeltaTime, m_moveDeltaLanes);
    }
    // moveEvents recorded the pattern with the lanes' activity and importance recomputed.
    if (m_selectionCount <= 0) {
        const int e = editPattern();
        checkLaneActivity(0, kLanes, -1);
        calcLaneAveStepImportance(e, -1);
        addUndoStep(e);
    }
    recalcGuiDisplay();
}

// --- moves -----------------------------------------------------------------------------------------

void PolyStepSequencer::horizontalMove(int x)
{
    x = clampCoordinate(x);
    const int mode = m_dragMode.load(std::memory_order_relaxed);
    if (mode == kSelectionMove) {
        if (m_viewPage == kPagePan)
            return;
        gestureFreshUndo();
        if (m_scrollHoldOff.load(std::memory_order_relaxed) <= 0)
            changeCurrentView(false, x);
        moveSelection(x, -1000);
        applySelectionMove();
        return;
    }
    if (mode == kRubberBand) {
        if (m_scrollHoldOff.load(std::memory_order_relaxed) <= 0)
            changeCurrentView(false, x);
        setSelection(x, -1000);
        recalcGuiDisplay();
        return;
    }
    if (mode != kAdjustAll && !isStepDrag(mode))
        return;
    if (m_viewPage != kPageTiming)
        return; // along the value axis of no other page: not a drag
    m_valueDragged = true;
    if (mode == kAdjustAll) {
        gestureFreshUndo();
        {
            const FlagHold hold(m_gestureHoldsTag);
            changeAllStepsInideSelections(x, -1000);
        }
        recalcGuiDisplay();
        return;
    }
    dragStepTiming(mode, x);
}

void PolyStepSequencer::dragStepTiming(int step, int x)
{
    const int lane = m_editLane;
    DrumPattStep* s = gestureStep(lane, step);
    const bool active = s && m_patterns[clampPattern(editPattern())].lanes[static_cast<std::size_t>(lane)].active != 0;
    if ((step & 1) != 0 || !active || !s->hasNote()) {
        recalcGuiDisplay();
        return;
    }
    gestureFreshUndo();
    // Hundredths of a step a pixel, in double: +10 px reads back as 10, not 9.
    const double moved = static_cast<double>(m_dragStartStep.timing) + (x - m_dragOriginX) * 0.01;
    const float t = static_cast<float>(std::clamp(moved, -0.5, 0.5));
    s->timing = t;
    calcMatchingSubStepShift(lane, step);
    const int e = editPattern();
    touch(e);
    setRQDInfo(1, static_cast<int>(std::trunc(t * 100.0f)), 0);
    addUndoStep(e);
    recalcGuiDisplay();
}

void PolyStepSequencer::verticalMove(int y)
{
    y = clampCoordinate(y);
    const int mode = m_dragMode.load(std::memory_order_relaxed);
    if (mode == kScrollDrag) {
        const int v = std::clamp(m_scrollOriginLane + (y - m_dragOriginY) / 22, 0, kTopLaneOfView);
        setParameter(kViewLane, static_cast<float>(v) / 6.0f);
        return;
    }
    if (mode == kSelectionMove) {
        if (m_viewPage == kPagePan)
            return;
        gestureFreshUndo();
        if (m_scrollHoldOff.load(std::memory_order_relaxed) <= 0)
            changeCurrentView(true, y);
        moveSelection(-1000, y);
        applySelectionMove();
        return;
    }
    if (mode == kRubberBand) {
        if (m_scrollHoldOff.load(std::memory_order_relaxed) <= 0)
            changeCurrentView(true, y);
        setSelection(-1000, y);
        recalcGuiDisplay();
        return;
    }
    if (mode != kAdjustAll && !isStepDrag(mode))
        return;
    if (m_viewPage == kPageTiming)
        return;
    m_valueDragged = true;
    if (mode == kAdjustAll) {
        gestureFreshUndo();
        {
            const FlagHold hold(m_gestureHoldsTag);
            changeAllStepsInideSelections(-1000, y);
        }
        recalcGuiDisplay();
        return;
    }
    dragStepValue(mode, y);
}

void PolyStepSequencer::dragStepValue(int step, int y)
{
    static constexpr ValueDrag kDrags[6] = {
        { 2.0f, 0.5f, 0.0f, 127.0f, 0 }, // velocity
        { 0.0f, 0.0f, 0.0f, 0.0f, 1 }, // timing: a horizontal drag
        { 0.02f, 0.005f, 0.0f, 1.0f, 3 }, // decay
        { 0.02f, 0.005f, 0.0f, 1.0f, 5 }, // filter
        { 0.04f, 0.01f, -1.0f, 1.0f, 2 }, // tuning
        { 0.04f, 0.01f, -1.0f, 1.0f, 4 }, // pan
    };
    const int lane = m_editLane;
    DrumPattStep* s = gestureStep(lane, step);
    const bool active = s && m_patterns[clampPattern(editPattern())].lanes[static_cast<std::size_t>(lane)].active != 0;
    if (!active || !s->hasNote() || m_viewPage < kPageVelocity || m_viewPage > kPagePan)
        return;
    gestureFreshUndo();
    const ValueDrag& drag = kDrags[m_viewPage];
    const float k = m_fineAdjust ? drag.fine : drag.coarse;
    const float dy = static_cast<float>(y - m_dragOriginY);
    const DrumPattStep& from = m_dragStartStep;
    int shown = 0;
    switch (m_viewPage) {
    case kPageVelocity: {
        // Whole velocity steps of the frozen start: moving down lowers it.
        const float v = static_cast<float>(from.velocity) - std::trunc(dy * k);
        s->velocity = static_cast<int>(std::clamp(v, drag.low, drag.high));
        shown = s->velocity;
        break;
    }
    case kPageDecay:
        s->decay = std::clamp(from.decay - dy * k, drag.low, drag.high);
        shown = static_cast<int>(std::trunc(s->decay * 100.0f));
        break;
    case kPageFilter:
        s->filter = std::clamp(from.filter - dy * k, drag.low, drag.high);
        shown = static_cast<int>(std::trunc(s->filter * 100.0f));
        break;
    case kPageTuning:
        s->tuning = std::clamp(from.tuning - dy * k, drag.low, drag.high);
        shown = static_cast<int>(std::trunc(s->tuning * 100.0f));
        break;
    default:
        s->pan = std::clamp(from.pan - dy * k, drag.low, drag.high);
        shown = static_cast<int>(std::trunc(s->pan * 100.0f));
        break;
    }
    const int e = editPattern();
    touch(e);
    addUndoStep(e);
    setRQDInfo(drag.readout, shown, 0);
    recalcGuiDisplay();
}

// --- release ---------------------------------------------------------------------------------------

void PolyStepSequencer::release()
{
    m_variationBaseSet.store(false, std::memory_order_relaxed);
    m_gestureFresh = true;
    m_extendModifier = m_resetModifier = m_fineAdjust = false;
    const int mode = m_dragMode.load(std::memory_order_relaxed);
    if (mode == kRubberBand) {
        // A band without an extent (a click, or a drag along one edge) is
        // dropped; the rectangles before it stay.
        const SelectionRect& r = m_selections[static_cast<std::size_t>(m_currentSelection)];
        if (r.timeStart == r.timeEnd || r.laneStart == r.laneEnd)
            m_selectionCount = std::min(m_selectionCount, m_currentSelection);
    } else if (isStepDrag(mode) && !m_valueDragged && m_viewPage <= kPagePan && mode != m_stepTurnedOn) {
        // A click on a note without a drag removes it.
        DrumPattStep* s = gestureStep(m_editLane, mode);
        if (s && s->hasNote()) {
            const int e = editPattern();
            addInitUndoStepIfNeeded(e);
            s->flags &= ~1u;
            gestureLaneUpdate(m_editLane);
            addUndoStep(e);
            recalcGuiDisplay();
        }
    }
    m_dragMode.store(kIdle, std::memory_order_relaxed);
}
