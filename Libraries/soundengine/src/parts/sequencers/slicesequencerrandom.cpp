// The slice sequencer's randomisation of the edit variation (the "K.U.V.E.T"
// parameters) and the browser that steps back and forth through the results
// of a run. A run starts at the first randomise after it was closed; the
// reorder steps cycle through ten recipes across runs. Editor side, under
// the edit mutex, with the editor's own generator.
#include "soundengine/parts/sequencers/slicesequencer.h"

#include <algorithm>
#include <cmath>

namespace
{

// The shift step retries until its result is not too odd; bounded, the
// last attempt kept when none is.
constexpr int kMaxShiftTries = 32;
constexpr float kMaxShiftBars = 32.0f; // a loop of 128 beats

bool on(float value) noexcept
{
    return value > 0.5f;
}

// x moves toward 0 or 1 by the fraction |b| × d of the distance.
float pull(float x, float b, float d) noexcept
{
    return x + b * d * (b < 0.0f ? x : 1.0f - x);
}

} // namespace

void SliceSequencer::randomise()
{
    const int v = static_cast<int>(clampVariation(m_editVariation.load()));
    ++m_undoStep;
    addInitUndoStepIfNeeded(v);
    if (!m_randomRunOpen.load(std::memory_order_relaxed)) {
        m_stateBrowser->init(&editPhrase());
        m_stateBrowser->addNewState(&editPhrase());
        m_randomRunOpen.store(true, std::memory_order_relaxed);
    }
    randomizeCurrentVariation();
    addUndoStep(v);
    touch(v);
    m_stateBrowser->addNewState(&editPhrase());
    recalcGuiDisplay();
}

void SliceSequencer::browse(bool forward)
{
    SlicePhrase state;
    const bool got = forward ? m_stateBrowser->browseForward(&state) : m_stateBrowser->browseBack(&state);
    if (!got)
        return;
    state.numEvents = std::clamp(static_cast<int>(state.numEvents), 0, kMaxEvents);
    editPhrase() = state;
    editTail();
}

void SliceSequencer::randomizeCurrentVariation()
{
    const float d = std::clamp(getParameter(kRandParamDepth), 0.0f, 1.0f);
    const float d2 = d * d;
    if (on(getParameter(kRandParamReorder)) && d > 0.0f) {
        const int c = m_randomCycle;
        if (!m_stateBrowser->getInitialState(&m_runInitial))
            m_runInitial = editPhrase();
        if (c % 3 != 0)
            editPhrase() = m_runInitial;
        if (c == 3 || c == 5 || c == 7 || c == 9)
            shiftStep(d2);
        if (c == 1 || c == 2 || c == 6 || c == 7 || c == 9) {
            if (c == 1 || c == 2 || c == 6)
                resortSomeSlices();
            sliceRepeatStep(d2);
        }
        if (c != 3 && c != 7)
            sliceChoiceStep(d2);
        m_randomCycle = (c + 1) % 10;
    }
    randomiseAttributes(d);
}

// Moves the events of a window in the first half of every bar later, and
// those of a window in the second half earlier, by the same whole number of
// half beats.
void SliceSequencer::shiftStep(float d2)
{
    SlicePhrase& v = editPhrase();
    // Whole bars of the loop, at most those of the longest loop a variation holds.
    const float loopBars = std::trunc((m_runInitial.loopEnd + 0.1f) / 4.0f);
    const int bars = loopBars >= 1.0f ? static_cast<int>(std::min(loopBars, kMaxShiftBars)) : 0;
    if (m_runInitial.numEvents < 1 || bars < 1)
        return; // nothing to shift, or not one whole bar: the step could not end
    for (int attempt = 0; attempt < kMaxShiftTries; ++attempt) {
        v = m_runInitial;
        const int passes = static_cast<int>(std::trunc(m_editRandom.unipolarRandom() * (2.5f * d2 + 0.5f))) + 1;
        float shift = 0.0f;
        for (int pass = 0; pass < passes; ++pass) {
            const float width = 2.0f * m_editRandom.unipolarRandom();
            const float a = m_editRandom.unipolarRandom() * (2.0f - width);
            const float e = m_editRandom.unipolarRandom() * (2.0f - width);
            for (int bar = 0; bar < bars; ++bar) {
                const float o = 4.0f * static_cast<float>(bar) + a;
                const float h = 4.0f * static_cast<float>(bar) + 2.0f + e;
                const float distance = h - o;
                shift = distance - std::fmod(distance, 0.5f);
                for (int i = 0; i < v.numEvents; ++i) {
                    float& p = v.events[static_cast<std::size_t>(i)].position;
                    if (p >= o && p <= o + width)
                        p += shift;
                    else if (p >= h && p <= h + width)
                        p -= shift;
                }
                (void)reorderVariation(-1);
            }
            resortSomeSlices();
        }
        if (shift >= 0.6f && !newVariationTooWeired())
            return;
    }
}

void SliceSequencer::sliceRepeatStep(float d2)
{
    SlicePhrase& v = editPhrase();
    const int n = v.numEvents;
    if (n < 2)
        return;
    const float t1 = 0.99f - 0.4f * d2;
    const float t2 = 0.99f - 0.15f * d2;
    for (int j = 1; j < n; ++j) {
        const float u = m_editRandom.unipolarRandom();
        if (u <= t1)
            continue;
        const std::int32_t before = v.events[static_cast<std::size_t>(j - 1)].slice;
        v.events[static_cast<std::size_t>(j)].slice = before;
        if (u > t2 && j < n - 1)
            v.events[static_cast<std::size_t>(j + 1)].slice = before;
    }
}

