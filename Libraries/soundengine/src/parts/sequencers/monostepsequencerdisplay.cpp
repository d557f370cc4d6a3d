// The mono step sequencer's element lists: which rectangle of the editor's
// skin image goes where in the editor area. The element list ("ele1")
// describes the four visible rows whole and is rebuilt after each change; the
// playing-step list ("ele2") marks each row's playing step and is rebuilt on
// every request, answering -2 in its first element when nothing moved. Both
// run on the editor side (the caller of the change, or of getData).
#include "soundengine/parts/sequencers/monostepsequencer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

using Seq = MonoStepSequencer;
using Element = Seq::DisplayElement;

// The pixel widths of the digits 0..9 in the skin.
constexpr int kDigitWidth[10] = { 4, 4, 5, 5, 5, 4, 5, 4, 4, 4 };
constexpr int kControlsX = 422;
constexpr int kScrollBarX = 454;

Element element(int left, int top, int right, int bottom, int x, int y) noexcept
{
    return Element { left, top, right, bottom, x, y };
}

// Columns 4..7 and 12..15 use the second copy of the cell images.
int copyOffset(int column) noexcept
{
    return (column & 4) != 0 ? 90 : 0;
}

int digitOf(int value) noexcept
{
    return std::clamp(value, 0, 9);
}

} // namespace

int MonoStepSequencer::drawElement(int at, const DisplayElement& e) noexcept
{
    // The end element always keeps its slot.
    if (at >= kDisplayElements - 1)
        return at;
    m_displayList[static_cast<std::size_t>(at)] = e;
    return at + 1;
}

int MonoStepSequencer::drawLoop(int at, const SeqLane& lane, int y0) noexcept
{
    const int a = lane.loopFirst() - m_viewStep;
    const int b = lane.loopBound() - m_viewStep;
    if (a > 15 || b <= 0)
        return at;
    if (b <= 16) {
        const int e = (b - 1) % 8 >= 4 ? 15 : 0;
        at = drawElement(at, element(100, 423 + e, 104, 432 + e, 26 * b - 4, y0 + 4));
    }
    if (a >= 0) {
        const int e = a % 8 >= 4 ? 15 : 0;
        at = drawElement(at, element(0, 423 + e, 4, 432 + e, 26 * a, y0 + 4));
    }
    for (int c = std::max(a, 0); c < std::min(b, 16); ++c) {
        const int e = (c & 4) != 0 ? 15 : 0;
        at = drawElement(at, element(0, 423 + e, 26, 424 + e, 26 * c, y0 + 4));
    }
    return at;
}

int MonoStepSequencer::draw3Digits(int at, int value, int x, int y, int g) noexcept
{
    const int a = std::min(std::abs(value), 999);
    const int n = value < 0 ? 1 : 0;
    const int h = digitOf(a / 100);
    const int t = digitOf((a % 100) / 10);
    const int u = digitOf(a % 10);
    const int x1 = x + 4 + kDigitWidth[h];
    const int x2 = x1 + kDigitWidth[t];
    at = drawElement(at, element(g + 25, 61 + 5 * n, g + 30, 65 + 5 * n, x, y + 1));
    at = drawElement(at, element(g + 25, 6 * h, g + 29, 6 * h + 5, x + 4, y));
    at = drawElement(at, element(g + 25, 6 * t, g + 29, 6 * t + 5, x1, y));
    at = drawElement(at, element(g + 25, 6 * u, g + 29, 6 * u + 5, x2, y));
    return drawElement(at, element(g + 25, 78, g + 30, 83, x2 + kDigitWidth[u], y));
}

