// The poly step sequencer's variations: the randomise command gives each lane
// a new rhythm by blending it with rhythm templates of similar density and
// metre, keeps lanes that were layers of each other together and moves the
// notes' attributes within their ranges; the browser steps back and forth
// through the results and back to the pattern they started from. Everything
// here runs on the editor side under the edit mutex, drawing from the editor's
// own generator; playback takes the result over at the next block.
#include "soundengine/dsp/oscillators.h"
#include "soundengine/parts/sequencers/polystepsequencer.h"

#include <cmath>

namespace
{

using Seq = PolyStepSequencer;

// A variation retries a lane that lost its notes at most this often, keeping the last result.
constexpr int kMaxVariationAttempts = 32;
constexpr int kVelocity50 = 100; // a template entry of step + 100 is a note at velocity 50
constexpr int kEnd = -1;

// Notes of one bar (32 straight or 24 triplet steps) of each template.
constexpr int kStraightNotes[24][17] = {
    { 4, 12, 20, 28, kEnd },
    { 0, 4, 8, 12, 16, 20, 24, 28, kEnd },
    { 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, kEnd },
    { 100, 2, 104, 6, 108, 10, 112, 14, 116, 18, 120, 22, 124, 26, 128, 30, kEnd },
    { 4, 10, 16, 22, 28, 130, kEnd },
    { 2, 6, 10, 14, 18, 22, 26, 30, kEnd },
    { 0, 6, 8, 14, 16, 22, 24, 30, kEnd },
    { 6, 12, 14, 22, 28, 30, kEnd },
    { 0, 8, 16, 24, kEnd },
    { 0, 16, kEnd },
    { 0, 14, 20, 22, kEnd },
    { 0, 12, 20, kEnd },
    { 0, 6, 14, 20, kEnd },
    { 0, 6, 12, 16, 22, 28, kEnd },
    { 0, 2, 4, 6, 16, 18, 20, 22, kEnd },
    { 0, 102, 110, 16, 126, kEnd },
    { 8, 24, kEnd },
    { 8, 118, 24, kEnd },
    { 8, 20, kEnd },
    { 8, 28, kEnd },
    { 8, 12, 20, 24, kEnd },
    { 6, 12, 22, 28, kEnd },
    { 106, 8, 116, 18, 126, 28, kEnd },
    { 8, 10, 24, 26, kEnd },
};
constexpr int kTripletNotes[24][13] = {
    { 4, 10, 16, 22, kEnd },
    { 0, 4, 6, 10, 12, 16, 18, 22, kEnd },
    { 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, kEnd },
    { 100, 2, 104, 106, 8, 110, 112, 14, 116, 118, 20, 122, kEnd },
    { 4, 8, 12, 22, kEnd },
    { 2, 8, 14, 20, kEnd },
    { 0, 6, 12, 18, kEnd },
    { 10, 22, kEnd },
    { 0, 6, 12, 18, kEnd },
    { 0, 12, kEnd },
    { 0, 16, kEnd },
    { 0, 10, 16, kEnd },
    { 0, 16, kEnd },
    { 0, 10, 12, 22, kEnd },
    { 0, 2, 4, 12, 14, 16, kEnd },
    { 0, 102, 108, 12, 120, kEnd },
    { 6, 18, kEnd },
    { 6, 114, 18, kEnd },
    { 6, 16, kEnd },
    { 6, 22, kEnd },
    { 6, 10, 16, 18, kEnd },
    { 10, 22, kEnd },
    { 6, 112, 14, 120, 22, kEnd },
    { 6, 8, 18, 20, kEnd },
};

struct TemplateLibrary {
    std::array<std::array<Seq::DrumPattLane, 24>, 2> lanes {};
    std::array<std::array<Seq::LaneProperties, 24>, 2> properties {};
};

template <std::size_t N> Seq::DrumPattLane makeTemplate(const int (&notes)[N], bool triplet) noexcept
{
    Seq::DrumPattLane lane;
    lane.stepLength = triplet ? Seq::kTripletStep : Seq::kStraightStep;
    lane.stepCount = triplet ? 48 : 64;
    lane.loopStart = 0;
    lane.loopEnd = lane.stepCount;
    lane.active = 1;
    lane.subStepsUsed = -1;
    Seq::DrumPattStep empty;
    empty.velocity = 100;
    lane.steps.fill(empty);
    const int bar = triplet ? 24 : 32;
    const int covered = triplet ? 96 : Seq::kSteps;
    for (std::size_t k = 0; k < N && notes[k] != kEnd; ++k) {
        const bool soft = notes[k] >= kVelocity50;
        const int step = soft ? notes[k] - kVelocity50 : notes[k];
        for (int at = step; at < covered; at += bar) {
            Seq::DrumPattStep& s = lane.steps[static_cast<std::size_t>(at)];
            s.flags = 1;
            s.velocity = soft ? 50 : 100;
        }
    }
    return lane;
}

// Built once, on first use; never changes.
const TemplateLibrary& templateLibrary() noexcept
{
    static const TemplateLibrary library = [] {
        TemplateLibrary t;
        for (std::size_t i = 0; i < 24; ++i) {
            t.lanes[0][i] = makeTemplate(kStraightNotes[i], false);
            t.lanes[1][i] = makeTemplate(kTripletNotes[i], true);
            for (std::size_t k = 0; k < 2; ++k)
                Seq::calcLaneProperties(t.lanes[k][i], t.properties[k][i]);
        }
        return t;
    }();
    return library;
}

// A lane's loop range, kept within its 128 steps.
std::pair<int, int> loopRange(const Seq::DrumPattLane& lane) noexcept
{
    const int start = std::clamp(static_cast<int>(lane.loopStart), 0, Seq::kSteps);
    return { start, std::clamp(static_cast<int>(lane.loopEnd), start, Seq::kSteps) };
}

Seq::DrumPattStep& stepAt(Seq::DrumPattLane& lane, int i) noexcept
{
    return lane.steps[static_cast<std::size_t>(i)];
}

const Seq::DrumPattStep& stepAt(const Seq::DrumPattLane& lane, int i) noexcept
{
    return lane.steps[static_cast<std::size_t>(i)];
}

// A move of |r| × depth of the way from v (0..1) to its upper (r >= 0) or lower limit.
float jitter(float v, float r, float depth) noexcept
{
    return r >= 0.0f ? v + r * depth * (1.0f - v) : v + r * depth * v;
}

// A velocity scaled by `factor`, truncated, then held within 1..127.
std::int32_t scaledVelocity(std::int32_t velocity, float factor) noexcept
{
    const float v = static_cast<float>(velocity) * factor;
    if (!(v < 128.0f))
        return 127;
    return v >= 1.0f ? static_cast<std::int32_t>(std::trunc(v)) : 1;
}

// A blended velocity above 1, truncated; a stored velocity far outside 0..127 (a
// damaged pattern) is held at 127 rather than overflowing.
std::int32_t blendedVelocity(float v) noexcept
{
    return v < 2147483520.0f ? static_cast<std::int32_t>(std::trunc(v)) : 127;
}

} // namespace

