#include "soundengine/dsp/analysis/pitchanalysis.h"

#include "soundengine/dsp/analysis/smallfilters.h"
#include "soundengine/framework/zqutils.h"
#include "soundengine/framework/soundenginelogging.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void PitchAnalysisCore::init(int n, int maxLag)
{
    m_n = std::max(n, 1);
    m_maxLag = std::max(maxLag, 1);
    m_frame.assign(static_cast<std::size_t>(m_n), 0.0f);
    m_window.assign(static_cast<std::size_t>(m_n), 0.0f);
    m_correlation.assign(static_cast<std::size_t>(m_maxLag) + 1, 0.0f);
    hanningWindow(m_window.data(), m_n);
}

void PitchAnalysisCore::hanningWindow(float* w, int n) noexcept
{
    const double step = static_cast<double>(6.2831855f / static_cast<float>(n + 1));
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        phase += step;
        w[i] = static_cast<float>(0.5 - 0.5 * std::cos(phase));
    }
}

float PitchAnalysisCore::bestPitchPeriod(const float* x, int minLag, int maxLag, float* correlation) noexcept
{
    maxLag = std::min(maxLag, m_maxLag);
    minLag = std::max(minLag, 1);
    if (minLag >= maxLag || m_n <= 0) {
        *correlation = 0.0f;
        return static_cast<float>(maxLag);
    }
    float energy = 0.0f;
    for (int k = 0; k < m_n; ++k) {
        m_frame[static_cast<std::size_t>(k)] = m_window[static_cast<std::size_t>(k)] * x[k];
        energy += m_frame[static_cast<std::size_t>(k)] * x[k];
    }
    const float scale = energy > 0.0f ? 1.0f / energy : 0.0f;
    float* r = m_correlation.data();
    r[minLag - 1] = 0.0f;
    for (int lag = minLag; lag < maxLag; ++lag) {
        float sum = 0.0f;
        for (int k = 0; k < m_n; ++k)
            sum += m_frame[static_cast<std::size_t>(k)] * x[lag + k];
        r[lag] = scale * sum;
    }
    bool searching = false;
    bool found = false;
    float best = 0.0f, bestPeriod = static_cast<float>(maxLag);
    for (int lag = minLag + 1; lag < maxLag; ++lag) {
        if (!searching) {
            searching = r[lag] < 0.0f;
            continue;
        }
        const float g = r[lag - 1];
        const float f = r[lag - 2];
        if (!(g > r[lag] && g > f && g > 0.7f * best))
            continue;
        const float h = 1.0f / (2.0f * g - r[lag] - f);
        float refined = g + 0.125f * (r[lag] - f) * (r[lag] - f) * h;
        r[lag - 1] = refined;
        const float period = static_cast<float>(lag - 1) + 0.5f * (r[lag] - f) * h;
        refined = std::min(refined, 1.0f);
        const float weight = found ? 1.0f - 0.15f * std::log(period / bestPeriod) : 1.0f;
        if (weight * refined > best) {
            best = refined;
            bestPeriod = period;
            found = true;
        }
    }
    *correlation = found ? best : 0.0f;
    return found ? bestPeriod : static_cast<float>(maxLag);
}

PitchAnalysis::PitchAnalysis(const float* mono, int frames, float sampleRate)
{
    frames = std::max(frames, 0);
    m_count = frames / kFramesPerPoint + 1;
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate) || (frames > 0 && !mono)) {
        qCWarning(log_vantor_engine) << "No pitch analysis at a sample rate of" << sampleRate << "Hz";
        m_count = 0;
        return;
    }
    m_points.assign(static_cast<std::size_t>(m_count) + 1, Point {});
    if (sampleRate > 15000.0f)
        analyseDecimated(mono, frames, sampleRate);
    else
        analyseFullRate(mono, frames, sampleRate);
}

