#include "soundengine/parts/dj/padgrainengine.h"

#include "soundengine/dsp/analysis/pitchanalysis.h"

#include <algorithm>
#include <cmath>

namespace
{
// Placement walks by pitch periods; a jump further than this lands within
// one period at once, so a resync never walks a long sample on the audio
// thread.
constexpr double kLongWalk = 16384.0;
// The shortest period the placement steps by (frames).
constexpr float kShortestPeriod = 2.0f;
} // namespace

void PadGrainEngine::start(const Source& source, int mode, double startFrame, double endFrame, double loopFrames,
    float ratio, const Settings& settings) noexcept
{
    m_source = source;
    m_mode = std::clamp(mode, 0, 3);
    if (!source.pitch && m_mode <= kVocoder)
        m_mode = kCyclic;
    if (m_mode == kPolyphonic && source.sliceCount <= 0)
        m_mode = kCyclic;
    m_endFrame = std::clamp(endFrame, 0.0, static_cast<double>(source.frames));
    m_loopFrames = std::max(0.0, loopFrames);
    const int frameCount = static_cast<int>(m_endFrame);
    if (source.floatData)
        m_stretcher.init(source.floatData, source.channels, frameCount);
    else
        m_stretcher.init(source.shortData, source.channels, frameCount);
    m_stretcher.loopFrames = static_cast<std::int32_t>(m_loopFrames);
    const float rate = source.sampleRate > 0.0f ? source.sampleRate : 44100.0f;
    float step = 0.0f;
    switch (m_mode) {
    case kMonophonic:
        step = ratio / std::max(kShortestPeriod, source.pitch->periodAt(startFrame));
        break;
    case kVocoder:
        step = static_cast<float>(ratio * kVocoderHz / rate);
        break;
    case kCyclic:
        step = ratio > 1.0f ? settings.invWindow * ratio : settings.invWindow;
        break;
    default:
        step = 50.0f / rate;
        break;
    }
    m_stretcher.start(startFrame, startFrame, 0.0f, step);
    m_stretcher.crossfadeShape(m_mode == kCyclic ? 1.0f : 0.0f, true);
    m_position = m_grainPosition = startFrame;
    m_sliceIndex = 0;
    m_sliceStart = 0.0;
    m_sliceLock = false;
    m_formant = settings.formant;
    m_stopCountdown = kNoStop;
    m_lastWindow = step > 0.0f ? 1.0 / step : 0.0;
}

float PadGrainEngine::outputGain() const noexcept
{
    return m_mode == kPolyphonic ? 0.85f : m_mode == kCyclic ? 0.7f : 1.0f;
}

long PadGrainEngine::takeStopCountdown() noexcept
{
    const long countdown = m_stopCountdown;
    m_stopCountdown = kNoStop;
    return countdown;
}

bool PadGrainEngine::render(float* outL, float* outR, int frames, float grainRate, float formantRatio, float ratio,
    double rate, const Settings& settings) noexcept
{
    const bool stereo = m_source.channels == 2;
    m_formant += 0.1f * (settings.formant - m_formant);
    if (std::fabs(m_formant) < 1e-8f)
        m_formant = 0.0f;
    int done = 0;
    // Each window gives at least a frame unless placed shorter than one:
    // runs of empty windows end the call (the rest of it silent).
    int empty = 0;
    while (done < frames && empty < 8) {
        if (m_stretcher.finished)
            break;
        const int n = m_stretcher.render(outL + done, outR + done, frames - done, grainRate);
        empty = n > 0 ? 0 : empty + 1;
        m_position = std::max(0.0, m_position + n * rate);
        if (m_loopFrames > 0.0 && m_position >= m_endFrame) {
            const double loops = std::ceil((m_position - m_endFrame + 1e-9) / m_loopFrames);
            m_position -= loops * m_loopFrames;
            m_grainPosition = std::max(0.0, m_grainPosition - loops * m_loopFrames);
        }
        done += n;
        if (done >= frames || m_stretcher.finished)
            continue;
        placeNext(grainRate, formantRatio, ratio, rate, settings);
    }
    if (!m_stretcher.finished) {
        std::fill(outL + done, outL + frames, 0.0f);
        if (stereo)
            std::fill(outR + done, outR + frames, 0.0f);
        return true;
    }
    if (m_mode == kMonophonic || m_mode == kVocoder) {
        // The pitch-synchronous heads end mid-period: a short fade, the last frame lowest.
        const int n = std::min(done, static_cast<int>(m_source.sampleRate * 0.001f));
        for (int k = 1; k <= n; ++k) {
            const float w = 1.0f - static_cast<float>(k) / static_cast<float>(n + 1);
            const int i = done - n + k - 1;
            outL[i] *= w;
            if (stereo)
                outR[i] *= w;
        }
    }
    std::fill(outL + done, outL + frames, 0.0f);
    if (stereo)
        std::fill(outR + done, outR + frames, 0.0f);
    return false;
}

