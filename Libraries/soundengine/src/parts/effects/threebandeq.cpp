#include "soundengine/parts/effects/threebandeq.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

const qkParameterTypeCutBoost& bandGainType()
{
    static const qkParameterTypeCutBoost t(ThreeBandEQ::dB_RANGE, "dB", "%+.1f");
    return t;
}

const qkParameterTypeExp& midFreqType()
{
    static const qkParameterTypeExp t(40.0f, 16000.0f, "%.0f", "Hz");
    return t;
}

const qkParameterTypeExp& highFreqType()
{
    static const qkParameterTypeExp t(2000.0f, 20000.0f, "%.0f", "Hz");
    return t;
}

const qkParameterTypeQ& qType()
{
    static const qkParameterTypeQ t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    return {
        entry("LowGain", "Low Gain", 0.5f, &bandGainType()),
        entry("LowFreq", "Low Freq", 0.5f, &ZqEffect::P_LowCut()),
        entry("MidGain", "Mid Gain", 0.5f, &bandGainType()),
        entry("MidFreq", "Mid Freq", 0.5f, &midFreqType()),
        entry("MidQ", "Mid Q", 0.5f, &qType()),
        entry("HighGain", "High Gain", 0.5f, &bandGainType()),
        entry("HighFreq", "High Freq", 0.5f, &highFreqType()),
        entry("Output", "Output", 0.5f, &ZqEffect::P_dB_Trim()),
    };
}

// Below this magnitude the mid band is skipped.
constexpr float kMidOff = 0.01f;

} // namespace

qkParameterTypeQ::qkParameterTypeQ()
    : qkParameterTypeFloat(0.5f, 10.0f, "%.2f", "")
{
}

float qkParameterTypeQ::value2float(float value) const
{
    return 1.0f / (2.0f - 1.9f * std::clamp(value, 0.0f, 1.0f));
}

void qkParameterTypeQ::value2string(char* buffer, float value) const
{
    std::snprintf(buffer, kParameterTextSize, "%.2f", static_cast<double>(value2float(value)));
}

float qkParameterTypeQ::string2value(const char* text, float current) const
{
    float q = 0.0f;
    if (!readNumber(text, q))
        return current;
    if (q < 0.5f)
        return 0.0f;
    if (q > 10.0f)
        return 1.0f;
    return (2.0f - 1.0f / q) / 1.9f;
}

float ThreeBandEQ::svfFreq(float f, float damping) noexcept
{
    const float a = 1.0f - std::cos(6.2831855f * f);
    const float b = 0.5f * a * damping;
    return std::sqrt(b * b + 2.0f * a) - b;
}

ThreeBandEQ::ThreeBandEQ(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    for (long i = 0; i < kParameters; ++i)
        ThreeBandEQ::setParameter(i, getParameter(i));
    for (int v = 0; v < kValues; ++v)
        m_current[v] = m_target[v].load(std::memory_order_relaxed);
    m_gliding.store(false, std::memory_order_relaxed);
}

ThreeBandEQ::~ThreeBandEQ() = default;

void ThreeBandEQ::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters || !std::isfinite(value))
        return;
    qkDSP::setParameter(index, value);
    switch (index) {
    case kLowGain:
    case kLowFreq:
        deriveLow();
        break;
    case kMidGain:
    case kMidFreq:
    case kMidQ:
        deriveMid();
        break;
    case kHighGain:
    case kHighFreq:
        deriveHigh();
        break;
    default:
        m_target[kOutputGain].store(std::exp(4.6052f * getParameter(kOutput) - 2.3026f), std::memory_order_relaxed);
        break;
    }
    m_gliding.store(true, std::memory_order_release);
}

void ThreeBandEQ::deriveLow() noexcept
{
    const float beta = std::exp((getParameter(kLowGain) - 0.5f) * dB_RANGE * 0.115f);
    const float f = ZqEffect::P_LowCut().value2float(getParameter(kLowFreq));
    // Held at 1 where low rates would take the one-pole past its stable range.
    m_target[kLowCoeff].store(std::min(1.0f, 13.0f * f * samplePeriod() / beta), std::memory_order_relaxed);
    m_target[kLowShelfGain].store((beta * beta - 1.0f) * 0.5f, std::memory_order_relaxed);
}