PitchAnalysis::PitchAnalysis(const char* data, int length, bool swap, int frames)
{
    if (!data || frames < 0 || static_cast<long long>(length) != storedLength(frames)) {
        qCWarning(log_vantor_engine) << "A stored pitch analysis of" << length << "bytes for" << frames
                                     << "frames is refused";
        return;
    }
    m_count = frames / kFramesPerPoint + 1;
    m_points.resize(static_cast<std::size_t>(m_count) + 1);
    std::memcpy(m_points.data(), data, static_cast<std::size_t>(length));
    if (swap)
        ByteSwap::swapVector32(reinterpret_cast<float*>(m_points.data()), 2 * (m_count + 1));
}

float PitchAnalysis::periodAt(double frame) const noexcept
{
    if (m_points.empty())
        return 0.0f;
    const double position = frame / kFramesPerPoint;
    const int i = position > 0.0 && position < 2147483647.0 ? static_cast<int>(position) : 0;
    const int k = std::min(i, m_count - 1);
    const Point& p = m_points[static_cast<std::size_t>(k)];
    if (std::signbit(p.correlation))
        return p.period;
    // Before frame 0 the first period holds (no extrapolation).
    const auto fraction = static_cast<float>(std::clamp(position - i, 0.0, 1.0));
    return p.period + (m_points[static_cast<std::size_t>(k) + 1].period - p.period) * fraction;
}

float PitchAnalysis::correlationAt(double frame) const noexcept
{
    if (m_points.empty())
        return 0.0f;
    int i = frame > 0.0 && frame < 2147483647.0 ? static_cast<int>(frame) : 0;
    if (i / kFramesPerPoint >= m_count)
        i = 0;
    return std::fabs(m_points[static_cast<std::size_t>(i / kFramesPerPoint)].correlation);
}

const char* PitchAnalysis::serialize(std::int32_t& kind, int& length) const noexcept
{
    kind = sampleanalysis::kPitchAnalysisKind;
    length = static_cast<int>(m_points.size() * sizeof(Point));
    return m_points.empty() ? nullptr : reinterpret_cast<const char*>(m_points.data());
}

void PitchAnalysis::markJump(int j) noexcept
{
    Point& previous = m_points[static_cast<std::size_t>(j - 1)];
    const float p = previous.period;
    const float n = m_points[static_cast<std::size_t>(j)].period;
    if (n > 1.25f * p || n < 0.8f * p)
        previous.correlation = -previous.correlation;
}

void PitchAnalysis::fillFrom(int firstMissing) noexcept
{
    for (int j = std::max(firstMissing, 1); j <= m_count; ++j)
        m_points[static_cast<std::size_t>(j)] = m_points[static_cast<std::size_t>(j - 1)];
}

void PitchAnalysis::analyseDecimated(const float* mono, int frames, float sampleRate)
{
    const int d = std::max(static_cast<int>(sampleRate / 7200.0f), 1);
    WarpedLowpass5pole lowpass;
    lowpass.init();
    lowpass.setFrequency(1.0f / static_cast<float>(d));
    std::vector<float> decimated;
    decimated.reserve(static_cast<std::size_t>(frames / d) + 1);
    for (int i = 0; i < frames; ++i) {
        const double y = lowpass.process(mono[i]);
        if (i % d == 0)
            decimated.push_back(static_cast<float>(y));
    }
    const auto length = static_cast<long long>(decimated.size());
    PitchAnalysisCore longCore, shortCore;
    longCore.init(270, 240);
    shortCore.init(85, 75);
    const float fallback = 75.0f * static_cast<float>(d);
    bool longMode = false;
    int j = 0;
    for (; j < m_count; ++j) {
        const long long i = static_cast<long long>(kFramesPerPoint) * j / d;
        float period = 0.0f, correlation = 0.0f;
        if (longMode || j % 8 == 0) {
            if (i + 510 >= length)
                break;
            period = longCore.bestPitchPeriod(decimated.data() + i, 3, 240, &correlation) * static_cast<float>(d);
            if (j % 8 == 0)
                longMode = period > 0.5f * fallback;
        }
        if (!longMode) {
            if (i + 160 >= length)
                break;
            period = shortCore.bestPitchPeriod(decimated.data() + i, 3, 75, &correlation) * static_cast<float>(d);
        }
        Point& point = m_points[static_cast<std::size_t>(j)];
        if (correlation < 0.01f || !std::isfinite(period) || !std::isfinite(correlation))
            point = { j > 0 ? m_points[static_cast<std::size_t>(j - 1)].period : 3.0f, 0.0f };
        else
            point = { period, correlation };
        if (j >= 1)
            markJump(j);
        if (j >= 2) {
            Point& previous = m_points[static_cast<std::size_t>(j - 1)];
            const float p = previous.period;
            const float n = point.period;
            const float q = m_points[static_cast<std::size_t>(j - 2)].period;
            if (((p < 0.55f * n && p < 0.55f * q) || (p > 1.82f * n && p > 1.82f * q))
                && std::fabs(previous.correlation) > 0.25f)
                previous.period = q;
        }
    }
    if (j == 0)
        m_points[0] = { fallback, 0.0f };
    fillFrom(std::max(j, 1));
}

