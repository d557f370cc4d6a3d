#include "playback/mixer/blocks/channellimiter.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <optional>

namespace
{

constexpr float kPeakReleaseMs = 30.0f;
constexpr float kHoldMs = 30.0f;
constexpr float kAttackMs = 0.2f;
constexpr float kDefaultRate = 44100.0f;

// The value clamped to 0..1; nothing for a value that is not finite.
std::optional<float> normalized(float x)
{
    if (!std::isfinite(x))
        return std::nullopt;
    return std::clamp(x, 0.0f, 1.0f);
}

float coefficientFor(float ms, float rate)
{
    return static_cast<float>(1.0 - std::exp(-1000.0 / (static_cast<double>(ms) * rate)));
}

float usableRate(float rate)
{
    return rate > 0.0f && std::isfinite(rate) ? rate : kDefaultRate;
}

int lookAheadFor(float rate)
{
    const int l = static_cast<int>(static_cast<double>(rate) * ChannelLimiter::kLookAheadMs * 0.001);
    return std::clamp(l, 1, ChannelLimiter::kMaxLookAhead);
}

} // namespace

ChannelLimiter::Tables::Tables()
{
    for (int k = 0; k < kLevelTableSize; ++k) {
        const double lin = kLinMin + (static_cast<double>(kLinMax) - kLinMin) * k / 32766.0;
        levelToDb[static_cast<std::size_t>(k)] = static_cast<float>(20.0 * std::log10(lin));
    }
    for (int j = 0; j < kDecibelTableSize; ++j)
        dbToLevel[static_cast<std::size_t>(j)] = static_cast<float>(std::pow(10.0, (j - 511) / 102.2));
}

const ChannelLimiter::Tables& ChannelLimiter::tables()
{
    // Made by the first limiter (a control thread), read-only after.
    static const Tables shared;
    return shared;
}

ChannelLimiter::ChannelLimiter()
    : m_tables(tables())
{
    initParameters(usableRate(sampleRate()));
}

ChannelLimiter::~ChannelLimiter() = default;

void ChannelLimiter::initParameters(float rate)
{
    m_threshold = 0.0f;
    m_knee = 0.1f;
    m_makeUp = 0.0f;
    m_releaseMs.store(30.0f, std::memory_order_relaxed);
    computeCoefficients(rate);
    updateDerived();
}

void ChannelLimiter::computeCoefficients(float rate)
{
    m_lookAhead = lookAheadFor(rate);
    const float c = coefficientFor(kPeakReleaseMs, rate);
    m_peakReleaseComplement = 1.0f - c;
    const int holdFrames = std::max(1, static_cast<int>(0.001 * kHoldMs * rate));
    int bits = 0;
    while ((holdFrames >> bits) != 0)
        ++bits;
    m_holdShift = bits;
    m_counterStart = (1 << bits) - holdFrames;
    m_holdCounter = m_counterStart;
    m_envelope = 0.0f;
    m_attack = coefficientFor(kAttackMs, rate);
    m_attackComplement = 1.0f - m_attack;
    const float release = coefficientFor(m_releaseMs.load(std::memory_order_relaxed), rate);
    m_releaseCoefficient = release;
    m_releaseComplement = 1.0f - release;
    publishTargets([&]() { m_releaseTarget.store(release, std::memory_order_relaxed); });
    (void)readTargets(m_targets);
    m_gain = 1.0f;
    m_publishedGain.store(1.0f, std::memory_order_relaxed);
}

void ChannelLimiter::updateDerived() noexcept
{
    m_thresholdLevel = dBFSToLin(m_threshold);
    m_makeUpLevel = dBFSToLin(m_makeUp);
    m_lowerKnee = dBFSToLin(m_threshold - m_knee);
    m_upperKnee = dBFSToLin(m_threshold + m_knee);
    m_q2 = -0.25f / m_knee;
    m_q0 = m_makeUp - m_knee / 4.0f;
}

float ChannelLimiter::linToDBFS(float x) const noexcept
{
    const float p = (x - kLinMin) * kLinRangeInverse * 32766.0f;
    int k = 0;
    if (p >= 32766.0f)
        k = 32766;
    else if (p > 0.0f)
        k = static_cast<int>(p);
    const float a = m_tables.levelToDb[static_cast<std::size_t>(k)];
    const float b = m_tables.levelToDb[static_cast<std::size_t>(k + 1)];
    return a + (b - a) * (p - static_cast<float>(k));
}

