#include "soundengine/parts/effects/stereowidth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

const qkParameterTypeString& modeType()
{
    static const qkParameterTypeString t("Adjust|Comb|Phase", -1);
    return t;
}

const qkParameterTypeSquared& delayType()
{
    static const qkParameterTypeSquared t(0.0f, 8.0f, "%.1f", "ms");
    return t;
}

const qkParameterTypeExp& cornerType()
{
    static const qkParameterTypeExp t(63.0f, 16000.0f, "", "Hz");
    return t;
}

const qkParameterTypeWidthAllpass& allpassType()
{
    static const qkParameterTypeWidthAllpass t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    return {
        entry("Mode", "Mode", 0.0f, &modeType()),
        entry("Width", "Width", 0.5f, &ZqEffect::P_Percent200()),
        entry("Low", "Low", 0.5f, &ZqEffect::P_Percent200()),
        entry("Mid", "Mid", 0.5f, &ZqEffect::P_Percent200()),
        entry("High", "High", 0.5f, &ZqEffect::P_Percent200()),
        entry("Delay", "Delay", 0.0f, &delayType()),
        entry("LevelTrim", "Level Trim", 0.5f, &ZqEffect::P_dB_12()),
        entry("PanTrim", "Pan Trim", 0.5f, &ZqEffect::P_Pan()),
    };
}

// In Comb mode the delay never falls below this (normalised) value.
constexpr float kCombMinimum = 0.076f;

} // namespace

qkParameterTypeWidthAllpass::qkParameterTypeWidthAllpass()
    : qkParameterTypeExp(63.0f, 16000.0f, "", "Hz")
{
}

void qkParameterTypeWidthAllpass::value2string(char* buffer, float value) const
{
    if (value > 0.99f)
        buffer[0] = '\0';
    else
        qkParameterTypeExp::value2string(buffer, value);
}

void qkParameterTypeWidthAllpass::units2string(char* buffer, float value) const
{
    if (value > 0.99f)
        std::strcpy(buffer, "Off");
    else
        qkParameterTypeExp::units2string(buffer, value);
}

StereoWidth::StereoWidth(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    for (int band = 0; band < 3; ++band) {
        m_bandRecord[band] = *qkDSP::getParameterInfo(kLow + band);
        m_phaseRecord[band] = m_bandRecord[band];
        m_phaseRecord[band].type = band == 0 ? static_cast<const qkParameterType*>(&cornerType()) : &allpassType();
    }
    prepare(sampleRate());
    m_length = static_cast<long>(m_line.count());
    for (long i = 0; i < kParameters; ++i)
        StereoWidth::setParameter(i, getParameter(i));
    snap();
}

StereoWidth::~StereoWidth() = default;

void StereoWidth::prepare(float sampleRate)
{
    const auto wanted = static_cast<std::size_t>(std::max(1.0f, std::trunc(sampleRate * 0.01f)));
    if (m_line.count() < wanted)
        m_line.reset(wanted, 1);
}

const qkParameterInfo* StereoWidth::getParameterInfo(long index)
{
    if (index >= kLow && index <= kHigh) {
        const bool phase = m_modeRequested.load(std::memory_order_relaxed) == kPhase;
        return phase ? &m_phaseRecord[index - kLow] : &m_bandRecord[index - kLow];
    }
    return qkDSP::getParameterInfo(index);
}

float StereoWidth::apfFreq(float value, float ratio) const noexcept
{
    if (value > 0.99f)
        return -0.999f;
    const float d = std::min(0.999f, std::exp(4.6052f * value) * ratio * 150.0f * samplePeriod());
    const float t = std::tan(1.57f * d);
    return (1.0f - t) / (1.0f + t);
}