// --- the commands -------------------------------------------------------------------------------------

void PolyStepSequencer::randomizeCommand()
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const int e = editPattern();
    DrumPatt& edit = m_patterns[clampPattern(e)];
    if (!m_variationBaseSet.load(std::memory_order_relaxed)
        || m_variationPattern != static_cast<int>(clampPattern(e))) {
        // The pattern as the user left it: the base of every variation until the next edit.
        m_stateBrowser.init(&edit);
        m_stateBrowser.addNewState(&edit);
        m_variationBaseSet.store(true, std::memory_order_relaxed);
        m_variationPattern = static_cast<int>(clampPattern(e));
    }
    if (!m_variationScratch)
        m_variationScratch = std::make_unique<std::array<DrumPatt, 2>>();
    DrumPatt& before = (*m_variationScratch)[0];
    DrumPatt& base = (*m_variationScratch)[1];
    before = edit;
    if (!m_stateBrowser.getInitialState(&base))
        base = edit;
    addInitUndoStepIfNeeded(e);
    randomize();
    linkLayeredLanes(edit, base);
    if (m_selectionCount > 0 && anyStepSelected())
        revertUnselectedEvents(edit, before);
    // The lanes' loops, activity and importance follow before the state is
    // recorded, so the undo state is the pattern shown (as an edit command
    // records it). The tag stays: repeated randomises are one undo step.
    refreshAfterVariation(e);
    addUndoStep(e);
    m_stateBrowser.addNewState(&edit);
    recalcGuiDisplay();
}