float ChannelLimiter::dBFSToLin(float d) const noexcept
{
    const float p = d * 5.11f + 511.0f;
    int k = 0;
    if (p >= 1022.0f)
        k = 1022;
    else if (p > 0.0f)
        k = static_cast<int>(p);
    const float a = m_tables.dbToLevel[static_cast<std::size_t>(k)];
    const float b = m_tables.dbToLevel[static_cast<std::size_t>(k + 1)];
    return a + (b - a) * (p - static_cast<float>(k));
}

template <typename Change> void ChannelLimiter::publishTargets(Change&& change)
{
    // Writers take the record by making the sequence odd (control threads
    // only, and each holds it for a few stores).
    unsigned int sequence = m_targetsSequence.load(std::memory_order_relaxed);
    for (;;) {
        if ((sequence & 1u) != 0) {
            std::this_thread::yield();
            sequence = m_targetsSequence.load(std::memory_order_relaxed);
            continue;
        }
        if (m_targetsSequence.compare_exchange_weak(
                sequence, sequence + 1, std::memory_order_acquire, std::memory_order_relaxed))
            break;
    }
    std::atomic_thread_fence(std::memory_order_release);
    change();
    m_targetsSequence.store(sequence + 2, std::memory_order_release);
    m_pending.store(true, std::memory_order_release);
}

bool ChannelLimiter::readTargets(Targets& targets) const noexcept
{
    // A few tries; a writer holds the record only for four stores.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const unsigned int before = m_targetsSequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        Targets read;
        read.threshold = m_thresholdTarget.load(std::memory_order_relaxed);
        read.knee = m_kneeTarget.load(std::memory_order_relaxed);
        read.makeUp = m_makeUpTarget.load(std::memory_order_relaxed);
        read.releaseCoefficient = m_releaseTarget.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_targetsSequence.load(std::memory_order_relaxed) == before) {
            targets = read;
            return true;
        }
    }
    return false;
}

void ChannelLimiter::setSettings(const Settings& settings)
{
    const auto threshold = normalized(settings.threshold);
    const auto knee = normalized(settings.knee);
    const auto makeUp = normalized(settings.makeUp);
    const auto release = normalized(settings.release);
    const float rate = usableRate(sampleRate());
    publishTargets([&]() {
        if (threshold)
            m_thresholdTarget.store(40.0f * *threshold - 40.0f, std::memory_order_relaxed);
        if (knee)
            m_kneeTarget.store(20.0f * *knee + 0.1f, std::memory_order_relaxed);
        if (makeUp)
            m_makeUpTarget.store(40.0f * *makeUp, std::memory_order_relaxed);
        if (release) {
            const float ms = 199.999f * *release + 0.001f;
            m_releaseMs.store(ms, std::memory_order_relaxed);
            m_releaseTarget.store(coefficientFor(ms, rate), std::memory_order_relaxed);
        }
    });
}

void ChannelLimiter::setThresh(float x)
{
    if (const auto v = normalized(x))
        publishTargets([&]() { m_thresholdTarget.store(40.0f * *v - 40.0f, std::memory_order_relaxed); });
}

float ChannelLimiter::getThresh() const
{
    return (m_thresholdTarget.load(std::memory_order_relaxed) + 40.0f) * 0.025f;
}

void ChannelLimiter::setSoftKnee(float x)
{
    if (const auto v = normalized(x))
        publishTargets([&]() { m_kneeTarget.store(20.0f * *v + 0.1f, std::memory_order_relaxed); });
}

float ChannelLimiter::getSoftKnee() const
{
    return (m_kneeTarget.load(std::memory_order_relaxed) - 0.1f) * 0.05f;
}

void ChannelLimiter::setMakeUpGain(float x)
{
    if (const auto v = normalized(x))
        publishTargets([&]() { m_makeUpTarget.store(40.0f * *v, std::memory_order_relaxed); });
}

void ChannelLimiter::setSmoothRelTime(float x)
{
    if (const auto v = normalized(x)) {
        const float ms = 199.999f * *v + 0.001f;
        const float coefficient = coefficientFor(ms, usableRate(sampleRate()));
        publishTargets([&]() {
            m_releaseMs.store(ms, std::memory_order_relaxed);
            m_releaseTarget.store(coefficient, std::memory_order_relaxed);
        });
    }
}

void ChannelLimiter::setLimitingOnOff(bool on)
{
    const bool was = m_limitingOn.exchange(on, std::memory_order_acq_rel);
    // The rendering thread restarts the glide at its next block.
    if (on && !was)
        m_restart.store(true, std::memory_order_release);
    m_pending.store(true, std::memory_order_release);
}

