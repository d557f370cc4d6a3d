// The poly step sequencer's selections and clipboard: up to 400 rectangles of
// lanes by time (1/24 beat units, 384 a lane), the rubber band that draws
// them, their moves, inversion and hit tests, and the tag, paste and revert
// operations the editor's copy and paste commands are built of. Editor side,
// under the edit mutex (the idle thread draws the selection list from them).
#include "soundengine/framework/zqlog.h"
#include "soundengine/parts/sequencers/polystepsequencer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

constexpr int kUnitsPerLane = 384;
constexpr int kUnitsPerBar = 96;
constexpr int kRowHeight = 26;
constexpr int kFarAway = 1000000;

int clampCoordinate(int v) noexcept
{
    return std::clamp(v, -kFarAway, kFarAway);
}

} // namespace

PolyStepSequencer::DrumPatt PolyStepSequencer::emptyClipboard() noexcept
{
    DrumPatt clip;
    for (DrumPattLane& lane : clip.lanes) {
        lane.stepLength = kStraightStep;
        lane.stepCount = 32;
        lane.loopStart = 0;
        lane.loopEnd = 32;
        lane.steps.fill(defaultStep());
    }
    return clip;
}

void PolyStepSequencer::clearSelections() noexcept
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    m_selectionCount = 0;
    m_selections.fill(SelectionRect {});
}

void PolyStepSequencer::setSelectionsForEdit(const SelectionRect* rects, int count) noexcept
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    clearSelections();
    if (!rects)
        return;
    m_selectionCount = std::clamp(count, 0, kMaxSelections);
    std::copy(rects, rects + m_selectionCount, m_selections.begin());
}

void PolyStepSequencer::startSelectionDrag(int x, int y)
{
    std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    setDragOrigin(clampCoordinate(x), clampCoordinate(y));
    m_savedSelections = m_selections;
    m_editSnapshot = m_patterns[clampPattern(editPattern())];
}

void PolyStepSequencer::initSelection(int x, int y)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    x = clampCoordinate(x);
    y = clampCoordinate(y);
    const int scroll
        = static_cast<int>(static_cast<float>(std::clamp(m_viewBar.load(), 0, 3) * kUnitsPerBar) * kPixelsPerUnit);
    m_selectionCount = 1;
    SelectionRect& r = m_selections[static_cast<std::size_t>(m_currentSelection)];
    r.used = 0;
    r.timeStart = r.timeEnd
        = std::clamp(static_cast<int>(static_cast<float>(x + scroll) / kPixelsPerUnit), 0, kUnitsPerLane + 1);
    r.laneStart = r.laneEnd = std::clamp((y + kRowHeight * m_viewLane + 9) / kRowHeight, 0, kLanes);
}

namespace
{

// The rubber band's edge rule on one axis: the edge that is not moving stays
// where the pointer crossed it.
void moveEdge(std::int32_t& start, std::int32_t& end, bool& flipped, int u) noexcept
{
    if (!flipped) {
        if (u >= start) {
            end = u;
            return;
        }
        flipped = true;
    }
    if (u > end) {
        flipped = false;
        end = u;
    } else {
        start = u;
    }
}

} // namespace

void PolyStepSequencer::setSelection(int x, int y)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    SelectionRect& r = m_selections[static_cast<std::size_t>(m_currentSelection)];
    if (x >= -999) {
        const int scroll
            = static_cast<int>(static_cast<float>(std::clamp(m_viewBar.load(), 0, 3) * kUnitsPerBar) * kPixelsPerUnit);
        const int px = std::clamp(x, 0, 400);
        const int u = std::clamp(static_cast<int>(static_cast<float>(px + scroll) / kPixelsPerUnit + 0.5f), 0, 385);
        r.used = 1;
        moveEdge(r.timeStart, r.timeEnd, m_flipTime, u);
        ZqLOG(0x80, "%d, %d", r.timeStart, r.timeEnd);
    } else {
        const int py = std::clamp(y, 0, 157);
        const int u = std::clamp((py + kRowHeight * m_viewLane + 19) / kRowHeight, 0, kLanes);
        r.used = 1;
        moveEdge(r.laneStart, r.laneEnd, m_flipLane, u);
    }
    const bool extent = r.laneStart != r.laneEnd && r.timeStart != r.timeEnd;
    m_selectionCount = m_currentSelection + (extent ? 1 : 0);
}