void PolyStepSequencer::browseCommand(bool forward)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const int e = editPattern();
    DrumPatt& edit = m_patterns[clampPattern(e)];
    // Beyond either end nothing changes, nor on a pattern other than the one the
    // variations were made of (its states would overwrite it); the refresh runs all the same.
    if (m_variationPattern == static_cast<int>(clampPattern(e)))
        (void)(forward ? m_stateBrowser.browseForward(&edit) : m_stateBrowser.browseBack(&edit));
    refreshAfterVariation(e);
    recalcGuiDisplay();
}

int PolyStepSequencer::browseDirections() const noexcept
{
    if (m_variationPattern != static_cast<int>(clampPattern(editPattern())))
        return 0;
    return (m_stateBrowser.getBrowseDirections(false) > 0 ? 1 : 0)
        | (m_stateBrowser.getBrowseDirections(true) > 0 ? 2 : 0);
}

void PolyStepSequencer::refreshAfterVariation(int pattern)
{
    touch(pattern);
    loopRecalculation(pattern);
    checkLaneActivity(0, kLanes, -1);
    calcLaneAveStepImportance(pattern, -1);
    requestResyncFromEditor();
}

// --- the variation --------------------------------------------------------------------------------------

void PolyStepSequencer::randomize()
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    DrumPatt& edit = m_patterns[clampPattern(editPattern())];
    const auto on = [this](long parameter) {
        return m_variationSwitches[static_cast<std::size_t>(parameter - kRandParamReorder)];
    };
    if (on(kRandParamReorder)) {
        // Nine variations in ten start from the base, one builds on the current pattern.
        if (variationUnipolar() > 0.1f)
            (void)m_stateBrowser.getInitialState(&edit);
        createVariation();
    }
    const float depth = m_variationDepth;
    if (!(depth > 0.0f))
        return; // no depth, no jitter
    const bool velocity = on(kRandParamReorder + 1);
    const bool timing = on(kRandParamReorder + 2);
    const bool tuning = on(kRandParamReorder + 3);
    const bool filter = on(kRandParamReorder + 4);
    const bool decay = on(kRandParamReorder + 5);
    const bool pan = on(kRandParamReorder + 6);
    const auto bipolarValue
        = [&](float& value) { value = (jitter((value + 1.0f) * 0.5f, variationBipolar(), depth) - 0.5f) * 2.0f; };
    for (DrumPattLane& lane : edit.lanes) {
        if (!lane.active)
            continue;
        for (DrumPattStep& s : lane.steps) {
            if (!s.hasNote())
                continue;
            if (velocity) {
                const float r = variationBipolar();
                const float v = static_cast<float>(s.velocity);
                const float moved = r >= 0.0f ? v + r * depth * (127.0f - v) : v + r * depth * v;
                // At least 1; only a damaged velocity above 127 could move past the top.
                s.velocity = moved >= 1.0f ? static_cast<std::int32_t>(std::trunc(std::min(moved, 127.0f))) : 1;
            }
            if (timing)
                s.timing = jitter(s.timing + 0.5f, variationBipolar(), depth) - 0.5f;
            if (tuning)
                bipolarValue(s.tuning);
            if (filter)
                s.filter = jitter(s.filter, variationBipolar(), depth);
            if (decay)
                s.decay = jitter(s.decay, variationBipolar(), depth);
            if (pan)
                bipolarValue(s.pan);
        }
    }
}

