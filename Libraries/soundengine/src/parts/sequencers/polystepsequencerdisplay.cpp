// The poly step sequencer's editor display: the sprite lists of one bar of six
// lanes (main, selection and playing-step lists), the pointer's shape and
// value readout, the LED hit tests and the scrolling of the view while a
// drag passes its edge. Editor and idle side only; the audio thread's state
// is read through its shown copies.
#include "soundengine/parts/sequencers/polystepsequencer.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr int kRowHeight = 26;
constexpr int kStraightStepsPerBar = 32;
constexpr int kTripletStepsPerBar = 24;
constexpr int kUnitsPerBar = 96;
constexpr int kScrollBarX = 406;
constexpr int kGridControlX = 404;
constexpr int kSelectionGridRows = 384;

// Appends to a list, always keeping room for its end record.
template <std::size_t N> class SpriteWriter
{
public:
    SpriteWriter(std::array<PolyStepSequencer::Sprite, N>& list, int& count)
        : m_list(list)
        , m_count(count)
    {
    }
    void add(int left, int top, int right, int bottom, int x, int y) noexcept
    {
        if (m_count < 0 || m_count >= static_cast<int>(N) - 1)
            return;
        m_list[static_cast<std::size_t>(m_count++)] = PolyStepSequencer::Sprite { left, top, right, bottom, x, y };
    }
    void end() noexcept
    {
        const int at = std::clamp(m_count, 0, static_cast<int>(N) - 1);
        m_list[static_cast<std::size_t>(at)] = PolyStepSequencer::Sprite {};
    }

private:
    std::array<PolyStepSequencer::Sprite, N>& m_list;
    int& m_count;
};

int stepsPerBarOf(const PolyStepSequencer::DrumPattLane& lane) noexcept
{
    return lane.straight() ? kStraightStepsPerBar : kTripletStepsPerBar;
}

// The value a value page shows of a step: 0..1 for velocity, decay and filter, -1..1 for tuning and pan.
float pageValue(const PolyStepSequencer::DrumPattStep& step, int page) noexcept
{
    switch (page) {
    case PolyStepSequencer::kPageVelocity:
        return static_cast<float>(step.velocity) / 127.0f;
    case PolyStepSequencer::kPageDecay:
        return step.decay;
    case PolyStepSequencer::kPageFilter:
        return step.filter;
    case PolyStepSequencer::kPageTuning:
        return step.tuning;
    case PolyStepSequencer::kPagePan:
        return step.pan;
    default:
        return step.timing;
    }
}

// A value made safe for the integer arithmetic of the sprites.
float finiteIn(float v, float low, float high) noexcept
{
    return std::isfinite(v) ? std::clamp(v, low, high) : 0.0f;
}

bool barPage(int page) noexcept
{
    return page == PolyStepSequencer::kPageVelocity || page == PolyStepSequencer::kPageDecay
        || page == PolyStepSequencer::kPageFilter;
}

} // namespace

void PolyStepSequencer::drawScrollBar(int& count) noexcept
{
    if (m_viewPage > 5)
        return;
    SpriteWriter<kMainSprites> out(m_mainList, count);
    out.add(63, 0, 68, 46, kScrollBarX, 12 * m_viewLane + 8);
    out.add(63, 55, 68, 80, kScrollBarX, 12 * m_viewLane + 54);
}

void PolyStepSequencer::drawGrid(int& count, int row, bool first, bool second) noexcept
{
    SpriteWriter<kMainSprites> out(m_mainList, count);
    const int a = first ? 0 : 15;
    const int b = second ? 15 : 0;
    out.add(a, 232, a + 15, 244, kGridControlX, kRowHeight * row + 2);
    out.add(b, 245, b + 15, 257, kGridControlX, kRowHeight * row + 15);
}