void PolyStepSequencer::moveSelection(int x, int y)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    x = clampCoordinate(x);
    y = clampCoordinate(y);
    const int count = std::clamp(m_selectionCount, 0, kMaxSelections);
    for (int k = 0; k < count; ++k) {
        SelectionRect& r = m_selections[static_cast<std::size_t>(k)];
        const SelectionRect& s = m_savedSelections[static_cast<std::size_t>(k)];
        if (x >= -999) {
            const int dt = static_cast<int>(static_cast<float>(x - m_dragOriginX) / kPixelsPerUnit + 0.5f);
            m_moveDeltaTime = dt;
            r.timeStart = std::clamp(s.timeStart + dt, 0, kUnitsPerLane - 1);
            r.timeEnd = std::clamp(s.timeEnd + dt, 0, kUnitsPerLane - 1);
        } else {
            const int dl = (y + 14 - m_dragOriginY) / kRowHeight;
            m_moveDeltaLanes = dl;
            r.laneStart = std::clamp(s.laneStart + dl, 0, kLanes);
            r.laneEnd = std::clamp(s.laneEnd + dl, 0, kLanes);
        }
        setRQDInfo(6, r.timeStart - s.timeStart, r.laneStart - s.laneStart);
    }
}

void PolyStepSequencer::selectWholeLane(int lane) noexcept
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const int l = std::clamp(lane, 0, kLanes - 1);
    m_selectionCount = 1;
    m_selections[0] = SelectionRect { 1, 0, l, kUnitsPerLane, l + 1 };
}

void PolyStepSequencer::selectColumn(int step, float stepLength) noexcept
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const int s = std::clamp(step, 0, kSteps - 1);
    m_selectionCount = 1;
    if (stepLength == kStraightStep)
        m_selections[0] = SelectionRect { 1, 3 * s, 0, 3 * s + 4, kLanes };
    else
        m_selections[0] = SelectionRect { 1, 4 * s, 0, 4 * s + 5, kLanes };
}

void PolyStepSequencer::invertSelection() noexcept
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    // 384 x 12 cells, time-major; the new rectangles are written as they are
    // found and the count stops at the array's 400 (the first ones kept).
    std::array<unsigned char, kUnitsPerLane * kLanes> taken {};
    const auto cell
        = [&taken](int t, int l) -> unsigned char& { return taken[static_cast<std::size_t>(t * kLanes + l)]; };
    const int count = std::clamp(m_selectionCount, 0, kMaxSelections);
    for (int k = 0; k < count; ++k) {
        const SelectionRect& r = m_selections[static_cast<std::size_t>(k)];
        if (r.timeStart < r.timeEnd && r.laneStart < r.laneEnd)
            fillBitmap(taken.data(), r.timeStart, r.laneStart, r.timeEnd, r.laneEnd);
    }
    std::array<SelectionRect, kMaxSelections> inverse {};
    int made = 0;
    for (int t = 0; t < kUnitsPerLane && made < kMaxSelections; ++t) {
        for (int l = 0; l < kLanes && made < kMaxSelections; ++l) {
            if (cell(t, l))
                continue;
            int e = l + 1;
            while (e < kLanes && !cell(t, e))
                ++e;
            int h = t + 1;
            for (; h < kUnitsPerLane; ++h) {
                bool any = false;
                for (int m = l; m < e && !any; ++m)
                    any = cell(h, m) != 0;
                if (any)
                    break;
            }
            inverse[static_cast<std::size_t>(made++)] = SelectionRect { 0, t, l, h, e };
            fillBitmap(taken.data(), t, l, h, e);
        }
    }
    m_selections = inverse;
    m_selectionCount = made;
}

