#include "soundengine/parts/synths/harmonizer.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr float kLnSemi = 0.057762265f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kDenorm = 1e-8f;

const qkParameterTypedB& thruType()
{
    static const qkParameterTypedB type(0.0f, "%+.1f", "-Inf", -100.0f, "dB");
    return type;
}
const qkParameterTypeString& modeType()
{
    static const qkParameterTypeString type("Relative|Absolute", -1);
    return type;
}
const qkParameterTypeOnOff& polyType()
{
    static const qkParameterTypeOnOff type;
    return type;
}
const qkParameterTypeFloat& formantType()
{
    static const qkParameterTypeFloat type(-12.0f, 12.0f, "%+.2f", "");
    return type;
}
const qkParameterTypePercent& percentType()
{
    static const qkParameterTypePercent type("%.0f");
    return type;
}

template <typename T> T readAt(const unsigned char* message, std::size_t at) noexcept
{
    T value {};
    std::memcpy(&value, message + at, sizeof value);
    return value;
}

float finiteOr(float value, float fallback) noexcept
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

const qkParameterInfo Harmonizer::PI[kParameters] = {
    qkParameterInfo(0, "Thru", 0, 0.0f, "Thru", &thruType(), nullptr, 0),
    qkParameterInfo(1, "Mode", 0, 0.0f, "Mode", &modeType(), nullptr, 0),
    qkParameterInfo(2, "Poly", 0, 0.0f, "Polyphonic", &polyType(), nullptr, 0),
    qkParameterInfo(3, "Formant", 0, 0.5f, "Formant", &formantType(), nullptr, 0),
    qkParameterInfo(4, "KeyFormant", 0, 1.0f, "Key>Formant", &percentType(), nullptr, 0),
    qkParameterInfo(5, "Test", 0, 0.0f, "Test", &percentType(), nullptr, 0),
};

int Harmonizer::decimationFor(float sampleRate) noexcept
{
    // Below 7200 Hz the quotient would be 0: the tracker then runs at the full rate.
    return std::max(1, static_cast<int>(sampleRate / 7200.0f));
}

Harmonizer::Harmonizer(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager)
    : qkDSP(parent, info)
{
    initParams(PI, kParameters, kParameters);
    ZqPatch* patch = ZqPatch::getZqPatch(parent);
    initVoiceList(patch, patch && patch->getVoiceManager() ? patch->getVoiceManager() : manager);
    m_recordFits = voiceRecordFits(voiceBytes());
    reset(info);
}

float Harmonizer::formantIncrement(int note) const noexcept
{
    return 0.5f * std::exp(static_cast<float>(note - 60) * m_keyFormant * kLnSemi + m_formantShift);
}

void Harmonizer::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    const float v = getParameter(index);
    switch (index) {
    case kThru:
        m_thruTarget = v * v;
        break;
    case kFormant:
        m_formantShift = (24.0f * v - 12.0f) * kLnSemi;
        break;
    case kKeyFormant:
        m_keyFormant = v;
        break;
    case kTest:
        m_testIncrement = 4000.0f * v * v / m_sampleRate;
        break;
    default:
        break;
    }
}

void Harmonizer::reset(qkStreamInfo* info)
{
    resetVoiceList();
    qkDSP::reset(info);
    int maxFrames = 512;
    if (const qkStreamInfo* stream = getStreamInfo()) {
        m_sampleRate = stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
        maxFrames = std::max(1, stream->getMaxFrames());
    }
    m_size = 2 * std::max(1, static_cast<int>(m_sampleRate));
    m_history.reset(static_cast<std::size_t>(m_size), 2);
    m_history.clear();
    m_write = m_size;
    m_decimationCountdown = 1;
    m_analysisCountdown = 1;
    m_decimation = decimationFor(m_sampleRate);
    m_antiAlias.init();
    m_antiAlias.setFrequency(1.0f / static_cast<float>(m_decimation));
    m_period = m_sampleRate / 1800.0f;
    m_maxLag = std::max(4, static_cast<int>(m_sampleRate / (static_cast<float>(m_decimation) * 95.0f)));
    m_ringLength = m_maxLag + kWindow;
    m_ringIndex = m_ringLength;
    m_ring.reset(2 * static_cast<std::size_t>(m_ringLength));
    m_ring.clear();
    m_analysis.init(kWindow, m_maxLag);
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    m_thruSmoothing = 32.0f / m_sampleRate;
    if (static_cast<float>(maxFrames) * 32.0f / m_sampleRate > 1.0f)
        m_thruSmoothing = 1.0f / static_cast<float>(maxFrames);
    m_thru = m_thruTarget;
}

