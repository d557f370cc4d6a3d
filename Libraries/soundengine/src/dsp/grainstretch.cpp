#include "soundengine/dsp/grainstretch.h"

#include <algorithm>
#include <cmath>

void GrainStretch::bind(const float* data, int channels, int frames, float sampleRate) noexcept
{
    m_data = data;
    m_stretcher.init(data, channels, frames);
    m_stretcher.crossfadeShape(0.0f, true);
    m_sampleRate = sampleRate > 0.0f && std::isfinite(sampleRate) ? sampleRate : 44100.0f;
}

bool GrainStretch::start(const Settings& settings) noexcept
{
    const float pitch = std::exp2(settings.transpose / 12.0f);
    const bool playable = std::isfinite(settings.rate) && settings.rate >= 0.125f && settings.rate <= 8.0f
        && std::isfinite(pitch) && pitch >= 0.125f && pitch <= 8.0f
        && (settings.heads == 1 || settings.heads == 2 || settings.heads == 4) && settings.grainSeconds > 0.0f;
    if (!playable)
        return false;
    m_settings = settings;
    m_pitch = pitch;
    m_written = 0;
    // The window is two half windows; at least 64 source frames each.
    m_halfWindowFrames = std::fmax(64.0f, std::round(0.5f * settings.grainSeconds * m_sampleRate));
    const bool windowed = settings.heads > 1;
    const float mix = settings.heads == 4 ? 0.5f : 0.0f;
    const double offsetB = windowed && settings.heads == 4 ? 0.5 * m_halfWindowFrames : 0.0;
    m_stretcher.start(0.0, offsetB, mix, windowed ? 1.0f / m_halfWindowFrames : 0.0f);
    m_stretcher.outStep = m_stretcher.inStep = m_stretcher.channels;
    if (settings.heads == 4) {
        placeIncoming();
        m_stretcher.outPosB = m_stretcher.inPosB;
        m_stretcher.outFracB = m_stretcher.inFracB;
    }
    m_totalFrames = static_cast<std::int64_t>(std::floor(static_cast<double>(m_stretcher.frames) / settings.rate));
    return true;
}

double GrainStretch::lastStart() const noexcept
{
    // A window reads two half windows at the transposition's speed, B heads
    // half a half window further, and the match may move it further still.
    const double span = (2.0 * m_halfWindowFrames + 2.0) * m_pitch + 0.5 * m_halfWindowFrames + kSearchFrames;
    return std::fmax(0.0, static_cast<double>(m_stretcher.frames) - 2.0 - span);
}

double GrainStretch::bestMatch(double reference, double target) const noexcept
{
    const int channels = m_stretcher.channels;
    const auto frames = static_cast<std::int64_t>(m_stretcher.frames);
    const auto ref = static_cast<std::int64_t>(reference);
    const auto centre = static_cast<std::int64_t>(target);
    if (ref < 0 || ref + kMatchFrames >= frames)
        return target;
    double bestScore = -1e300;
    std::int64_t best = centre;
    for (std::int64_t candidate = centre - kSearchFrames; candidate <= centre + kSearchFrames; ++candidate) {
        if (candidate < 0 || candidate + kMatchFrames >= frames)
            continue;
        double score = 0.0;
        const float* a = m_data + ref * channels;
        const float* b = m_data + candidate * channels;
        for (int i = 0; i < kMatchFrames; ++i)
            score += static_cast<double>(a[i * channels]) * b[i * channels];
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return static_cast<double>(best) + (target - std::floor(target));
}

void GrainStretch::placeIncoming() noexcept
{
    SampleStretcher& s = m_stretcher;
    const double last = lastStart();
    const double target = std::fmin(static_cast<double>(m_written) * m_settings.rate, last);
    // Where the outgoing window reads now: the incoming one should go on like it.
    const double outgoing = static_cast<double>(s.outPosA / s.channels) + s.outFracA;
    const double startA = std::fmin(bestMatch(outgoing, target), last);
    const auto place = [&s](double frames, std::int32_t& pos, float& frac) {
        const double whole = std::floor(frames);
        pos = static_cast<std::int32_t>(whole) * s.channels;
        frac = static_cast<float>(frames - whole);
    };
    place(startA, s.inPosA, s.inFracA);
    if (m_settings.heads == 4) {
        const double startB = std::fmin(bestMatch(startA, startA + 0.5 * m_halfWindowFrames), last);
        place(startB, s.inPosB, s.inFracB);
    }
    s.inStep = s.channels;
}

int GrainStretch::render(float* left, float* right, int count) noexcept
{
    const float readRate = m_settings.heads == 1 ? m_settings.rate * m_pitch : m_pitch;
    if (m_settings.heads > 1) {
        // The stretched time ends where the source does.
        const std::int64_t left = m_totalFrames - m_written;
        if (left <= 0) {
            m_stretcher.finished = true;
            return 0;
        }
        count = static_cast<int>(std::min<std::int64_t>(count, left));
    }
    int written = 0;
    // Each pass ends a half window or the data; a half window is at least a frame.
    for (int passes = 0; written < count && !m_stretcher.finished && passes <= count; ++passes) {
        const int n = m_stretcher.render(left + written, right ? right + written : nullptr, count - written, readRate);
        written += n;
        m_written += n;
        if (m_stretcher.finished || written >= count)
            break;
        placeIncoming();
    }
    return written;
}