void PolyStepSequencer::createVariation()
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    DrumPatt& edit = m_patterns[clampPattern(editPattern())];
    const float v = m_variationStrength;
    const float s1 = 0.9f * v + 0.1f;
    const float s2 = 0.6f * v + 0.4f;
    const float s3 = 0.8f * v + 0.2f;
    const float floor = 0.7f * v + 0.1f;
    const auto weight = [&] { return variationUnipolar() * (1.0f - floor) + floor; };
    const bool level = m_variationSwitches[static_cast<std::size_t>(1)];
    for (DrumPattLane& lane : edit.lanes) {
        if (!lane.active || lane.loopStart >= lane.loopEnd)
            continue;
        const int n = countLaneEvents(lane);
        if (n == 0)
            continue;
        const float meanBefore = getAverageVelo(lane);
        const int minimum = n >= 2 ? 2 : 0;
        // A retry starts from the previous attempt; the last attempt is kept.
        for (int attempt = 0; attempt < kMaxVariationAttempts; ++attempt) {
            smartRandomizeEventFlags(lane);
            LaneProperties props;
            calcLaneProperties(lane, props);
            const bool triplet = lane.stepLength != kStraightStep;
            const DrumPattLane l1 = getRandomSimilarLane(props, s1, triplet);
            const DrumPattLane l2 = getRandomSimilarLane(props, s2, triplet);
            const DrumPattLane l3 = getRandomSimilarLane(props, s3, triplet);
            DrumPattLane w1 = lane;
            addLane(w1, l1, weight());
            DrumPattLane w2 = lane;
            addLane(w2, l2, weight());
            if (level)
                modulateLane(w1, w2, variationUnipolar());
            addLane(w1, l3, weight());
            lane = w1;
            if (countLaneEvents(lane) >= minimum)
                break;
        }
        // The lane's loop keeps its mean velocity.
        changeAverageVelo(meanBefore / getAverageVelo(lane), lane);
    }
}

PolyStepSequencer::DrumPattLane PolyStepSequencer::getRandomSimilarLane(
    const LaneProperties& props, float similarity, bool triplet)
{
    const TemplateLibrary& library = templateLibrary();
    const std::size_t kind = triplet ? 1 : 0;
    std::array<float, 24> distance {};
    std::array<int, 24> index {};
    for (std::size_t i = 0; i < 24; ++i) {
        const LaneProperties& t = library.properties[kind][i];
        const float a = props.density - t.density;
        const float b = props.metricWeight - t.metricWeight;
        const float c = props.spare - t.spare;
        const float d = props.startAccent - t.startAccent;
        distance[i] = a * a + b * b + c * c + d * d;
        index[i] = static_cast<int>(i);
    }
    for (std::size_t p = 0; p + 1 < 24; ++p) {
        for (std::size_t q = p + 1; q < 24; ++q) {
            if (distance[p] > distance[q]) {
                std::swap(distance[p], distance[q]);
                std::swap(index[p], index[q]);
            }
        }
    }
    const float g = variationGaussian(0.3f);
    const float at = similarity * 24.0f * g;
    const int position = std::isfinite(at) ? static_cast<int>(std::trunc(std::clamp(at, 0.0f, 23.0f))) : 0;
    return library.lanes[kind][static_cast<std::size_t>(index[static_cast<std::size_t>(position)])];
}