void Harmonizer::killVoice(ZqVoice* voice, float* report) noexcept
{
    if (!voice)
        return;
    if (report) {
        report[0] = voice->reportValue1();
        report[1] = voice->reportValue2();
    }
    voice->state = 1;
    recordOf(voice)->targetLevel = 0.0f;
}

void Harmonizer::releaseAll() noexcept
{
    for (ZqVoice* voice = voices(); voice; voice = voice->nextOfUser) {
        voice->state = 1;
        recordOf(voice)->targetLevel = 0.0f;
    }
}

long Harmonizer::midi(const unsigned char* message)
{
    if (!message || (message[0] & 0x0F) != 0)
        return 0;
    switch (message[0]) {
    case 0x10: {
        if (!m_recordFits)
            return 1;
        ZqVoice* voice = allocVoice(0, nullptr);
        if (!voice)
            return 1;
        Voice& v = *ZqVoiceSlot::emplace<Voice>(voice);
        v.note = message[1] & 0x7F;
        const auto transpose = static_cast<float>(std::clamp(readAt<std::int32_t>(message, 4), -128, 128));
        const float pitch = std::clamp(finiteOr(readAt<float>(message, 8), 0.0f), -128.0f, 128.0f);
        v.halfRatio = 0.5f * std::exp((static_cast<float>(v.note) + transpose + pitch - 60.0f) * kLnSemi);
        // Before the first block the write position stands one past the ring's end.
        const int newest = m_write < m_size ? m_write : m_write - m_size;
        v.a = v.b = v.grainStart = { newest, 0.0f };
        v.clock = 0.0f;
        v.targetLevel = static_cast<float>(message[2] & 0x7F) * 0.5f / 127.0f;
        v.level = 0.0f;
        v.levelCoefficient = 500.0f / m_sampleRate;
        return 1;
    }
    case 0x80:
    case 0x90: {
        const int note = message[1] & 0x7F;
        for (ZqVoice* voice = voices(); voice; voice = voice->nextOfUser) {
            if (recordOf(voice)->note == note) {
                voice->state = 1;
                recordOf(voice)->targetLevel = 0.0f;
            }
        }
        return 1;
    }
    case 0x30: {
        const float position = std::clamp(finiteOr(readAt<float>(message, 4), 0.0f), -1.0f, 1.0f);
        const float offset = std::clamp(finiteOr(readAt<float>(message, 8), 0.0f), -48.0f, 48.0f);
        const float range = static_cast<float>(position > 0.0f ? message[1] : message[2]);
        m_bendFactor = std::exp((range * position + offset) * kLnSemi);
        return 1;
    }
    case 0xB0:
        if (message[1] == 120 || message[1] == 123)
            releaseAll();
        return 1;
    default:
        return 0;
    }
}

void Harmonizer::track(float left, float right) noexcept
{
    const auto y = static_cast<float>(m_antiAlias.process((left + 0.8f * right + kDenorm) * 0.5f));
    if (--m_decimationCountdown > 0)
        return;
    m_decimationCountdown = m_decimation;
    float* ring = m_ring.data();
    m_ringIndex = m_ringIndex == 0 ? m_ringLength - 1 : m_ringIndex - 1;
    ring[m_ringIndex] = y;
    ring[m_ringIndex + m_ringLength] = y;
    if (--m_analysisCountdown == 0) {
        float confidence = 0.0f;
        const float p = m_analysis.bestPitchPeriod(ring + m_ringIndex, 3, m_ringLength - 86, &confidence);
        if (confidence > 0.1f && std::isfinite(p) && p > 0.0f) {
            m_period = static_cast<float>(m_decimation) * p;
            m_analysisCountdown = static_cast<int>(p);
        }
        // Once per period, never more often than every 43 decimated samples.
        if (m_analysisCountdown < kMinAnalysisInterval)
            m_analysisCountdown = kMinAnalysisInterval;
    }
}

void Harmonizer::advance(Head& head) const noexcept
{
    while (head.fraction > 1.0f) {
        head.fraction -= 1.0f;
        head.index += 2;
        if (head.index >= m_size)
            head.index = 0;
    }
}