void StereoWidth::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters || !std::isfinite(value))
        return;
    qkDSP::setParameter(index, value);
    constexpr auto relaxed = std::memory_order_relaxed;
    const float v = getParameter(index);
    switch (index) {
    case kMode: {
        const int mode = std::clamp(modeType().value2int(v), 0, 2);
        const bool switched = mode != m_modeRequested.exchange(mode, relaxed);
        setDelay();
        StereoWidth::setParameter(kWidth, getParameter(kWidth));
        // Editors re-read the band records, which have the other types now.
        if (switched && observer()) {
            for (long band = kLow; band <= kHigh; ++band)
                notifyObservers(2, band, getParameter(band), nullptr, 0);
        }
        break;
    }
    case kWidth:
        m_rightRatio.store(9.0f * v * v + 1.0f, relaxed);
        for (int band = 0; band < 3; ++band)
            setBand(band);
        m_target[kMidGain].store(1.0f - 0.75f * (2.0f * v - v * v), relaxed);
        break;
    case kLow:
    case kMid:
    case kHigh:
        setBand(static_cast<int>(index - kLow));
        break;
    case kDelay:
        setDelay();
        break;
    default:
        setTrim();
        break;
    }
    m_changing.store(true, std::memory_order_release);
}

void StereoWidth::setBand(int band) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float v = getParameter(kLow + band);
    m_target[kAllpass + 2 * band].store(apfFreq(v, 1.0f), relaxed);
    m_target[kAllpass + 2 * band + 1].store(apfFreq(v, m_rightRatio.load(relaxed)), relaxed);
    m_target[kBandGain + band].store(4.0f * getParameter(kWidth) * v, relaxed);
}

void StereoWidth::setDelay() noexcept
{
    float x = getParameter(kDelay);
    if (m_modeRequested.load(std::memory_order_relaxed) == kComb)
        x = std::max(x, kCombMinimum);
    const float frames = std::floor(sampleRate() * delayType().value2float(x) * 0.001f);
    // Within the line whatever the rate (0.8 of its length at most).
    m_delayTarget.store(std::clamp(frames, 0.0f, static_cast<float>(m_length - 1)), std::memory_order_relaxed);
}

void StereoWidth::setTrim() noexcept
{
    const float level = getParameter(kLevelTrim);
    const float pan = getParameter(kPanTrim);
    const float g = (1.0f - 0.5858f * std::fabs(pan - 0.5f)) * 4.0f * level * level;
    const float right = pan * g;
    m_target[kOutRight].store(right, std::memory_order_relaxed);
    m_target[kOutLeft].store(g - right, std::memory_order_relaxed);
}

void StereoWidth::snap() noexcept
{
    m_modeInEffect = m_modeRequested.load(std::memory_order_relaxed);
    for (int v = 0; v < kValues; ++v) {
        m_value[v] = m_target[v].load(std::memory_order_relaxed);
        m_step[v] = 0.0f;
    }
    m_delay = m_delayTarget.load(std::memory_order_relaxed);
    m_changing.store(false, std::memory_order_relaxed);
}

void StereoWidth::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float rate = sampleRate();
    // Normally prepared already on the control side; a reset to a higher
    // rate before placement grows the line here.
    prepare(rate);
    m_length = std::min(static_cast<long>(std::max(1.0f, std::trunc(rate * 0.01f))), static_cast<long>(m_line.count()));
    m_line.clear();
    m_write = 0;
    m_a = m_b = 0.0f;
    std::memset(m_chain, 0, sizeof m_chain);
    m_c280 = onePoleCoeff(280.0f * samplePeriod());
    m_c3600 = onePoleCoeff(3600.0f * samplePeriod());
    for (long i = 0; i < kParameters; ++i)
        StereoWidth::setParameter(i, getParameter(i));
    snap();
}

bool StereoWidth::computeSteps(long frames) noexcept
{
    const int requested = m_modeRequested.load(std::memory_order_relaxed);
    const float normalLeft = m_target[kOutLeft].load(std::memory_order_relaxed);
    const float normalRight = m_target[kOutRight].load(std::memory_order_relaxed);
    // Faded out: the requested mode takes effect and the gains ramp back.
    if (m_modeInEffect != requested && m_value[kOutLeft] < 0.01f * normalLeft + 1e-6f
        && m_value[kOutRight] < 0.01f * normalRight + 1e-6f) {
        m_modeInEffect = requested;
        m_a = m_b = 0.0f;
        std::memset(m_chain, 0, sizeof m_chain);
    }
    bool changing = m_modeInEffect != requested;
    const float delayTarget = m_delayTarget.load(std::memory_order_relaxed);
    if (std::fabs(delayTarget - m_delay) < 0.01f)
        m_delay = delayTarget;
    else
        changing = true;
    const float dezip = dezipStep();
    const float rate = dezip * static_cast<float>(frames) > 1.0f ? 1.0f / static_cast<float>(frames) : dezip;
    for (int v = 0; v < kValues; ++v) {
        float target = m_target[v].load(std::memory_order_relaxed);
        if ((v == kOutLeft || v == kOutRight) && m_modeInEffect != requested)
            target = 0.0f;
        const float step = (target - m_value[v]) * rate;
        if (std::fabs(step) < 1e-6f) {
            m_step[v] = 0.0f;
            m_value[v] = target;
        } else {
            m_step[v] = step;
            changing = true;
        }
    }
    return changing;
}