bool PolyStepSequencer::isInsideSelection(int x, int y) const noexcept
{
    x = clampCoordinate(x);
    y = clampCoordinate(y);
    const int scroll
        = static_cast<int>(static_cast<float>(std::clamp(m_viewBar.load(), 0, 3) * kUnitsPerBar) * kPixelsPerUnit);
    const float px = static_cast<float>(x + scroll);
    const int py = y + kRowHeight * m_viewLane;
    const int count = std::clamp(m_selectionCount, 0, kMaxSelections);
    for (int k = 0; k < count; ++k) {
        const SelectionRect& r = m_selections[static_cast<std::size_t>(k)];
        if (static_cast<float>(r.timeStart) * kPixelsPerUnit <= px
            && px <= static_cast<float>(r.timeEnd) * kPixelsPerUnit && kRowHeight * r.laneStart + 1 <= py
            && py <= kRowHeight * r.laneEnd + 1)
            return true;
    }
    return false;
}

bool PolyStepSequencer::areaSelected(int left, int top, int right, int bottom) const noexcept
{
    const int count = std::clamp(m_selectionCount, 0, kMaxSelections);
    for (int k = 0; k < count; ++k) {
        const SelectionRect& r = m_selections[static_cast<std::size_t>(k)];
        if (r.timeStart <= left && r.timeEnd >= right && r.laneStart <= top && r.laneEnd >= bottom)
            return true;
    }
    return false;
}

bool PolyStepSequencer::stepIsSelected(int lane, int step, bool triplet) const noexcept
{
    const float x = static_cast<float>(step * (triplet ? 4 : 3));
    const int count = std::clamp(m_selectionCount, 0, kMaxSelections);
    for (int k = 0; k < count; ++k) {
        const SelectionRect& r = m_selections[static_cast<std::size_t>(k)];
        if (static_cast<float>(r.timeStart) <= x && x < static_cast<float>(r.timeEnd) && r.laneStart <= lane
            && lane < r.laneEnd)
            return true;
    }
    return false;
}

bool PolyStepSequencer::anyStepSelected() const noexcept
{
    if (m_selectionCount <= 0)
        return false;
    const DrumPatt& patt = m_patterns[clampPattern(editPattern())];
    for (int l = 0; l < kLanes; ++l) {
        const bool triplet = !patt.lanes[static_cast<std::size_t>(l)].straight();
        for (int j = 0; j < kSteps; ++j) {
            if (stepIsSelected(l, j, triplet))
                return true;
        }
    }
    return false;
}

int PolyStepSequencer::getSelectionsTop() const noexcept
{
    if (m_selectionCount == 0)
        return 0;
    int top = 10000;
    const int count = std::clamp(m_selectionCount, 0, kMaxSelections);
    for (int k = 0; k < count; ++k)
        top = std::min(top, static_cast<int>(m_selections[static_cast<std::size_t>(k)].laneStart));
    return top;
}

int PolyStepSequencer::getSelectionsLeft() const noexcept
{
    if (m_selectionCount == 0)
        return 0;
    int left = 10000;
    const int count = std::clamp(m_selectionCount, 0, kMaxSelections);
    for (int k = 0; k < count; ++k)
        left = std::min(left, static_cast<int>(m_selections[static_cast<std::size_t>(k)].timeStart));
    return left;
}

void PolyStepSequencer::tagSelectedEvents(DrumPatt& pattern) const noexcept
{
    for (int l = 0; l < kLanes; ++l) {
        DrumPattLane& lane = pattern.lanes[static_cast<std::size_t>(l)];
        for (int j = 0; j < kSteps; ++j) {
            if (stepIsSelected(l, j, !lane.straight()))
                lane.steps[static_cast<std::size_t>(j)].flags |= 0x10u;
        }
    }
}

void PolyStepSequencer::deleteUnSelectedEvents(DrumPatt& pattern) const noexcept
{
    for (int l = 0; l < kLanes; ++l) {
        DrumPattLane& lane = pattern.lanes[static_cast<std::size_t>(l)];
        for (int j = 0; j < kSteps; ++j) {
            if (!stepIsSelected(l, j, !lane.straight()))
                lane.steps[static_cast<std::size_t>(j)] = defaultStep();
        }
    }
}