float ChannelLimiter::getCurrentGainReduction() const
{
    const float g = m_publishedGain.load(std::memory_order_relaxed);
    const float m = m_publishedMakeUpLevel.load(std::memory_order_relaxed);
    if (!(g > 0.0f) || !(m > 0.0f))
        return 1.0f;
    // Not limiting (the usual case): no reduction, without the logarithm.
    if (g >= m)
        return 0.0f;
    const float db = 20.0f * std::log10(g / m);
    return std::clamp(-db / 8.0f, 0.0f, 1.0f);
}

bool ChannelLimiter::reset(qkStreamInfo* info)
{
    const bool ok = ulvo::Dsp::reset(info);
    computeCoefficients(usableRate(sampleRate()));
    for (auto& line : m_delay)
        line.fill(0.0f);
    m_writeIndex = 0;
    updateDerived();
    m_publishedMakeUpLevel.store(m_makeUpLevel, std::memory_order_relaxed);
    return ok;
}

void ChannelLimiter::restartGlide() noexcept
{
    m_threshold = 0.0f;
    m_knee = 0.1f;
    m_makeUp = 0.0f;
    m_envelope = 0.0f;
    m_holdCounter = m_counterStart;
    updateDerived();
}

void ChannelLimiter::processSideChain(float left, float right) noexcept
{
    // Peak detection with hold.
    const float e = std::max(std::fabs(left), std::fabs(right));
    if (e >= m_envelope) {
        m_envelope = e;
        m_holdCounter = m_counterStart;
    } else {
        if ((m_holdCounter >> m_holdShift) != 0)
            m_envelope *= m_peakReleaseComplement;
        m_envelope += 1e-20f;
        // Past the hold the counter stays put (it never overflows).
        if ((m_holdCounter >> m_holdShift) == 0)
            ++m_holdCounter;
    }
    // Level to gain.
    const float v = m_envelope;
    float g;
    if (v < m_lowerKnee) {
        g = m_makeUpLevel;
    } else if (v > m_upperKnee) {
        g = m_makeUpLevel * m_thresholdLevel / v; // (make-up x threshold) / v, as in renderSteady
    } else {
        const float x = linToDBFS(v) - m_threshold;
        g = dBFSToLin((m_q2 * x - 0.5f) * x + m_q0);
    }
    // Gain smoothing.
    if (m_gain >= g)
        m_gain = m_gain * m_attackComplement + g * m_attack;
    else
        m_gain = m_gain * m_releaseComplement + g * m_releaseCoefficient;
}

void ChannelLimiter::renderSteady(
    const float* inL, const float* inR, float* outL, float* outR, unsigned int frames) noexcept
{
    // The same steps as processSideChain and delay, on local copies: the
    // delay line's stores cannot then force the state through memory.
    float envelope = m_envelope;
    int counter = m_holdCounter;
    float gain = m_gain;
    int w = m_writeIndex;
    const int length = m_lookAhead;
    const int shift = m_holdShift;
    const int start = m_counterStart;
    const float peakRelease = m_peakReleaseComplement;
    const float lower = m_lowerKnee;
    const float upper = m_upperKnee;
    const float makeUp = m_makeUpLevel;
    const float makeUpThreshold = m_makeUpLevel * m_thresholdLevel;
    const float threshold = m_threshold;
    const float q2 = m_q2;
    const float q0 = m_q0;
    const float attack = m_attack;
    const float attackComplement = m_attackComplement;
    const float release = m_releaseCoefficient;
    const float releaseComplement = m_releaseComplement;
    float* lineL = m_delay[0].data();
    float* lineR = m_delay[1].data();
    for (unsigned int i = 0; i < frames; ++i) {
        const float l = inL[i];
        const float r = inR[i];
        // Selects rather than branches: a sine's peaks make them unpredictable.
        const float e = std::max(std::fabs(l), std::fabs(r));
        const bool rise = e >= envelope;
        const bool held = (counter >> shift) == 0;
        const float decayed = (held ? envelope : envelope * peakRelease) + 1e-20f;
        envelope = rise ? e : decayed;
        counter = rise ? start : counter + (held ? 1 : 0);
        float g = envelope < lower ? makeUp : makeUpThreshold / envelope;
        if (envelope >= lower && envelope <= upper) {
            const float x = linToDBFS(envelope) - threshold;
            g = dBFSToLin((q2 * x - 0.5f) * x + q0);
        }
        const bool falling = gain >= g;
        gain = gain * (falling ? attackComplement : releaseComplement) + g * (falling ? attack : release);
        lineL[w] = l;
        lineR[w] = r;
        w = w + 1 == length ? 0 : w + 1;
        outL[i] = lineL[w] * gain;
        outR[i] = lineR[w] * gain;
    }
    m_envelope = envelope;
    m_holdCounter = counter;
    m_gain = gain;
    m_writeIndex = w;
}

