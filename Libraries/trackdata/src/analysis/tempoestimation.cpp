#include "trackdata/analysis/tempoestimation.h"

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

namespace ByBeatCandidates
{

void buildBpmHistogram(
    const BeatCandidates& candidates, BpmHistogram<50>& histogram, std::uint64_t lastLocation, int shift)
{
    for (int i = 0; i < 50; ++i) {
        const float bpm = histogram.binBpm(i);
        std::uint64_t offset = 0;
        const float score
            = candidates.getCandidatesForBpm(bpm, shift).calculateCorrelation(lastLocation, shift, offset);
        histogram.add(i, score);
    }
}

float estimate(const BeatCandidates& candidates, float x, std::uint64_t lastLocation)
{
    BpmHistogram<50> coarse(x - 2.0f, x + 2.0f);
    buildBpmHistogram(candidates, coarse, lastLocation, 4);
    if (static_cast<double>(coarse.total()) > 0.1)
        x = coarse.meanAroundPeak(0.8f);
    BpmHistogram<50> fine(x - 0.2f, x + 0.2f);
    buildBpmHistogram(candidates, fine, lastLocation, 6);
    if (static_cast<double>(fine.total()) > 0.1)
        x = fine.meanAroundPeak(0.08f);
    return x;
}

} // namespace ByBeatCandidates

float estimate(const RmsEventCollection& events, const BeatCandidates& candidates, const Range<float>& range)
{
    const float a = ByRmsEvents::meanAroundPeakOfHistogram(events, range);
    const float x = ByRmsEvents::meanAroundOverRmsEvents(a, events, range);
    return ByBeatCandidates::estimate(candidates, x, events.lastEventLocation());
}

} // namespace TempoEstimation