void PolyStepSequencer::recalcGuiDisplay()
{
    std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const int ep = static_cast<int>(clampPattern(editPattern()));
    const bool editIsPlaying = ep == playPattern();
    int count = 0;
    SpriteWriter<kMainSprites> out(m_mainList, count);
    if (m_viewPage > 5) {
        if (editIsPlaying)
            recalcCADstate();
        out.end();
        m_selectionList[0] = Sprite {};
        notifyData(qkFourCC("disp"));
        notifyData(qkFourCC("rand"));
        return;
    }
    const DrumPatt& patt = m_patterns[static_cast<std::size_t>(ep)];
    const int viewBar = std::clamp(m_viewBar.load(), 0, 3);
    const int viewLane = std::clamp(m_viewLane, 0, kLanes - 6);
    const int k = m_skinOffset;
    const int page = m_viewPage;
    const float simplifyNow = simplify();
    for (int r = 0; r < 6; ++r) {
        const int laneIndex = viewLane + r;
        const DrumPattLane& lane = patt.lanes[static_cast<std::size_t>(laneIndex)];
        const bool straight = lane.straight();
        const int stepsPerBar = stepsPerBarOf(lane);
        const int y0 = kRowHeight * r;
        drawScrollBar(count);
        for (int s = 0; s < stepsPerBar; ++s) {
            const int i = stepsPerBar * viewBar + s;
            if (i >= kSteps)
                break;
            const int column = s / 2;
            const int x = straight ? 25 * column : 33 * column + s / 6;
            const DrumPattStep& step = lane.steps[static_cast<std::size_t>(i)];
            const bool noted = step.hasNote() && lane.active != 0;
            int o = 0;
            if (i < lane.loopStart || i >= lane.loopEnd)
                o = 150;
            else if (stepImportance(i, step.velocity, lane.stepLength)
                < patt.aveImportance[static_cast<std::size_t>(laneIndex)] * simplifyNow)
                o = 75;
            if (s % 2 == 0) {
                if (!noted) {
                    if (page == kPageTiming)
                        out.add(k + 31, 237, k + 52, 251, x + 4, y0 + 9);
                    else
                        out.add(k + 60, 258, k + 73, 283, x + 3, y0 + 2);
                } else if (barPage(page)) {
                    const float scaled = 18.0f * finiteIn(pageValue(step, page), 0.0f, 1.0f);
                    const int h = static_cast<int>(scaled);
                    out.add(k + 40, o + 258, k + 53, o + 283, x + 3, y0 + 2);
                    out.add(k + 1, o + 278 - h, k + 12, o + 281, x + 4, y0 + 22 - h);
                    if (scaled - static_cast<float>(h) > 0.5f)
                        out.add(k + 21, o + 259 + (18 - h), k + 32, o + 278 - h, x + 4, y0 + 3 + (18 - h));
                } else if (page == kPageTiming) {
                    const int q = o != 0 ? 42 : 0;
                    const float t = finiteIn(step.timing, -1.0f, 1.0f);
                    out.add(q + 52, 237, q + 73, 251, x + 4, y0 + 9);
                    out.add(q + 30, 239, q + 31, 249, x + 14 + static_cast<int>(19.0f * t), y0 + 11);
                } else {
                    const int n = static_cast<int>(18.0f * finiteIn(pageValue(step, page), -1.0f, 1.0f));
                    out.add(k + 39, o + 258, k + 54, o + 283, x + 2, y0 + 2);
                    if (n >= 0) {
                        out.add(k + 2, o + 270 - n / 2, k + 11, o + 271, x + 5, y0 + 14 - n / 2);
                        if (n % 2 != 0 && 10 - n / 2 >= 1)
                            out.add(
                                k + 22, o + 259 + (10 - n / 2), k + 31, o + 270 - n / 2, x + 5, y0 + 3 + (10 - n / 2));
                    } else {
                        out.add(k + 2, o + 270, k + 11, o + 271 - n / 2, x + 5, y0 + 14);
                        if (n % 2 != 0 && n >= -19)
                            out.add(k + 22, o + 271 - n / 2, k + 31, o + 272 - n / 2, x + 5, y0 + 15 - n / 2);
                    }
                }
                continue;
            }
            if (lane.subStepsUsed <= 0 || page == kPageTiming)
                continue;
            const int d = straight ? 18 : 23;
            const int e = straight ? 16 : 21;
            if (!noted) {
                out.add(k + 73, 258, k + 80, 283, x + d, y0 + 2);
            } else if (barPage(page)) {
                const int h = static_cast<int>(18.0f * finiteIn(pageValue(step, page), 0.0f, 1.0f));
                out.add(k + 53, o + 258, k + 60, o + 283, x + d, y0 + 2);
                out.add(k + 16, o + 278 - h, k + 17, o + 281, x + 5 + e, y0 + 22 - h);
            } else {
                const int n = static_cast<int>(18.0f * finiteIn(pageValue(step, page), -1.0f, 1.0f));
                out.add(k + 53, o + 258, k + 60, o + 283, x + d, y0 + 2);
                if (n >= 0) {
                    out.add(k + 16, o + 269 - n / 2, k + 17, o + 271, x + 5 + e, y0 + 13 - n / 2);
                    if (n % 2 != 0 && 9 - n / 2 >= 1)
                        out.add(
                            k + 36, o + 259 + (9 - n / 2), k + 37, o + 269 - n / 2, x + 5 + e, y0 + 3 + (9 - n / 2));
                } else {
                    out.add(k + 16, o + 270, k + 17, o + 271 - n / 2, x + 5 + e, y0 + 14);
                    if (n % 2 != 0 && n >= -19)
                        out.add(k + 36, o + 271 - n / 2, k + 37, o + 272 - n / 2, x + 5 + e, y0 + 15 - n / 2);
                }
            }
        }
    }
    out.end();

    // The selection list: pixel rectangles of the rectangles the view shows.
    int selected = 0;
    SpriteWriter<kSmallSprites> rects(m_selectionList, selected);
    const int barStart = viewBar * kUnitsPerBar;
    const int shown = std::clamp(m_selectionCount, 0, kMaxSelections);
    for (int n = 0; n < shown; ++n) {
        const SelectionRect& sel = m_selections[static_cast<std::size_t>(n)];
        if (sel.timeStart >= barStart + kUnitsPerBar || sel.timeEnd < barStart || sel.laneStart > viewLane + 6
            || sel.laneEnd < viewLane)
            continue;
        const int a = static_cast<int>(static_cast<float>(sel.timeStart - barStart) * kPixelsPerUnit);
        const int b = static_cast<int>(static_cast<float>(sel.timeEnd - barStart) * kPixelsPerUnit);
        const int left = a < -1 ? 0 : a + 1;
        const int top = std::max(((sel.laneStart - viewLane) * kRowHeight) | 1, 1);
        const int right = b >= 404 ? 403 : b + 1;
        const int bottom = std::min(((sel.laneEnd - viewLane) * kRowHeight) | 1, 157);
        rects.add(left, top, right, bottom, 0, 0);
    }
    rects.end();

    if (editIsPlaying)
        recalcCADstate();
    notifyData(qkFourCC("disp"));
    notifyData(qkFourCC("rand"));
}