void ThreeBandEQ::deriveMid() noexcept
{
    const float a = (std::exp((getParameter(kMidGain) - 0.5f) * dB_RANGE * 0.23f) - 1.0f) * 0.5f;
    const float damping = (1.75f - 1.7f * getParameter(kMidQ)) * (a >= 0.0f ? 1.0f : 2.0f);
    // Below the Nyquist frequency, where the low rates would fold the band back.
    const float f = std::min(0.45f, midFreqType().value2float(getParameter(kMidFreq)) * samplePeriod());
    m_target[kMidAmount].store(a, std::memory_order_relaxed);
    m_target[kMidDamping].store(damping, std::memory_order_relaxed);
    m_target[kMidCoeff].store(svfFreq(f, damping), std::memory_order_relaxed);
}

void ThreeBandEQ::deriveHigh() noexcept
{
    const float beta = std::exp((getParameter(kHighGain) - 0.5f) * dB_RANGE * 0.115f);
    float x = std::min(0.5f, highFreqType().value2float(getParameter(kHighFreq)) * samplePeriod());
    x = -2.0f * x * x + 3.14f * x;
    m_target[kHighCoeff].store(std::min(1.0f, ((1.0f - beta) * 0.7f * x + beta) * x), std::memory_order_relaxed);
    m_target[kHighShelfGain].store((beta * beta - 1.0f) * 0.5f, std::memory_order_relaxed);
}

void ThreeBandEQ::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    for (long i = 0; i < kParameters; ++i)
        ThreeBandEQ::setParameter(i, getParameter(i));
    m_gliding.store(false, std::memory_order_relaxed);
    for (Channel& c : m_channel)
        c = Channel {};
    for (int v = 0; v < kValues; ++v) {
        m_current[v] = m_target[v].load(std::memory_order_relaxed);
        m_step[v] = 0.0f;
    }
}

void ThreeBandEQ::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    bool glide = m_gliding.exchange(false, std::memory_order_acquire);
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (!glide)
            return;
    } else {
        flags &= ~kOutputSilent;
    }

    if (glide) {
        // A long block never carries a value past its target.
        const float dezip = dezipStep();
        const float rate = dezip * static_cast<float>(frames) > 1.0f ? 1.0f / static_cast<float>(frames) : dezip;
        glide = false;
        for (int v = 0; v < kValues; ++v) {
            const float step = (m_target[v].load(std::memory_order_relaxed) - m_current[v]) * rate;
            if (std::fabs(step) < 1e-6f) {
                m_current[v] = m_target[v].load(std::memory_order_relaxed);
                m_step[v] = 0.0f;
            } else {
                m_step[v] = step;
                glide = true;
            }
        }
        if (glide)
            m_gliding.store(true, std::memory_order_relaxed);
    }

    if (glide)
        run<true, true>(in, out, frames, offset);
    else if (std::fabs(m_current[kMidAmount]) > kMidOff)
        run<false, true>(in, out, frames, offset);
    else
        run<false, false>(in, out, frames, offset);

    for (Channel& c : m_channel) {
        if (std::fabs(c.lowShelf) < DENORM)
            c.lowShelf = 0.0f;
        if (std::fabs(c.highShelf) < DENORM)
            c.highShelf = 0.0f;
    }
}

template <bool Glide, bool Mid> void ThreeBandEQ::run(float** in, float** out, long frames, long offset) noexcept
{
    float v[kValues];
    std::copy(std::begin(m_current), std::end(m_current), v);
    Channel ch[2] = { m_channel[0], m_channel[1] };
    for (long n = offset; n < offset + frames; ++n) {
        float damping = v[kMidDamping];
        if (Glide) {
            // While gliding the damping is held where the band stays stable.
            float limit = 1.98f - v[kMidCoeff];
            limit = (0.15f * limit * limit + 0.3f) * limit * limit * limit + limit;
            damping = std::min(damping, limit);
        }
        for (int k = 0; k < 2; ++k) {
            Channel& c = ch[k];
            const float x = in[k][n];
            float y = x;
            if (Mid) {
                c.band += v[kMidCoeff] * (damping * ((c.x1 + x) * v[kMidAmount] + DENORM - c.band) - c.low);
                c.low += v[kMidCoeff] * c.band;
                y = x + c.band;
            }
            c.x1 = x;
            const float sum = c.y1 + y;
            c.lowShelf += v[kLowCoeff] * (v[kLowShelfGain] * sum - c.lowShelf);
            c.highShelf += v[kHighCoeff] * (sum - c.highShelf);
            c.y1 = y;
            out[k][n] = v[kOutputGain] * (y + c.lowShelf + v[kHighShelfGain] * (2.0f * y - c.highShelf));
        }
        if (Glide) {
            for (int i = 0; i < kValues; ++i)
                v[i] += m_step[i];
        }
    }
    if (Glide)
        std::copy(std::begin(v), std::end(v), m_current);
    if (!Mid) {
        ch[0].band = ch[0].low = ch[1].band = ch[1].low = 0.0f;
    }
    m_channel[0] = ch[0];
    m_channel[1] = ch[1];
}

