#include "trackdata/analysis/tempoestimation.h"

#include <algorithm>
#include <array>
#include <cmath>

float foldIntoRange(float bpm, const Range<float>& range)
{
    while (bpm < range.min)
        bpm *= 2.0f;
    while (bpm >= range.max)
        bpm /= 2.0f;
    return bpm;
}

namespace TempoEstimation
{

namespace
{

constexpr int kOctaveBins = 4000;

// Event tempi that cannot be folded (not finite, not above 0) are left out.
bool foldable(float bpm)
{
    return bpm > 0.0f && bpm <= 3.4e38f;
}

} // namespace

namespace ByRmsEvents
{

float meanAroundPeakOfHistogram(const RmsEventCollection& events, const Range<float>& range)
{
    std::array<float, kOctaveBins> bins {};
    const float span = range.max - range.min;
    for (const RmsEvent& e : events) {
        if (!(e.bpm <= 3.0f * range.max) || !foldable(e.bpm))
            continue;
        const float v = foldIntoRange(e.bpm, range);
        int bin = static_cast<int>((v - range.min) / span * kOctaveBins);
        bin = bin < 0 ? 0 : (bin >= kOctaveBins ? kOctaveBins - 1 : bin);
        bins[bin] += 1.0f;
    }
    int peak = 0;
    for (int i = 1; i < kOctaveBins; ++i)
        if (bins[i] > bins[peak])
            peak = i;
    const int w = static_cast<int>(8000.0f / span + 0.5f);
    float sum = 0.0f;
    float weight = 0.0f;
    for (int i = peak - w; i < peak + w; ++i) {
        int wrapped = i < 0 ? i + kOctaveBins : (i > kOctaveBins - 1 ? i - kOctaveBins : i);
        // Ranges narrower than 2 BPM would wrap more than once.
        wrapped = ((wrapped % kOctaveBins) + kOctaveBins) % kOctaveBins;
        const float value = static_cast<float>(i) / kOctaveBins * span + range.min;
        sum += value * bins[wrapped];
        weight += bins[wrapped];
    }
    return sum / (weight + 1e-32f);
}

float meanAroundOverRmsEvents(float x, const RmsEventCollection& events, const Range<float>& range)
{
    float sum = 0.0f;
    float weight = 0.0f;
    for (const RmsEvent& e : events) {
        if (!foldable(e.bpm))
            continue;
        const float v = foldIntoRange(e.bpm, range);
        if (std::abs(v - x) < 1.0f) {
            sum += v * e.rms;
            weight += e.rms;
        }
    }
    return weight > 0.0f ? sum / weight : (range.min + range.max) / 2.0f;
}

float estimate(const RmsEventCollection& events, const Range<float>& range)
{
    return meanAroundOverRmsEvents(meanAroundPeakOfHistogram(events, range), events, range);
}

} // namespace ByRmsEvents

namespace ByHits
{

namespace
{
// Phases of a beat the hits are gathered in (linearly between the two
// nearest) before the triangle is laid over them.
constexpr int kPhases = 256;
constexpr int kTrials = 50;
// The coarse trials reach this far either side of the reading they start
// from (BPM).
constexpr float kCoarseReach = 2.0f;
// A coarse peak this near the trials' edge may lie on the flank of the
// hits' own tempo beyond it: the pulse's lags are coarse at slow tempi,
// where 2 BPM is under 3 %. The trials are taken once more around that
// peak, once, and kept where their best line gathers clearly more (a flat
// score over a rubato recording rises by well under 1 % there).
constexpr float kEdge = 0.4f;
constexpr float kClearlyAbove = 1.1f;
} // namespace

Line bestLine(const RmsEventCollection& hits, float sampleRate, float bpm, double reach)
{
    const double beat = 60.0 * static_cast<double>(sampleRate) / static_cast<double>(bpm);
    if (!(beat > 0.0) || !std::isfinite(beat))
        return {};
    std::array<double, kPhases> phases {};
    for (const RmsEvent& e : hits) {
        const auto w = static_cast<double>(e.rms);
        if (!(w > 0.0) || !std::isfinite(w))
            continue;
        const double beats = static_cast<double>(e.location) / beat;
        const double x = (beats - std::floor(beats)) * kPhases;
        const double below = std::floor(x);
        const double f = x - below;
        const auto i = static_cast<std::size_t>(below) % kPhases;
        phases[i] += w * (1.0 - f);
        phases[(i + 1) % kPhases] += w * f;
    }
    const int width = std::max(1, static_cast<int>(std::lround(reach * kPhases)));
    Line best;
    for (int j = 0; j < kPhases; ++j) {
        double sum = 0.0;
        for (int d = -width; d <= width; ++d)
            sum += phases[static_cast<std::size_t>((j + d + kPhases) % kPhases)]
                * (1.0 - std::abs(static_cast<double>(d)) / static_cast<double>(width + 1));
        if (sum > best.score)
            best = { sum, static_cast<double>(j) / kPhases };
    }
    return best;
}

namespace
{
void scoreTrials(const RmsEventCollection& hits, float sampleRate, BpmHistogram<kTrials>& histogram, double reach)
{
    for (int i = 0; i < kTrials; ++i)
        histogram.add(i, static_cast<float>(bestLine(hits, sampleRate, histogram.binBpm(i), reach).score));
}

// The coarse trials, or those around their peak where it lies at their edge
// and those gather clearly more.
BpmHistogram<kTrials> pastTheEdge(const BpmHistogram<kTrials>& coarse, const RmsEventCollection& hits, float sampleRate)
{
    const int i = coarse.peakBin();
    const float peak = coarse.binBpm(i);
    if (!(static_cast<double>(coarse.total()) > 0.1)
        || (!(peak < coarse.min() + kEdge) && !(peak > coarse.max() - kEdge)))
        return coarse;
    BpmHistogram<kTrials> around(peak - kCoarseReach, peak + kCoarseReach);
    scoreTrials(hits, sampleRate, around, 1.0 / 16.0);
    return around.bin(around.peakBin()) > kClearlyAbove * coarse.bin(i) ? around : coarse;
}
} // namespace

float estimate(const RmsEventCollection& hits, float sampleRate, float x)
{
    BpmHistogram<kTrials> first(x - kCoarseReach, x + kCoarseReach);
    scoreTrials(hits, sampleRate, first, 1.0 / 16.0);
    const BpmHistogram<kTrials> coarse = pastTheEdge(first, hits, sampleRate);
    if (static_cast<double>(coarse.total()) > 0.1)
        x = coarse.meanAroundPeak(0.8f);
    BpmHistogram<kTrials> fine(x - 0.2f, x + 0.2f);
    scoreTrials(hits, sampleRate, fine, 1.0 / 64.0);
    if (static_cast<double>(fine.total()) > 0.1)
        x = fine.meanAroundPeak(0.08f);
    return x;
}

} // namespace ByHits

float estimate(const RmsEventCollection& events, float sampleRate, const Range<float>& range)
{
    const float a = ByRmsEvents::meanAroundPeakOfHistogram(events, range);
    const float x = ByRmsEvents::meanAroundOverRmsEvents(a, events, range);
    return ByHits::estimate(events, sampleRate, x);
}

} // namespace TempoEstimation