void PolyStepSequencer::recalcCurrentDisplayChanges()
{
    std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    int count = 0;
    SpriteWriter<kSmallSprites> out(m_playingList, count);
    const int ep = static_cast<int>(clampPattern(editPattern()));
    if (m_viewPage > 5 || ep != playPattern() || !playing()) {
        out.end();
        return;
    }
    const DrumPatt& patt = m_patterns[static_cast<std::size_t>(ep)];
    const int viewBar = std::clamp(m_viewBar.load(), 0, 3);
    const int viewLane = std::clamp(m_viewLane, 0, kLanes - 6);
    const int k = m_skinOffset;
    for (int r = 0; r < 6; ++r) {
        const int laneIndex = viewLane + r;
        const DrumPattLane& lane = patt.lanes[static_cast<std::size_t>(laneIndex)];
        int i = m_lastStepShown[static_cast<std::size_t>(laneIndex)].load(std::memory_order_relaxed);
        if (lane.active == 0 || i < 0 || i >= kSteps)
            continue;
        if (lane.subStepsUsed < 1)
            i &= ~1;
        const bool straight = lane.straight();
        const int stepsPerBar = stepsPerBarOf(lane);
        if (i < stepsPerBar * viewBar || i >= stepsPerBar * (viewBar + 1))
            continue;
        const int u = i - stepsPerBar * viewBar;
        const int x = straight ? 25 * (u / 2) : static_cast<int>(33.4f * static_cast<float>(u / 2));
        if (m_viewPage == kPageTiming)
            out.add(k + 73, 237, k + 94, 251, x + 4, kRowHeight * r + 9);
        else if (u % 2 == 0)
            out.add(k + 80, 258, k + 93, 283, x + 3, kRowHeight * r + 2);
        else
            out.add(k + 94, 258, k + 99, 283, x + (straight ? 20 : 25), kRowHeight * r + 2);
    }
    out.end();
}