void PadGrainEngine::placeNext(
    float grainRate, float formantRatio, float ratio, double rate, const Settings& settings) noexcept
{
    if (m_mode == kMonophonic || m_mode == kVocoder)
        placePitchSynchronous(grainRate, formantRatio, ratio, settings);
    else
        placeWindowed(grainRate, rate, settings);
}

float PadGrainEngine::periodAt(double frame) const noexcept
{
    if (!m_source.pitch)
        return std::max(kShortestPeriod, m_source.sampleRate * 0.01f);
    if (frame < 0.0 && m_loopFrames > 0.0)
        frame += m_loopFrames;
    return std::max(kShortestPeriod, m_source.pitch->periodAt(frame));
}

double PadGrainEngine::belowEnd(double frame) const noexcept
{
    if (m_loopFrames > 0.0 && frame >= m_endFrame)
        frame -= std::ceil((frame - m_endFrame + 1e-9) / m_loopFrames) * m_loopFrames;
    return frame;
}

double PadGrainEngine::outgoingPosition() const noexcept
{
    const int c = std::max(1, m_stretcher.channels);
    return static_cast<double>(m_stretcher.outPosA / c) + m_stretcher.outFracA;
}

double PadGrainEngine::incomingPosition() const noexcept
{
    const int c = std::max(1, m_stretcher.channels);
    return static_cast<double>(m_stretcher.inPosA / c) + m_stretcher.inFracA;
}

void PadGrainEngine::setIncoming(double posA, double posB, float gainA, float gainB) noexcept
{
    const int c = std::max(1, m_stretcher.channels);
    const auto place = [c](double pos, std::int32_t& index, float& frac) {
        const double whole = std::trunc(pos);
        index = static_cast<std::int32_t>(whole) * c;
        frac = static_cast<float>(pos - whole);
    };
    place(posA, m_stretcher.inPosA, m_stretcher.inFracA);
    place(posB, m_stretcher.inPosB, m_stretcher.inFracB);
    m_stretcher.inGainA = gainA;
    m_stretcher.inGainB = gainB;
}

void PadGrainEngine::placePitchSynchronous(
    float grainRate, float formantRatio, float ratio, const Settings& settings) noexcept
{
    const double b = std::min(m_position, m_endFrame - 1.0);
    double g = m_grainPosition;
    if (b - g > kLongWalk || g > b + kLongWalk)
        g = std::max(0.0, b - periodAt(b));
    // Within one period before B.
    for (int guard = 0; guard < 4096; ++guard) {
        const float p = periodAt(g);
        if (g + p >= b)
            break;
        g += p;
    }
    g = belowEnd(g);
    m_grainPosition = std::max(0.0, g);
    g = m_grainPosition;
    const double p = periodAt(g);
    const float r = ratio > 0.0f ? ratio : 1.0f;
    double d = g + p * (m_stretcher.phase + 0.5) * formantRatio / r;
    d = std::max(0.0, belowEnd(d));
    const double dB = std::max(0.0, belowEnd(d + p));
    const auto gainB = static_cast<float>(std::clamp((m_position - g) / p, 0.0, 1.0));
    setIncoming(d, dB, 1.0f - gainB, gainB);
    float step = 0.0f;
    if (m_mode == kMonophonic)
        step = ratio / (periodAt(b) * formantRatio);
    else
        step = static_cast<float>(kVocoderHz * ratio * settings.samplePeriod / std::max(1e-6f, grainRate));
    m_stretcher.setHalfWindowStep(step);
    m_lastWindow = step > 0.0f ? 1.0 / step : 0.0;
}

double PadGrainEngine::nextTransient(double b) noexcept
{
    const int count = m_source.sliceCount;
    if (count <= 0 || !m_source.slices) {
        m_sliceStart = 0.0;
        return m_source.frames;
    }
    const BeatAnalysis::Slice* s = m_source.slices;
    m_sliceIndex = std::clamp(m_sliceIndex, 0, count - 1);
    while (m_sliceIndex + 1 < count && s[m_sliceIndex + 1].startFrame <= b)
        ++m_sliceIndex;
    while (m_sliceIndex > 0 && s[m_sliceIndex].startFrame > b)
        --m_sliceIndex;
    m_sliceStart = s[m_sliceIndex].startFrame;
    return m_sliceIndex + 1 < count ? static_cast<double>(s[m_sliceIndex + 1].startFrame)
                                    : static_cast<double>(m_source.frames);
}