void StereoWidth::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    bool changing = m_changing.exchange(false, std::memory_order_acquire);
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (!changing)
            return;
    } else {
        flags &= ~kOutputSilent;
    }
    if (changing) {
        changing = computeSteps(frames);
        if (changing)
            m_changing.store(true, std::memory_order_relaxed);
    }

    float* line = m_line.data();
    const long length = m_length;
    const float delayTarget = m_delayTarget.load(std::memory_order_relaxed);
    const float delayRate = dezipStep() * 0.3f;
    float* v = m_value;
    const float* d = m_step;
    const int mode = m_modeInEffect;
    for (long n = offset; n < offset + frames; ++n) {
        if (changing) {
            for (int k = 0; k < kValues; ++k)
                v[k] += d[k];
            m_delay += (delayTarget - m_delay) * delayRate;
        }
        const float xL = in[0][n];
        const float xR = in[1][n];
        float into = 0.0f, outL = 0.0f, outR = 0.0f;
        switch (mode) {
        case kAdjust: {
            const float m = xL + xR, s = xL - xR;
            m_a += (s + DENORM - m_a) * m_c3600;
            m_b += (m_a - m_b) * m_c280;
            const float side = (s - m_a) * v[kBandGain + 2] + (m_a - m_b) * v[kBandGain + 1] + m_b * v[kBandGain];
            into = m - side;
            outL = (m + side) * v[kOutLeft];
            break;
        }
        case kComb: {
            const float m = (xL + xR) * v[kMidGain];
            m_a += (m + DENORM - m_a) * m_c3600;
            m_b += (m_a - m_b) * m_c280;
            into = (m - m_a) * v[kBandGain + 2] + (m_a - m_b) * v[kBandGain + 1] + m_b * v[kBandGain];
            break;
        }
        default: {
            // Three first-order all-passes per chain: y = a (y_last - x) + x_last.
            for (int c = 0; c < 2; ++c) {
                float* st = m_chain[c];
                float x = 2.0f * (c == 0 ? xL : xR) + DENORM;
                for (int stage = 0; stage < 3; ++stage) {
                    const float y = v[kAllpass + 2 * stage + c] * (st[stage + 1] - x) + st[stage];
                    st[stage] = x;
                    x = y;
                }
                st[3] = x;
                if (c == 0)
                    outL = x * v[kOutLeft];
                else
                    into = x;
            }
            break;
        }
        }

        // The right channel's line: written downwards, read trunc(delay) frames back.
        line[m_write] = into;
        if (m_write == 0)
            line[length] = into;
        const long whole = static_cast<long>(m_delay);
        long r = m_write + whole;
        if (r >= length)
            r -= length;
        const float delayed = line[r] + (line[r + 1] - line[r]) * (m_delay - static_cast<float>(whole));
        m_write = m_write == 0 ? length - 1 : m_write - 1;

        if (mode == kComb) {
            const float m = (xL + xR) * v[kMidGain];
            const float side = (xL - xR) * v[kMidGain] + delayed;
            outL = (m + side) * v[kOutLeft];
            outR = (m - side) * v[kOutRight];
        } else {
            outR = delayed * v[kOutRight];
        }
        out[0][n] = outL;
        out[1][n] = outR;
    }

    if (mode == kPhase) {
        for (int k = kBandGain; k <= kMidGain; ++k) {
            if (k == kOutLeft || k == kOutRight)
                continue;
            v[k] = m_target[k].load(std::memory_order_relaxed);
            m_step[k] = 0.0f;
        }
    } else {
        if (mode == kAdjust) {
            v[kMidGain] = m_target[kMidGain].load(std::memory_order_relaxed);
            m_step[kMidGain] = 0.0f;
        }
        std::memset(m_chain, 0, sizeof m_chain);
    }
}