bool PolyStepSequencer::insideMainStepLED(int px, int py, int stepsPerBar) const noexcept
{
    if (m_viewPage > 5)
        return false;
    if (m_viewPage == kPageTiming)
        return px >= 7 && px <= 43 && py >= 10 && py <= 18;
    if (py < 6 || py > 22)
        return false;
    return stepsPerBar == kStraightStepsPerBar ? (px >= 7 && px <= 29) : (px >= 10 && px <= 28);
}

bool PolyStepSequencer::insideSubStepLED(int px, int py, int stepsPerBar, int subStepsUsed) const noexcept
{
    if (subStepsUsed < 1 || m_viewPage == kPageTiming || m_viewPage > 5)
        return false;
    if (py < 6 || py > 22)
        return false;
    return stepsPerBar == kStraightStepsPerBar ? (px >= 37 && px <= 47) : (px >= 47 && px <= 55);
}

int PolyStepSequencer::calcCurCursor(int x, int y)
{
    if (x > 400 || y < 0)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    // Far-off pointers stay far off without overflowing the arithmetic below.
    x = std::max(x, -1000000);
    y = std::min(y, 1000000);
    const int row = (y - 1) / kRowHeight;
    const int laneIndex = std::clamp(m_viewLane, 0, kLanes - 6) + row;
    const bool laneShown = row >= 0 && row < 6 && laneIndex >= 0 && laneIndex < kLanes;
    const DrumPatt& patt = m_patterns[clampPattern(editPattern())];
    const DrumPattLane& lane = patt.lanes[static_cast<std::size_t>(std::clamp(laneIndex, 0, kLanes - 1))];
    const int stepsPerBar = stepsPerBarOf(lane);
    const int w = lane.straight() ? 50 : 67;
    const int c = (2 * x) / w;
    const int px = 2 * x - w * c;
    const int py = (y - 1) - kRowHeight * row;
    const int viewBar = std::clamp(m_viewBar.load(), 0, 3);
    const int mainStep = stepsPerBar * viewBar + 2 * c;
    const bool inBar = laneShown && c >= 0 && 2 * c < stepsPerBar;
    const auto noted
        = [&](int i) { return inBar && i >= 0 && i < kSteps && lane.steps[static_cast<std::size_t>(i)].hasNote(); };
    const bool pads = m_viewPage > 5;
    const bool mainNoted = !pads && noted(mainStep);
    const bool subNoted = !pads && noted(mainStep + 1);

    bool inSelection = false;
    if (m_selectionCount >= 1) {
        const float px0 = static_cast<float>(viewBar * kUnitsPerBar) * kPixelsPerUnit + static_cast<float>(x);
        const int py0 = kRowHeight * std::clamp(m_viewLane, 0, kLanes - 6) + y;
        const int shown = std::min(m_selectionCount, kMaxSelections);
        for (int n = 0; n < shown && !inSelection; ++n) {
            const SelectionRect& sel = m_selections[static_cast<std::size_t>(n)];
            inSelection = px0 >= static_cast<float>(sel.timeStart) * kPixelsPerUnit
                && px0 < static_cast<float>(sel.timeEnd) * kPixelsPerUnit && py0 >= ((kRowHeight * sel.laneStart) | 1)
                && py0 < ((kRowHeight * sel.laneEnd) | 1);
        }
    }
    const bool mainHit = inBar && !pads && insideMainStepLED(px, py, stepsPerBar);
    const bool subHit = inBar && insideSubStepLED(px, py, stepsPerBar, lane.subStepsUsed);
    const bool onNote = (mainHit && mainNoted) || (subHit && subNoted);
    if (onNote && !pads) {
        const DrumPattStep& step = lane.steps[static_cast<std::size_t>(mainHit && mainNoted ? mainStep : mainStep + 1)];
        const auto percent
            = [](float v) { return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e6f, 1e6f) * 100.0f) : 0; };
        switch (m_viewPage) {
        case kPageVelocity:
            setRQDInfo(0, step.velocity, 0);
            break;
        case kPageTiming:
            setRQDInfo(1, percent(step.timing), 0);
            break;
        case kPageDecay:
            setRQDInfo(3, percent(step.decay), 0);
            break;
        case kPageFilter:
            setRQDInfo(5, percent(step.filter), 0);
            break;
        case kPageTuning:
            setRQDInfo(2, percent(step.tuning), 0);
            break;
        default:
            setRQDInfo(4, percent(step.pan), 0);
            break;
        }
    }
    if (m_editTool == kSelectTool)
        return 1;
    if (m_editTool == kDeleteTool)
        return 4;
    if (mainHit || subHit)
        return inSelection && !onNote ? 0 : 3;
    return inSelection ? 0 : 1;
}