void PolyStepSequencer::addLane(DrumPattLane& dst, const DrumPattLane& src, float weight) const noexcept
{
    const bool level = m_variationSwitches[static_cast<std::size_t>(1)];
    const auto [start, end] = loopRange(dst);
    for (int k = start; k < end; ++k) {
        DrumPattStep& d = stepAt(dst, k);
        const DrumPattStep& s = stepAt(src, k);
        if (level) {
            const float v = static_cast<float>(s.hasNote() ? s.velocity : 0) * weight
                + static_cast<float>(d.hasNote() ? d.velocity : 0) * (1.0f - weight);
            if (v > 1.0f) {
                d.flags |= 1u;
                d.velocity = blendedVelocity(v);
            } else {
                d.flags = 0;
                d.velocity = 100;
            }
        } else if (s.hasNote() || d.hasNote()) {
            // The notes of both lanes; the destination's velocity where both have one.
            const std::int32_t x = d.hasNote() ? d.velocity : s.velocity;
            if (x >= 2) {
                d.flags |= 1u;
                d.velocity = x;
            } else {
                d.flags = 0;
                d.velocity = 100;
            }
        } else {
            d.flags = 0;
            d.velocity = 100;
        }
    }
}

void PolyStepSequencer::modulateLane(DrumPattLane& dst, const DrumPattLane& src, float weight) const noexcept
{
    // Without a note in the source there is nothing to follow: the destination stays.
    if (std::none_of(src.steps.begin(), src.steps.end(), [](const DrumPattStep& s) { return s.hasNote(); }))
        return;
    const auto [srcStart, srcEnd] = loopRange(src);
    int a = 5;
    if (srcStart < srcEnd) {
        const int gaps = 32 - countLaneEvents(src);
        a = gaps < 2 ? 1 : (gaps <= 6 ? gaps : gaps / 6);
    }
    const auto [start, end] = loopRange(dst);
    for (int i = start; i < end; ++i) {
        DrumPattStep& d = stepAt(dst, i);
        if (!d.hasNote())
            continue;
        int k = 0;
        int found = -1;
        for (; k < kSteps && found < 0; ++k) {
            if (i + k < kSteps && stepAt(src, i + k).hasNote())
                found = i + k;
            else if (i - k >= 0 && stepAt(src, i - k).hasNote())
                found = i - k;
        }
        const int distance = k - 1;
        const std::int32_t vs = stepAt(src, found).velocity / (distance / a + 1);
        const float v = static_cast<float>(vs) * weight + static_cast<float>(d.velocity) * (1.0f - weight);
        if (v > 1.0f) {
            d.velocity = blendedVelocity(v);
        } else {
            d.flags = 0;
            d.velocity = 100;
        }
    }
}

void PolyStepSequencer::smartRandomizeEventFlags(DrumPattLane& lane)
{
    const auto [start, end] = loopRange(lane);
    for (int i = start; i < end; ++i) {
        DrumPattStep& s = stepAt(lane, i);
        if (!s.hasNote())
            s.flags = 0;
        else if (s.flags & 2u)
            s.flags = variationUnipolar() > 0.5f ? 3u : 1u;
        else if (s.flags & 4u)
            s.flags = variationUnipolar() > 0.5f ? 5u : 1u;
        else
            s.flags = 1u;
    }
}

bool PolyStepSequencer::isLayerLane(const DrumPattLane& a, const DrumPattLane& b) noexcept
{
    const auto [start, end] = loopRange(a);
    for (int i = start; i < end; ++i) {
        if (stepAt(a, i).hasNote() != stepAt(b, i).hasNote())
            return false;
    }
    return true;
}

