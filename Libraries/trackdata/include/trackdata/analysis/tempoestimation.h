#pragma once
// A track's tempo within one tempo octave: a histogram of the event tempi,
// their RMS-weighted mean near its peak, then two rounds of trial tempi
// scored against the hits.

#include "trackdata/analysis/beatcandidates.h"
#include "trackdata/analysis/rmsevent.h"

#include <array>
#include <cstdint>

template <typename T> struct Range {
    T min;
    T max;
};

// Folds a tempo into [min, max) by doubling and halving. The value and min
// must be finite and above 0 (callers check).
float foldIntoRange(float bpm, const Range<float>& range);

template <int N> class BpmHistogram
{
public:
    BpmHistogram(float min, float max)
        : m_min(min)
        , m_max(max)
    {
    }

    float binBpm(int i) const { return static_cast<float>(i) / N * (m_max - m_min) + m_min; }
    void add(int i, float value)
    {
        m_bins[i] += value;
        m_total += value;
    }
    float bin(int i) const { return m_bins[i]; }
    float total() const { return m_total; }
    float min() const { return m_min; }
    float max() const { return m_max; }

    // The (lowest) highest bin.
    int peakBin() const
    {
        int peak = 0;
        for (int i = 1; i < N; ++i)
            if (m_bins[i] > m_bins[peak])
                peak = i;
        return peak;
    }

    // The weighted mean of the bins within `width` BPM of the peak bin,
    // wrapping around the ends; 0 for an empty window.
    float meanAroundPeak(float width) const
    {
        const int peak = peakBin();
        const int w = static_cast<int>(width * (N / 2) / (m_max - m_min) + 0.5f);
        float sum = 0.0f;
        float weight = 0.0f;
        for (int i = peak - w; i < peak + w; ++i) {
            const float binWeight = m_bins[((i % N) + N) % N];
            sum += binBpm(i) * binWeight;
            weight += binWeight;
        }
        return sum / (weight + 1e-32f);
    }

private:
    float m_min;
    float m_max;
    std::array<float, N> m_bins {};
    float m_total = 0.0f;
};

namespace TempoEstimation
{

float estimate(const RmsEventCollection& events, float sampleRate, const Range<float>& range);

namespace ByRmsEvents
{
float meanAroundPeakOfHistogram(const RmsEventCollection& events, const Range<float>& range);
float meanAroundOverRmsEvents(float x, const RmsEventCollection& events, const Range<float>& range);
float estimate(const RmsEventCollection& events, const Range<float>& range);
} // namespace ByRmsEvents

namespace ByHits
{
// The beat line at a tempo that gathers most of the hits' weight, each hit
// counted by how near the line it lies (a triangle reaching `reach` of a
// beat either side), and where it lies (a share of a beat from position 0).
// A hit's share moves smoothly with its position and weight: a faint hit
// that one copy of a track has and another lacks moves the score by its
// weight alone, and one a window later by as little.
struct Line {
    double score = 0.0;
    double phase = 0.0;
};
Line bestLine(const RmsEventCollection& hits, float sampleRate, float bpm, double reach);
// The tempo within 2 BPM of `x` whose best line gathers most (followed once
// past those trials where their peak lies at an edge and the trials around
// it gather clearly more), then within 0.2 BPM of that (`x` where no hit
// lies on any line).
float estimate(const RmsEventCollection& hits, float sampleRate, float x);
} // namespace ByHits

} // namespace TempoEstimation