bool ThreeBandEQ::setData(long id, const void* data, long size)
{
    if (id != kPointCountId || !data || size < static_cast<long>(sizeof(std::int32_t)))
        return false;
    std::int32_t n = 0;
    std::memcpy(&n, data, sizeof n);
    // The curve storage holds 512 points and the axis marks need two.
    if (n < kMinPoints || n > kMaxPoints)
        return false;
    m_points.store(n, std::memory_order_relaxed);
    return true;
}

const char* ThreeBandEQ::getData(long id, long& size)
{
    size = 0;
    // The calling thread's own answers: valid until its next call.
    thread_local std::int32_t count = 0;
    thread_local std::array<float, kMaxPoints> curve {};
    thread_local std::array<float, 6> marks {};
    const std::int32_t n = std::clamp<std::int32_t>(m_points.load(std::memory_order_relaxed), kMinPoints, kMaxPoints);
    switch (id) {
    case kPointCountId:
        count = n;
        size = sizeof count;
        return reinterpret_cast<const char*>(&count);
    case kCurveId:
        fillCurve(curve.data(), n);
        size = static_cast<long>(n - 1) * static_cast<long>(sizeof(float));
        return reinterpret_cast<const char*>(curve.data());
    case kMarksId: {
        const float m = static_cast<float>(n - 1);
        marks[0] = 0.0f;
        const float at[4] = { 0.5663f, 0.1f, 0.9677f, 0.6667f };
        for (int k = 0; k < 4; ++k)
            marks[static_cast<std::size_t>(k) + 1] = std::floor(m * at[k] + 0.5f);
        marks[5] = m;
        size = sizeof marks;
        return reinterpret_cast<const char*>(marks.data());
    }
    default:
        return nullptr;
    }
}

void ThreeBandEQ::fillCurve(float* curve, int n) const noexcept
{
    const int m = n - 1;
    const float fm = static_cast<float>(m);
    const float midGain = getParameter(kMidGain);
    const float a = (std::exp((midGain - 0.5f) * dB_RANGE * 0.23f) - 1.0f) * 0.5f;
    if (std::fabs(a) > kMidOff) {
        const float g = (2.0f * midGain - 1.0f) * dB_RANGE;
        const float d = (0.867f * getParameter(kMidFreq) + 0.1f) * fm;
        const float w = std::exp(6.0f * getParameter(kMidQ) - 9.0f);
        for (int i = 0; i <= m; ++i) {
            const float t = static_cast<float>(i) - d;
            curve[i] = g / (w * t * t + 1.0f);
        }
    } else {
        std::fill(curve, curve + n, 0.0f);
    }

    // The shelves: a quadratic transition around each corner, the full
    // doubled gain beyond it.
    const int l = std::clamp(static_cast<int>(std::floor((0.5663f * getParameter(kLowFreq) + 0.1f) * fm)), 0, m);
    const int h = std::clamp(static_cast<int>(std::floor((0.3333f * getParameter(kHighFreq) + 0.5667f) * fm)), 0, m);
    const float e = (getParameter(kLowGain) - 0.5f) * dB_RANGE;
    const float eh = (getParameter(kHighGain) - 0.5f) * dB_RANGE;
    curve[l] += e;
    curve[h] += eh;
    int k = 0; // the transition's steps
    for (;; ++k) {
        const float s = 1.0f - 3.0f * static_cast<float>(k + 1) / fm;
        if (!(s > 0.0f))
            break;
        const float s2 = s * s;
        if (l + 1 + k <= m)
            curve[l + 1 + k] += e * s2;
        if (l - 1 - k >= 0)
            curve[l - 1 - k] += (2.0f - s2) * e;
        if (h - 1 - k >= 0)
            curve[h - 1 - k] += eh * s2;
        if (h + 1 + k <= m)
            curve[h + 1 + k] += (2.0f - s2) * eh;
    }
    for (int i = 0; i < l - k; ++i)
        curve[i] += 2.0f * e;
    for (int i = h + k + 1; i <= m; ++i)
        curve[i] += 2.0f * eh;
}