float ChannelLimiter::delay(int channel, float x) noexcept
{
    auto& line = m_delay[static_cast<std::size_t>(channel)];
    line[static_cast<std::size_t>(m_writeIndex)] = x;
    const int next = m_writeIndex + 1 == m_lookAhead ? 0 : m_writeIndex + 1;
    return line[static_cast<std::size_t>(next)];
}

void ChannelLimiter::advanceWriteIndex() noexcept
{
    m_writeIndex = m_writeIndex + 1 == m_lookAhead ? 0 : m_writeIndex + 1;
}

void ChannelLimiter::audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames,
    long& status, long offset) noexcept
{
    if (numIn < 2 || numOut < 2 || !in || !out)
        return;
    // Silence (flagged, or every input sample silent): after the 0.2 s tail
    // the block stops writing, unless a parameter change waits.
    const bool silentIn = (status & kInputSilent) != 0 || outputIsSilent(in, static_cast<long>(frames), offset, 2);
    if (!silentIn) {
        m_tailCounter = fadeLength();
        status &= ~kOutputSilent;
    } else if (m_tailCounter > 0) {
        m_tailCounter -= frames;
        status &= ~kOutputSilent;
    } else {
        status |= kOutputSilent;
        if (!m_pending.load(std::memory_order_acquire))
            return;
    }
    const bool on = m_limitingOn.load(std::memory_order_acquire);
    if (m_restart.exchange(false, std::memory_order_acq_rel))
        restartGlide();
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const bool pending = m_pending.exchange(false, std::memory_order_acq_rel);

    if (pending && on) {
        const float dz = dezipStep();
        bool again = false;
        auto stepFor = [&](float& current, float target, float limit) {
            float step = (target - current) * dz;
            if (std::fabs(step) < limit * SILENT) {
                current = target;
                step = 0.0f;
            } else {
                again = true;
            }
            return step;
        };
        // A record being written is taken next block; meanwhile the glide goes on to the last one.
        if (!readTargets(m_targets))
            again = true;
        const float tStep = stepFor(m_threshold, m_targets.threshold, 70.0f);
        const float kStep = stepFor(m_knee, m_targets.knee, 40.0f);
        const float mStep = stepFor(m_makeUp, m_targets.makeUp, 50.0f);
        const float rStep = stepFor(m_releaseCoefficient, m_targets.releaseCoefficient, 1.0f);
        if (again)
            m_pending.store(true, std::memory_order_release);
        for (unsigned int i = 0; i < frames; ++i) {
            m_threshold += tStep;
            m_knee += kStep;
            m_makeUp += mStep;
            m_releaseCoefficient += rStep;
            m_releaseComplement = 1.0f - m_releaseCoefficient;
            updateDerived();
            const float l = inL[i];
            const float r = inR[i];
            processSideChain(l, r);
            const float dl = delay(0, l);
            const float dr = delay(1, r);
            advanceWriteIndex();
            outL[i] = dl * m_gain;
            outR[i] = dr * m_gain;
        }
        updateDerived();
    } else if (on) {
        renderSteady(inL, inR, outL, outR, frames);
    } else {
        float step = 0.0f;
        if (pending) {
            step = (1.0f - m_gain) * dezipStep();
            if (std::fabs(step) < 1.3f * SILENT) {
                m_gain = 1.0f;
                step = 0.0f;
            } else {
                m_pending.store(true, std::memory_order_release);
            }
        }
        for (unsigned int i = 0; i < frames; ++i) {
            m_gain += step;
            const float dl = delay(0, inL[i]);
            const float dr = delay(1, inR[i]);
            advanceWriteIndex();
            outL[i] = dl * m_gain;
            outR[i] = dr * m_gain;
        }
    }
    m_publishedGain.store(m_gain, std::memory_order_relaxed);
    m_publishedMakeUpLevel.store(m_makeUpLevel, std::memory_order_relaxed);
}