void PolyStepSequencer::linkLayeredLanes(DrumPatt& pattern, const DrumPatt& base) noexcept
{
    std::array<bool, kLanes> linked {};
    for (std::size_t a = 0; a + 1 < kLanes; ++a) {
        const DrumPattLane& baseA = base.lanes[a];
        // A lane without a note in its loop proves no layering: the lanes
        // after it keep their own content (and their own step lengths).
        if (countLaneEvents(baseA) == 0)
            continue;
        for (std::size_t i = a + 1; i < kLanes; ++i) {
            if (linked[i] || !isLayerLane(baseA, base.lanes[i]))
                continue;
            const float f = getAverageVelo(baseA);
            const float d = getAverageVelo(base.lanes[i]);
            const float ratio = f > 0.0f ? d / f : 1.0f;
            linked[i] = true;
            pattern.lanes[i] = pattern.lanes[a];
            for (DrumPattStep& s : pattern.lanes[i].steps) {
                if (s.hasNote()) {
                    // Capped at 127; no lower bound but the int's own (for a damaged velocity).
                    const float v = std::max(static_cast<float>(s.velocity) * ratio, -2147483520.0f);
                    s.velocity = v < 127.0f ? static_cast<std::int32_t>(std::trunc(v)) : 127;
                }
            }
        }
    }
}

// --- complexity thinning ----------------------------------------------------------------------------------

void PolyStepSequencer::fixCurComplexity() noexcept
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const int e = editPattern();
    DrumPatt& edit = m_patterns[clampPattern(e)];
    const float amount = simplify();
    for (std::size_t l = 0; l < kLanes; ++l) {
        DrumPattLane& lane = edit.lanes[l];
        for (int j = 0; j < kSteps; ++j) {
            DrumPattStep& s = stepAt(lane, j);
            if (edit.aveImportance[l] * amount > stepImportance(j, s.velocity, lane.stepLength))
                s = defaultStep();
        }
    }
    touch(e);
}

void PolyStepSequencer::thinOutLane(DrumPattLane& lane, float amount, int laneIndex) noexcept
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const int e = editPattern();
    const DrumPatt& edit = m_patterns[clampPattern(e)];
    const float bars = std::trunc(edit.length * 0.25f);
    const float limit = std::isfinite(bars) ? bars * 3.0f : 0.0f; // three notes a bar
    if (static_cast<float>(countLaneEvents(lane)) <= limit)
        return;
    const int l = std::clamp(laneIndex, 0, kLanes - 1);
    calcLaneAveStepImportance(e, l);
    const float threshold = edit.aveImportance[static_cast<std::size_t>(l)] * amount;
    const auto [start, end] = loopRange(lane);
    for (int i = start; i < end; ++i) {
        DrumPattStep& s = stepAt(lane, i);
        if (s.hasNote() && stepImportance(i, s.velocity, lane.stepLength) < threshold) {
            s.flags = 0;
            s.velocity = 0;
        }
    }
    touch(e);
}

// --- lane utilities -----------------------------------------------------------------------------------------

float PolyStepSequencer::getAverageVelo(const DrumPattLane& lane) noexcept
{
    const auto [start, end] = loopRange(lane);
    double sum = 0.0;
    int n = 0;
    for (int i = start; i < end; ++i) {
        if (stepAt(lane, i).hasNote()) {
            sum += stepAt(lane, i).velocity;
            ++n;
        }
    }
    return n > 0 ? static_cast<float>(sum / n) : 100.0f;
}

int PolyStepSequencer::countLaneEvents(const DrumPattLane& lane) noexcept
{
    const auto [start, end] = loopRange(lane);
    int n = 0;
    for (int i = start; i < end; ++i)
        n += stepAt(lane, i).hasNote() ? 1 : 0;
    return n;
}

void PolyStepSequencer::changeAverageVelo(float factor, DrumPattLane& lane) noexcept
{
    if (!std::isfinite(factor))
        return;
    for (DrumPattStep& s : lane.steps) {
        if (s.hasNote())
            s.velocity = scaledVelocity(s.velocity, factor);
    }
}