void PolyStepSequencer::pasteIntoSelection(const DrumPatt& clipboard, int timeOffset, int laneOffset) noexcept
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const int ep = static_cast<int>(clampPattern(editPattern()));
    DrumPatt& edit = m_patterns[static_cast<std::size_t>(ep)];
    const float b = static_cast<float>(std::clamp(timeOffset, -kFarAway, kFarAway)) * 0.041666664f;
    const double r = timeOffset >= 0 ? 0.5 : -0.5;
    const int lanes = std::clamp(laneOffset, -kLanes, kLanes);
    for (int i = 0; i < kLanes; ++i) {
        const int t = i + lanes;
        if (t < 0 || t >= kLanes)
            continue;
        DrumPattLane& target = edit.lanes[static_cast<std::size_t>(t)];
        if (!(target.stepLength > 0.0f) || !std::isfinite(target.stepLength))
            continue;
        const double shift = std::trunc(static_cast<double>(b / target.stepLength) + r);
        if (!(std::fabs(shift) < static_cast<double>(kSteps)))
            continue; // every target would be off the lane
        const int offset = static_cast<int>(shift);
        const DrumPattLane& source = clipboard.lanes[static_cast<std::size_t>(i)];
        for (int k = 0; k < kSteps; ++k) {
            const int to = k + offset;
            if (to < 0 || to >= kSteps)
                continue;
            const DrumPattStep& from = source.steps[static_cast<std::size_t>(k)];
            if ((from.flags & 0x10u) == 0)
                continue;
            DrumPattStep& into = target.steps[static_cast<std::size_t>(to)];
            if (from.hasNote()) {
                into = from;
                into.flags &= ~0x10u;
            } else {
                into = defaultStep();
            }
        }
    }
    touch(ep);
}

void PolyStepSequencer::pasteEvents(const DrumPatt& clipboard) noexcept
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const int ep = static_cast<int>(clampPattern(editPattern()));
    DrumPatt& edit = m_patterns[static_cast<std::size_t>(ep)];
    for (int l = 0; l < kLanes; ++l) {
        for (int j = 0; j < kSteps; ++j) {
            const DrumPattStep& from = clipboard.lanes[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(j)];
            if (from.hasNote())
                edit.lanes[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(j)] = from;
        }
    }
    touch(ep);
}

void PolyStepSequencer::revertSelection(const DrumPatt& pattern) noexcept
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const int ep = static_cast<int>(clampPattern(editPattern()));
    DrumPatt& edit = m_patterns[static_cast<std::size_t>(ep)];
    for (int l = 0; l < kLanes; ++l) {
        const DrumPattLane& source = pattern.lanes[static_cast<std::size_t>(l)];
        for (int j = 0; j < kSteps; ++j) {
            if (stepIsSelected(l, j, !source.straight()))
                edit.lanes[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(j)]
                    = source.steps[static_cast<std::size_t>(j)];
        }
    }
    touch(ep);
}

void PolyStepSequencer::revertUnselectedEvents(DrumPatt& destination, const DrumPatt& source) const noexcept
{
    const DrumPatt& edit = m_patterns[clampPattern(editPattern())];
    for (int l = 0; l < kLanes; ++l) {
        const bool triplet = !edit.lanes[static_cast<std::size_t>(l)].straight();
        for (int j = 0; j < kSteps; ++j) {
            if (!stepIsSelected(l, j, triplet))
                destination.lanes[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(j)]
                    = source.lanes[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(j)];
        }
    }
}

void PolyStepSequencer::revertPatt2InitialState() noexcept
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const int ep = static_cast<int>(clampPattern(editPattern()));
    DrumPatt& edit = m_patterns[static_cast<std::size_t>(ep)];
    std::array<std::int32_t, kLanes> active {};
    for (int l = 0; l < kLanes; ++l)
        active[static_cast<std::size_t>(l)] = edit.lanes[static_cast<std::size_t>(l)].active;
    edit = m_editSnapshot;
    for (int l = 0; l < kLanes; ++l)
        edit.lanes[static_cast<std::size_t>(l)].active = active[static_cast<std::size_t>(l)];
    touch(ep);
}
