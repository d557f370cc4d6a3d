#pragma once
// The pitch period of a mono sample every 256 frames, measured offline by a
// windowed normalised autocorrelation (on data low-passed and decimated to
// about 7.2 kHz above 15 kHz), for pitch-synchronous grains. The sample
// keeps it as its 'PitA' record: the point table as it is. Runs on the
// caller's thread, never the audio thread; immutable once built.

#include "soundengine/dsp/analysis/analysisrecord.h"

#include <cstdint>
#include <vector>

// The reusable period finder: a Hann-windowed frame correlated against
// lags, its peaks refined by a parabola. `init` allocates (off the audio thread).
class PitchAnalysisCore
{
public:
    void init(int n, int maxLag);
    // w[i] = 0.5 − 0.5·cos((i + 1)·2π / (n + 1)).
    static void hanningWindow(float* w, int n) noexcept;
    // The best period in samples of `x` (n + maxLag readable samples) and
    // its correlation; maxLag (and correlation 0) when none is found or
    // minLag ≥ maxLag. maxLag is bounded by the one of init.
    float bestPitchPeriod(const float* x, int minLag, int maxLag, float* correlation) noexcept;

    int windowLength() const noexcept { return m_n; }

private:
    int m_n = 0;
    int m_maxLag = 0;
    std::vector<float> m_frame;
    std::vector<float> m_window;
    std::vector<float> m_correlation;
};

class PitchAnalysis
{
public:
    static constexpr int kFramesPerPoint = 256;
    // Point i describes frame 256·i; a set sign bit of the correlation marks
    // a jump of the period between this point and the next.
    struct Point {
        float period = 0.0f;
        float correlation = 0.0f;
    };
    static_assert(sizeof(Point) == 8, "the stored point is 8 bytes");

    // The stored size for a sample of `frames` frames: 8·(frames/256 + 2).
    static long long storedLength(int frames) noexcept
    {
        return 8LL * (static_cast<long long>(frames) / kFramesPerPoint + 2);
    }

    PitchAnalysis(const float* mono, int frames, float sampleRate);
    // Restores the stored form of a sample of `frames` frames; refused (no
    // table, ok() false, a warning logged) unless `length` is exactly
    // storedLength(frames). `swap` byte-swaps every word.
    PitchAnalysis(const char* data, int length, bool swap, int frames);

    PitchAnalysis(const PitchAnalysis&) = delete;
    PitchAnalysis& operator=(const PitchAnalysis&) = delete;

    [[nodiscard]] bool ok() const noexcept { return !m_points.empty(); }
    // The period at a frame, interpolated towards the next point unless the
    // period jumps there.
    float periodAt(double frame) const noexcept;
    // The reliability (0 to 1) at a frame.
    float correlationAt(double frame) const noexcept;
    // Kind 'PitA', 8·count + 8 bytes; null when no table.
    const char* serialize(std::int32_t& kind, int& length) const noexcept;

    // frames/256 + 1 (the table holds one more point, a copy of the last).
    int count() const noexcept { return m_count; }
    const Point* points() const noexcept { return m_points.empty() ? nullptr : m_points.data(); }

private:
    void analyseDecimated(const float* mono, int frames, float sampleRate);
    void analyseFullRate(const float* mono, int frames, float sampleRate);
    void markJump(int j) noexcept;
    void fillFrom(int firstMissing) noexcept;

    std::vector<Point> m_points;
    int m_count = 0;
};