int MonoStepSequencer::drawStep(int at, const SeqLane& lane, int k, int y0) noexcept
{
    const int s = m_viewStep + k;
    const int x0 = 26 * k + 2;
    const int g = copyOffset(k);
    const bool on = lane.active != 0 && s >= 0 && s < kSteps && lane.steps[static_cast<std::size_t>(s)].on();
    if (lane.laneType != 0) {
        if (!on)
            return drawElement(at, element(g, 325, g + 15, 351, x0 + 4, y0 + 11));
        const SeqStep& step = lane.steps[static_cast<std::size_t>(s)];
        at = drawElement(at, element(g, 299, g + 15, 325, x0 + 4, y0 + 11));
        // A loaded value may be anything: shown within the edit range -1..1 (not a number as 0).
        const float value = std::isfinite(step.autoValue) ? std::clamp(step.autoValue, -1.0f, 1.0f) : 0.0f;
        const int v = static_cast<int>(12.0f * value);
        if (v >= 0)
            at = drawElement(at, element(g, 389 - v, g + 15, 390, x0 + 4, y0 + 23 - v));
        else
            at = drawElement(at, element(g, 390, g + 15, 390 - v, x0 + 4, y0 + 24));
        return draw3Digits(at, static_cast<int>(100.0f * value), x0, y0 + 42, g);
    }
    if (!on)
        return drawElement(at, element(g, 0, g + 22, 13, x0, y0 + 18));
    const SeqStep& step = lane.steps[static_cast<std::size_t>(s)];
    // A loaded step may hold anything: each value is shown within the range its images cover.
    const int q = (std::clamp(step.velocity, 0, 127) + 6) / 7;
    const int pitch = std::clamp(step.pitchOffset, -99, 99);
    const int n = pitch < 0 ? 1 : 0;
    const int t = std::abs(pitch) / 10;
    const int u = std::abs(pitch) % 10;
    const int length = std::clamp(step.noteLength, 0, kNoteLengths - 1);
    const int chord = std::clamp(step.chordType, 0, kChords - 1);
    at = drawElement(at, element(g + 57, 9 * length, g + 80, 9 * length + 9, x0 - 1, y0 + 8));
    at = drawElement(at, element(g, 13 * q, g + 22, 13 * q + 13, x0, y0 + 18));
    at = drawElement(at, element(g + 25, 61 + 5 * n, g + 30, 65 + 5 * n, x0 + 3, y0 + 37));
    at = drawElement(at, element(g + 25, 6 * t, g + 29, 6 * t + 5, x0 + 8, y0 + 36));
    at = drawElement(at, element(g + 25, 6 * u, g + 29, 6 * u + 5, x0 + 13, y0 + 36));
    return drawElement(at, element(g + 33, 9 * chord + 2, g + 55, 9 * chord + 11, x0 + 1, y0 + 44));
}

void MonoStepSequencer::recalcGuiDisplay() noexcept
{
    ++m_redrawCount;
    const SeqPatt& pattern = (*m_patterns)[static_cast<std::size_t>(std::clamp(currentPattern(), 0, kPatterns - 1))];
    int at = 0;
    for (int r = 0; r < kVisibleRows; ++r) {
        const int l = m_viewLane + r;
        if (l < 0 || l >= kLanes)
            continue;
        const SeqLane& lane = pattern.lanes[static_cast<std::size_t>(l)];
        const int y0 = kRowHeight * r;
        if (lane.active != 0)
            at = drawLoop(at, lane, y0);
        // A loaded lane may hold anything: its switches are shown within their ranges.
        const int resolution = std::clamp(lane.resolution, 0, kResolutions - 1);
        const int pingPong = lane.pingPong != 0 ? 1 : 0;
        at = drawElement(at, element(29, 247 + 10 * resolution, 57, 258 + 10 * resolution, kControlsX, y0 + 4));
        at = drawElement(at, element(29, 311 + 8 * pingPong, 57, 320 + 8 * pingPong, kControlsX, y0 + 17));
        const int barTop = static_cast<int>(26.5 * m_viewLane);
        at = drawElement(
            at, element(176, barTop, 190, static_cast<int>(26.5 * (m_viewLane + 4)) + 1, kScrollBarX, barTop));
        for (int k = 0; k < kVisibleSteps; ++k)
            at = drawStep(at, lane, k, y0);
    }
    m_displayList[static_cast<std::size_t>(at)] = DisplayElement {};
}

void MonoStepSequencer::recalcCurrentDisplayChanges() noexcept
{
    m_displayChanges[0] = DisplayElement {};
    if (!playing())
        return;
    const SeqPatt& pattern = (*m_patterns)[static_cast<std::size_t>(std::clamp(currentPattern(), 0, kPatterns - 1))];
    bool changed = false;
    int at = 0;
    for (int r = 0; r < kVisibleRows; ++r) {
        const int l = m_viewLane + r;
        if (l < 0 || l >= kLanes)
            continue;
        const auto i = static_cast<std::size_t>(l);
        const SeqLane& lane = pattern.lanes[i];
        if (lane.active == 0 || !m_laneEnabled[i].load(std::memory_order_relaxed))
            continue;
        const int d = m_laneStepShown[i].load(std::memory_order_relaxed) - m_viewStep;
        if (d != m_lastDrawnStep[i]) {
            changed = true;
            m_lastDrawnStep[i] = d;
        }
        if (d < 0 || d >= kVisibleSteps)
            continue;
        const int g = d % 8 >= 4 ? 90 : 0;
        const int y0 = kRowHeight * r;
        m_displayChanges[static_cast<std::size_t>(at++)] = lane.laneType == 0
            ? element(g, 260, g + 22, 273, 26 * d + 2, y0 + 18)
            : element(g, 351, g + 15, 377, 26 * d + 6, y0 + 11);
    }
    m_displayChanges[static_cast<std::size_t>(at)] = DisplayElement {};
    if (!changed)
        m_displayChanges[0].srcLeft = -2;
}