void PitchAnalysis::analyseFullRate(const float* mono, int frames, float sampleRate)
{
    constexpr int kWindow = 512;
    float v[kWindow];
    for (int k = 0; k < kWindow; ++k)
        v[k] = 1.0f - std::cos(static_cast<float>(k + 1) * 0.012224096f);
    const int minLag = std::max(static_cast<int>(sampleRate / 1100.0f), 1);
    const int maxLag = std::max(static_cast<int>(sampleRate / 70.0f), minLag + 1);
    std::vector<float> r(static_cast<std::size_t>(maxLag) + 1, 0.0f);
    float h[kWindow];
    int i = 0;
    for (; i < m_count; ++i) {
        const long long t = static_cast<long long>(kFramesPerPoint) * i;
        if (!(t + maxLag + kWindow < frames))
            break;
        const float* x = mono + t;
        float energy = 0.0f;
        for (int k = 0; k < kWindow; ++k) {
            h[k] = v[k] * x[k];
            energy += h[k] * x[k];
        }
        for (int lag = minLag; lag < maxLag; ++lag) {
            float sum = 0.0f;
            for (int k = 0; k < kWindow; ++k)
                sum += h[k] * x[lag + k];
            r[static_cast<std::size_t>(lag)] = sum;
        }
        r[static_cast<std::size_t>(maxLag)] = 0.0f;
        int winner = -1;
        float best = 0.0f;
        bool recording = false;
        for (int lag = minLag; lag < maxLag; ++lag) {
            const float value = r[static_cast<std::size_t>(lag)];
            if (!recording) {
                recording = value < 0.0f;
                continue;
            }
            const float weighted = value / static_cast<float>(lag + 2000);
            if (winner < 0 || weighted > best) {
                best = weighted;
                winner = lag;
            }
        }
        Point& point = m_points[static_cast<std::size_t>(i)];
        if (winner < 0) {
            point = { i > 0 ? m_points[static_cast<std::size_t>(i - 1)].period : static_cast<float>(minLag), 0.0f };
            continue;
        }
        const float before = r[static_cast<std::size_t>(winner - 1)];
        const float at = r[static_cast<std::size_t>(winner)];
        const float after = r[static_cast<std::size_t>(winner + 1)];
        float period = static_cast<float>(winner) + 0.5f * (before - after) / (before - 2.0f * at + after);
        // A flat neighbourhood gives no parabola: the lag itself.
        if (!std::isfinite(period))
            period = static_cast<float>(winner);
        point = { period, energy != 0.0f ? at / energy : 0.0f };
        if (i >= 1)
            markJump(i);
        if (i >= 2) {
            Point& previous = m_points[static_cast<std::size_t>(i - 1)];
            const float p = previous.period;
            const float n = point.period;
            const float q = m_points[static_cast<std::size_t>(i - 2)].period;
            if ((p < 0.55f * n && p < 0.55f * q) || (p > 0.95f * n && p > 0.95f * q))
                previous.period = 0.5f * (n + q);
        }
    }
    if (i == 0)
        m_points[0] = { static_cast<float>(maxLag), 0.0f };
    fillFrom(std::max(i, 1));
}