void PadGrainEngine::placeWindowed(float grainRate, double rate, const Settings& settings) noexcept
{
    float u = std::max(1e-7f, settings.invWindow);
    double v = 1.0 / u;
    double o = m_position;
    const float gr = std::max(1e-6f, grainRate);
    if (m_mode == kCyclic) {
        if (settings.randomAmount > 0.0f)
            u *= std::exp(m_random.bipolarRandom() * settings.randomAmount);
        v = 1.0 / u;
    } else {
        const double b = std::min(m_position, m_endFrame - 1.0);
        const double e = nextTransient(b);
        const double f = std::max(
            static_cast<double>(m_source.sampleRate) * 0.001, (e - m_sliceStart) * (1.0 - settings.keepTransients));
        v = std::min(f, 1.0 / u);
        if (f < 1.0 / u)
            u = static_cast<float>(1.0 / f);
        const double p = periodAt(b);
        if (e > b + 3.0 * v / gr) {
            v = (std::floor(1.0 / (u * p)) + 1.0) * p;
            u = static_cast<float>(1.0 / v);
        }
        o = incomingPosition();
        if (!m_sliceLock) {
            if (std::fabs(b - o) > kLongWalk)
                o = b - std::fmod(b - o, p);
            for (int guard = 0; guard < 4096 && b > o; ++guard)
                o += p;
            for (int guard = 0; guard < 4096 && b < o - p; ++guard)
                o -= p;
        }
        m_sliceLock = false;
        float shape = 0.5f;
        if (std::fabs(settings.speed * grainRate - 1.0f) <= 1e-8f)
            shape = 0.0f;
        else if (o >= 0.0 && o < m_source.frames && m_source.pitch)
            shape = std::clamp(4.0f - 4.0f * m_source.pitch->correlationAt(o), 0.0f, 1.0f);
        m_stretcher.crossfadeShape(shape, true);
        if (settings.transients > 0.0f) {
            const double r = rate > 1e-9 ? rate : 1e-9;
            if (e - b > 32.0 && 1.1 * v / gr > (e - b) / r) {
                // The last window before the slice ends on it.
                const double q = (e - b) / r;
                v = q * gr + 1.0;
                o = e - q * gr;
                u = static_cast<float>(1.0 / v);
                m_sliceLock = true;
            } else {
                for (int guard = 0; guard < 4096 && o > 0.0 && e <= o + 3.0 * v; ++guard)
                    o -= p;
            }
        }
        o = std::max(m_sliceStart, o);
    }
    o = std::max(0.0, o);
    if (o >= m_endFrame)
        o = m_loopFrames > 0.0 ? std::max(0.0, belowEnd(o)) : outgoingPosition();
    setIncoming(o, o, 1.0f, 0.0f);
    float step = u;
    if (settings.oneShot) {
        const double x = outgoingPosition();
        const double y = o;
        if (x > y && x + v >= m_endFrame) {
            step = kSilentStep;
        } else if (x <= y && y + v >= m_endFrame && m_endFrame > y) {
            step = static_cast<float>(1.0 / (m_endFrame - y));
            m_stopCountdown = static_cast<long>(m_endFrame - y);
        }
    }
    m_stretcher.setHalfWindowStep(step);
    m_lastWindow = v;
}

void PadGrainEngine::moveTo(double position) noexcept
{
    m_position = position;
    m_grainPosition = position;
}

void PadGrainEngine::updateLoop(double endFrame, double loopFrames) noexcept
{
    m_endFrame = std::clamp(endFrame, 0.0, static_cast<double>(m_source.frames));
    m_loopFrames = std::max(0.0, loopFrames);
    m_position = belowEnd(m_position);
    m_grainPosition = std::max(0.0, belowEnd(m_grainPosition));
    m_stretcher.frames = static_cast<std::int32_t>(m_endFrame);
    m_stretcher.loopFrames = static_cast<std::int32_t>(m_loopFrames);
    const std::int32_t limit = (m_stretcher.frames - 1) * m_stretcher.channels;
    const std::int32_t loop = m_stretcher.loopFrames;
    if (limit <= 0 || loop <= 0)
        return;
    for (auto* pair : { &m_stretcher.outPosA, &m_stretcher.outPosB }) {
        const std::int32_t step = m_stretcher.outStep;
        while (step > 0 && *pair >= limit)
            *pair = std::max(0, *pair - loop * step);
    }
    for (auto* pair : { &m_stretcher.inPosA, &m_stretcher.inPosB }) {
        const std::int32_t step = m_stretcher.inStep;
        while (step > 0 && *pair >= limit)
            *pair = std::max(0, *pair - loop * step);
    }
}