void PolyStepSequencer::increaseLaneDynamics(DrumPattLane& lane, float factor) noexcept
{
    std::int64_t sum = 0;
    std::int64_t n = 0;
    for (const DrumPattStep& s : lane.steps) {
        if (s.hasNote()) {
            sum += s.velocity;
            ++n;
        }
    }
    // Without a note there is no mean to spread around: the lane stays.
    if (n == 0 || !std::isfinite(factor))
        return;
    const auto m = static_cast<std::int32_t>(sum / n);
    for (DrumPattStep& s : lane.steps) {
        if (!s.hasNote())
            continue;
        const double spread = std::trunc((static_cast<double>(s.velocity) - m) * factor);
        s.velocity = static_cast<std::int32_t>(std::clamp(m + spread, 1.0, 127.0));
    }
}

void PolyStepSequencer::nicerLaneDynamic(DrumPattLane& lane, float threshold, float amount)
{
    static constexpr float kStraightAccents[4] = { 100.0f, 20.0f, 80.0f, 20.0f };
    static constexpr float kTripletAccents[3] = { 100.0f, 20.0f, 80.0f };
    const bool straight = lane.straight();
    const auto [start, end] = loopRange(lane);
    for (int i = start; i < end; ++i) {
        DrumPattStep& s = stepAt(lane, i);
        if (!s.hasNote() || !(variationUnipolar() > threshold))
            continue;
        const float accent = straight ? kStraightAccents[(i % 16) % 4] : kTripletAccents[(i % 12) % 3];
        const float v = static_cast<float>(s.velocity) * (1.0f - amount) + accent * amount;
        s.velocity = std::isfinite(v) ? static_cast<std::int32_t>(std::clamp(std::trunc(v), -1e9f, 1e9f)) : 0;
    }
}

int PolyStepSequencer::getNextLane(int mode, const DrumPatt& pattern, const std::array<int, kLanes>& positions,
    const std::array<int, kLanes>& ends) noexcept
{
    if (mode >= 0)
        return -2;
    float best = 1000.0f;
    int result = -2;
    for (std::size_t l = 0; l < kLanes; ++l) {
        const DrumPattLane& lane = pattern.lanes[l];
        const int i = positions[l];
        if (!lane.active || i >= ends[l] || i < 0 || i >= kSteps)
            continue;
        const float t = (static_cast<float>(i) + stepAt(lane, i).timing) * lane.stepLength;
        if (t < best) {
            result = static_cast<int>(l);
            best = t;
        } else if (result == -2) {
            result = -1;
        }
    }
    return result;
}

// --- templates and draws -----------------------------------------------------------------------------------

const PolyStepSequencer::DrumPattLane& PolyStepSequencer::templateLane(bool triplet, int index) noexcept
{
    return templateLibrary().lanes[triplet ? 1 : 0][static_cast<std::size_t>(std::clamp(index, 0, 23))];
}

const PolyStepSequencer::LaneProperties& PolyStepSequencer::templateProperties(bool triplet, int index) noexcept
{
    return templateLibrary().properties[triplet ? 1 : 0][static_cast<std::size_t>(std::clamp(index, 0, 23))];
}

void PolyStepSequencer::injectVariationDraws(std::vector<float> draws)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    m_injectedDraws = std::move(draws);
    m_injectedNext = 0;
}

float PolyStepSequencer::variationUnipolar() noexcept
{
    if (m_injectedNext < m_injectedDraws.size())
        return m_injectedDraws[m_injectedNext++];
    return ulvoRandom::unipolar(m_random);
}

float PolyStepSequencer::variationBipolar() noexcept
{
    if (m_injectedNext < m_injectedDraws.size())
        return m_injectedDraws[m_injectedNext++];
    return ulvoRandom::bipolar(m_random);
}

float PolyStepSequencer::variationGaussian(float width) noexcept
{
    if (m_injectedNext < m_injectedDraws.size())
        return m_injectedDraws[m_injectedNext++];
    return ulvoRandom::gaussian(m_random, width);
}