void PolyStepSequencer::changeCurrentView(bool vertical, int delta)
{
    const double rate = m_sampleRateShown.load(std::memory_order_relaxed);
    if (!vertical) {
        const int bar = m_viewBar.load();
        if (delta < -8 && bar >= 1) {
            setParameter(kViewBar, static_cast<float>(bar - 1) / 3.0f);
            m_dragOriginX += 400;
        } else if (delta >= 409 && bar <= 2) {
            setParameter(kViewBar, static_cast<float>(bar + 1) / 3.0f);
            m_dragOriginX -= 400;
        } else {
            return;
        }
        m_scrollHoldOff.store(static_cast<int>(0.4 * rate), std::memory_order_relaxed);
        return;
    }
    if (delta < -2 && m_viewLane >= 1) {
        setParameter(kViewLane, static_cast<float>(m_viewLane - 1) / 6.0f);
        m_dragOriginY += 26;
    } else if (delta >= 157 && m_viewLane <= 5) {
        setParameter(kViewLane, static_cast<float>(m_viewLane + 1) / 6.0f);
        m_dragOriginY -= 26;
    } else {
        return;
    }
    m_scrollHoldOff.store(static_cast<int>(0.2 * rate), std::memory_order_relaxed);
}

void PolyStepSequencer::fillBitmap(
    unsigned char* mask, int rowStart, int columnStart, int rowEnd, int columnEnd) noexcept
{
    if (!mask)
        return;
    rowStart = std::clamp(rowStart, 0, kSelectionGridRows);
    rowEnd = std::clamp(rowEnd, 0, kSelectionGridRows);
    columnStart = std::clamp(columnStart, 0, kLanes);
    columnEnd = std::clamp(columnEnd, 0, kLanes);
    if (rowStart >= rowEnd || columnStart >= columnEnd)
        return;
    for (int r = rowStart; r < rowEnd; ++r)
        for (int c = columnStart; c < columnEnd; ++c)
            mask[r * kLanes + c] = 1;
}