void SliceSequencer::sliceChoiceStep(float d2)
{
    SlicePhrase& v = editPhrase();
    const int n = v.numEvents;
    if (n <= 0)
        return;
    const float threshold = 0.95f - 0.3f * d2;
    for (int j = 0; j < n; ++j) {
        const float u = m_editRandom.unipolarRandom();
        if (u <= threshold)
            continue;
        const int h = std::clamp(
            static_cast<int>(std::trunc((static_cast<float>(n) - 0.1f) * m_editRandom.unipolarRandom())), 0, n - 1);
        v.events[static_cast<std::size_t>(j)].slice = h;
        const bool lateInBar = std::fmod(v.events[static_cast<std::size_t>(j)].position, 4.0f) > 3.3f;
        if (u > (lateInBar ? 0.92f : 0.85f))
            makeCurrentVariationNicer(h, j);
    }
}

void SliceSequencer::randomiseAttributes(float d)
{
    const bool level = on(getParameter(kRandParamLev));
    const bool pitch = on(getParameter(kRandParamPit));
    const bool filter = on(getParameter(kRandParamFil));
    const bool decay = on(getParameter(kRandParamDec));
    const bool pan = on(getParameter(kRandParamPan));
    const bool reverse = on(getParameter(kRandParamRev));
    SlicePhrase& v = editPhrase();
    const auto unipolar = [&](float& x) { x = pull(x, m_editRandom.bipolarRandom(), d); };
    const auto bipolar = [&](float& value) {
        const float x = pull((value + 1.0f) * 0.5f, m_editRandom.bipolarRandom(), d);
        value = (x - 0.5f) * 2.0f;
    };
    for (int i = 0; i < v.numEvents; ++i) {
        SliceEvent& e = v.events[static_cast<std::size_t>(i)];
        if (level)
            unipolar(e.level);
        if (pitch)
            bipolar(e.pitch);
        if (filter)
            unipolar(e.filter);
        if (decay)
            unipolar(e.decay);
        if (pan)
            bipolar(e.pan);
        if (reverse) {
            const float b = m_editRandom.bipolarRandom();
            const bool reversed = b > 1.0f - d;
            if (reversed)
                e.flags |= 4u;
            else
                e.flags &= ~(4u | 0xFFFF0000u);
            if (b > -0.6f)
                makeCurrentVariationNicerForReverse(i, reversed);
        }
    }
}

void SliceSequencer::resortSomeSlices()
{
    SlicePhrase& v = editPhrase();
    for (int i = 0; i < v.numEvents; ++i) {
        if (m_editRandom.unipolarRandom() > 0.2f)
            v.events[static_cast<std::size_t>(i)].slice = i;
    }
}

namespace
{

// The events at the same place in the bar as `event` (itself included).
template <typename Visit> void forSamePlaceInBar(SliceSequencer::SlicePhrase& v, int event, Visit&& visit)
{
    float t = v.events[static_cast<std::size_t>(event)].position - 0.05f;
    if (t >= 0.0f)
        t = std::fmod(t, 4.0f);
    for (int k = 0; k < v.numEvents; ++k) {
        SliceSequencer::SliceEvent& e = v.events[static_cast<std::size_t>(k)];
        const float place = std::fmod(e.position, 4.0f);
        if (place > t && place < t + 0.1f)
            visit(e);
    }
}

} // namespace

void SliceSequencer::makeCurrentVariationNicer(int slice, int event)
{
    forSamePlaceInBar(editPhrase(), event, [slice](SliceEvent& e) { e.slice = slice; });
}

void SliceSequencer::makeCurrentVariationNicerForReverse(int event, bool reversed)
{
    forSamePlaceInBar(editPhrase(), event, [reversed](SliceEvent& e) {
        if (reversed)
            e.flags |= 4u;
        else
            e.flags &= ~(4u | 0xFFFF0000u);
    });
}

// A shift result too far from the run's initial state: its smallest gap or
// its room before the next bar line shrank too much, or its first event
// wandered more than a beat from a late first event.
bool SliceSequencer::newVariationTooWeired() const
{
    const SlicePhrase& v = m_variations[clampVariation(m_editVariation.load())];
    const SlicePhrase& initial = m_runInitial;
    const int n = std::min(v.numEvents, initial.numEvents);
    if (n < 1)
        return false;
    const auto smallestGap = [n](const SlicePhrase& p) {
        float gap = 10000.0f;
        for (int i = 1; i < n; ++i)
            gap = std::min(gap,
                p.events[static_cast<std::size_t>(i)].position - p.events[static_cast<std::size_t>(i - 1)].position);
        return gap;
    };
    const auto room = [n](const SlicePhrase& p) {
        return std::fmod(16.0f - p.events[static_cast<std::size_t>(n - 1)].position, 4.0f);
    };
    const float oldRoom = std::min(room(initial), smallestGap(initial));
    const float newRoom = std::min(room(v), smallestGap(v));
    if (0.7f * oldRoom > newRoom)
        return true;
    const float firstOld = initial.events[0].position;
    return firstOld > 1.0f && std::fabs(firstOld - v.events[0].position) > 1.0f;
}