void Harmonizer::readTwice(Head& head, float q, float& left, float& right) const noexcept
{
    const float* h = m_history.data();
    left = 0.0f;
    right = 0.0f;
    for (int read = 0; read < 2; ++read) {
        const int i = head.index;
        left += h[i] + (h[i + 2] - h[i]) * head.fraction;
        right += h[i + 1] + (h[i + 3] - h[i + 1]) * head.fraction;
        head.fraction += q;
        advance(head);
    }
}

bool Harmonizer::renderVoice(ZqVoice* voice, float* outLeft, float* outRight, long frames) noexcept
{
    Voice& v = *recordOf(voice);
    const float levelTarget = voice->state > 1 ? v.targetLevel : 0.0f;
    const float g = 2.0f * v.halfRatio * m_bendFactor / std::max(m_period, 1.0f);
    const float q = formantIncrement(v.note);
    const float period = std::max(m_period, 1.0f);
    for (long i = 0; i < frames; ++i) {
        float aLeft = 0.0f;
        float aRight = 0.0f;
        float bLeft = 0.0f;
        float bRight = 0.0f;
        readTwice(v.a, q, aLeft, aRight);
        readTwice(v.b, q, bLeft, bRight);
        const float mixLeft = aLeft + (bLeft - aLeft) * v.clock;
        const float mixRight = aRight + (bRight - aRight) * v.clock;
        v.clock += g;
        if (v.clock >= 1.0f) {
            v.clock -= std::floor(v.clock);
            v.a = v.b;
            // The stored start moved towards the newest audio by whole periods.
            int age = v.grainStart.index - m_write;
            if (age < 0)
                age += m_size;
            const float a = static_cast<float>(age / 2);
            const float d = a > period ? std::ceil(a / period - 1.0f) * period : 0.0f;
            const auto whole = static_cast<int>(d);
            float fraction = v.grainStart.fraction - (d - static_cast<float>(whole));
            int index = v.grainStart.index - 2 * whole;
            if (fraction < 0.0f) {
                fraction += 1.0f;
                index -= 2;
            }
            while (index < 0)
                index += m_size;
            v.grainStart = { index, fraction };
            v.b = v.grainStart;
        }
        v.level += (levelTarget - v.level) * v.levelCoefficient;
        v.y[0] += (mixLeft + kDenorm - v.y[0]) * 1.35f;
        v.y[1] += (mixRight + kDenorm - v.y[1]) * 1.35f;
        outLeft[i] += v.y[0] * v.level;
        outRight[i] += v.y[1] * v.level;
    }
    voice->priority = static_cast<float>(voice->state + m_priority) + v.level;
    return v.level > 1e-4f;
}

void Harmonizer::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    if (!outputs || !outputs[0] || !outputs[1] || frames <= 0)
        return;
    float** in = inputs && inputs[0] && inputs[1] ? inputs : outputs;
    float* inLeft = in[0] + offset;
    float* inRight = in[1] + offset;
    float* outLeft = outputs[0] + offset;
    float* outRight = outputs[1] + offset;
    if (m_testIncrement > 0.0f) {
        flags &= ~kFlagInputsSilent;
        for (long i = 0; i < frames; ++i) {
            m_testPhase += m_testIncrement;
            if (m_testPhase >= 1.0f)
                m_testPhase -= 1.0f;
            inLeft[i] = inRight[i] = 0.25f * std::sin(kTwoPi * m_testPhase);
        }
    }
    float step = 0.0f;
    if (std::fabs(m_thruTarget - m_thru) >= 1e-4f)
        step = (m_thruTarget - m_thru) * m_thruSmoothing;
    else
        m_thru = m_thruTarget;
    float* h = m_history.data();
    for (long i = 0; i < frames; ++i) {
        const float left = inLeft[i];
        const float right = inRight[i];
        if (m_write < 2) {
            h[m_size] = h[0];
            h[m_size + 1] = h[1];
            m_write += m_size;
        }
        m_write -= 2;
        h[m_write] = left;
        h[m_write + 1] = right;
        outLeft[i] = m_thru * left;
        outRight[i] = m_thru * right;
        m_thru += step;
        track(left, right);
    }
    if (voices())
        flags &= ~kFlagOutputSilent;
    for (ZqVoice* voice = voices(); voice;) {
        ZqVoice* next = voice->nextOfUser;
        if (!renderVoice(voice, outLeft, outRight, frames) && unlist(voice))
            freeVoice(voice);
        voice = next;
    }
    if (!(flags & kFlagInputsSilent) && m_thruTarget + m_thru > 0.0f)
        flags &= ~kFlagOutputSilent;
}
