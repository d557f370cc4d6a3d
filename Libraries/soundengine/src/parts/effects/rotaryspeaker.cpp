#include "soundengine/parts/effects/rotaryspeaker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

struct Types {
    qkParameterTypeString speed { "Slow|Stop|Fast", -1 };
    qkParameterTypeFloat slow { 0.5f, 1.5f, "%.1f", "Hz" };
    qkParameterTypeFloat fast { 3.0f, 9.0f, "%.1f", "Hz" };
    qkParameterTypeExp xover { 400.0f, 1600.0f, "", "Hz" };
    qkParameterTypeString model { "A|B", -1 };
};

const Types& types()
{
    static const Types t;
    return t;
}

std::vector<qkParameterInfo> table()
{
    using P = qkParameterInfo;
    const Types& t = types();
    return {
        P::withDisplay("Speed", "Speed", 1.0f, &t.speed),
        P::withDisplay("Slow", "Slow Speed", 0.5f, &t.slow),
        P::withDisplay("Fast", "Fast Speed", 0.5f, &t.fast),
        P::withDisplay("Xover", "Crossover", 0.5f, &t.xover),
        P::withDisplay("Balance", "Lo/Hi Balance", 0.5f, &RotarySpeaker::P_Balance()),
        P::withDisplay("Drive", "Overdrive", 0.2f, &ZqEffect::P_Percent()),
        P::withDisplay("Width", "Width", 1.0f, &ZqEffect::P_Percent()),
        P::withDisplay("Mix", "Mix", 1.0f, &ZqEffect::P_Percent()),
        P::withDisplay("Model", "Model", 0.0f, &t.model),
        P::withDisplay("Chorus", "Chorus", 0.5f, &ZqEffect::P_Percent()),
        P::withDisplay("FlaDepth", "Fla Mix", 0.45f, &ZqEffect::P_Percent()),
        P::withDisplay("ChoDepth", "Cho Mix", 0.5f, &ZqEffect::P_Percent()),
    };
}

float tri(float x) noexcept
{
    return x <= 0.5f ? x : 1.0f - x;
}

} // namespace

const std::array<float, 60> RotarySpeaker::deltab = { 0.31f, 0.28f, 0.32f, 0.13f, 0.05f, 0.24f, 0.5f, 0.77f, 0.97f,
    0.67f, 0.33f, 0.28f, 0.21f, 0.28f, 0.16f, 0.38f, 0.31f, 0.0f, 0.0f, 0.0f,
    // lattice above 46 kHz
    -0.470516f, 0.273727f, 0.270388f, 0.210434f, 0.149565f, 0.047009f, 0.272814f, 0.213043f, 0.108029f, 0.314345f,
    0.127739f, 0.153639f, -0.043008f, 0.209059f, 0.216511f, 0.004638f, -0.030756f, 0.149969f, 0.039422f, 0.152509f,
    // lattice otherwise
    -0.486413f, 0.418845f, 0.190945f, 0.295647f, 0.014368f, 0.232066f, 0.268487f, 0.156058f, 0.275748f, 0.212702f,
    0.108999f, 0.026464f, 0.236691f, 0.23234f, -0.0814f, 0.179234f, 0.069965f, 0.258535f, -0.078043f, 0.236505f };

qkParameterTypeLoHiBal::qkParameterTypeLoHiBal()
    : qkParameterTypeFloat(0.0f, 100.0f, "%.0f", "")
{
}

void qkParameterTypeLoHiBal::value2string(char* buffer, float value) const
{
    const float v = std::clamp(value, 0.0f, 1.0f);
    std::snprintf(buffer, kParameterTextSize, "%.0f:%.0f", 100.0f - 100.0f * v, 100.0f * v);
}

const qkParameterTypeLoHiBal& RotarySpeaker::P_Balance()
{
    static const qkParameterTypeLoHiBal type;
    return type;
}

RotarySpeaker::RotarySpeaker(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(table(), parent, info)
{
    initParams(qkDSP::getParameterInfo(0), kVisibleParameters, kParameters);
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
}

RotarySpeaker::~RotarySpeaker() = default;

void RotarySpeaker::setupLattice(float sampleRate)
{
    float reduced = sampleRate;
    long rows = 3;
    while (reduced > 64000.0f) {
        reduced *= 0.5f;
        rows *= 2;
    }
    const bool high = reduced > 46000.0f;
    m_latticeGain = high ? 0.4028f : 0.3556f;
    std::copy_n(deltab.begin() + (high ? 20 : 40), 20, m_coefficients.begin());
    m_lattice.setCoeffs(m_coefficients.data(), 20, &m_latticeGain, rows);
}

void RotarySpeaker::prepare(float sampleRate)
{
    const auto length = static_cast<std::size_t>(sampleRate * 0.05f) + 2;
    if (m_line.count() < length)
        m_line.reset(length);
    setupLattice(sampleRate);
}

void RotarySpeaker::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index == kSpeed || index == kSlow || index == kFast)
        apply(kSpeed, getParameter(kSpeed));
    else if (index >= 0 && index < kParameters)
        apply(index, getParameter(index));
}

void RotarySpeaker::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float T = samplePeriod();
    const float rate = sampleRate();
    switch (index) {
    case kSpeed:
    case kSlow:
    case kFast: {
        const int speed = types().speed.value2int(getParameter(kSpeed));
        const float s = getParameter(kSlow), f = getParameter(kFast);
        m_hornTarget.store(speed == 0 ? (s + 0.5f) * 217.6f * T
                : speed == 2          ? (f + 0.5f) * 1669.12f * T
                                      : 0.0f,
            relaxed);
        m_drumTarget.store(speed == 0 ? (s + 0.5f) * 22.72f * T : speed == 2 ? (f + 0.5f) * 92.32f * T : 0.0f, relaxed);
        break;
    }
    case kXover:
        m_xover.store(std::exp(v * 1.386f + 8.7f) * T, relaxed);
        break;
    case kBalance:
        m_balanceTarget.store(v + 1e-8f, relaxed);
        break;
    case kDrive:
        m_driveGainTarget.store(8.0f * v, relaxed);
        m_driveCoefficient.store((5000.0f * v * v + 3160.0f) * T, relaxed);
        m_curveTarget.store(v - 0.5f * v * v, relaxed);
        break;
    case kWidth:
        m_widthCoefficient.store(0.5f - 0.65f * v, relaxed);
        break;
    case kMix:
        m_mixTarget.store(v, relaxed);
        break;
    case kModel:
        m_modelB.store(v >= 0.5f, relaxed);
        break;
    case kChorus:
        m_delayDepth.store(rate * 0.00136f * v, relaxed);
        break;
    case kFlaDepth:
        m_hornDamping.store(0.6f - 0.35f * v, relaxed);
        break;
    default:
        break;
    }
}

void RotarySpeaker::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float rate = sampleRate();
    const float T = samplePeriod();
    if (info)
        prepare(rate); // the owner's thread: grows only
    m_lattice.reset();
    m_countdown = 1;
    m_write = 0;
    m_read = {};
    m_fraction = {};
    m_readRate = {};
    m_tapGain = {};
    m_tapIncrement = {};
    m_drum = {};
    m_drumTargets = {};
    m_driveState = 0.0f;
    m_preBand = m_preLow = m_preM = 0.0f;
    m_xBand = m_xLow = 0.0f;
    m_hornBand = m_hornLow = 0.0f;
    m_hornAngle = m_hornSpeed = m_drumAngle = m_drumSpeed = 0.0f;
    m_hornAcceleration = 22000.0f * T * T;
    m_drumAcceleration = 300.0f * T * T;
    m_baseDelay = 0.0004f * rate + 1.0f;
    m_preA = 20000.0f * T;
    m_preB = 1200.0f * T;
    const auto length = static_cast<int>(rate * 0.05f);
    m_length = m_line.count() >= static_cast<std::size_t>(length) + 2 ? length : 0;
    m_line.clear();
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
    m_startup = 2;
    m_mix = m_mixTarget.load(std::memory_order_relaxed);
    m_driveGain = m_driveGainTarget.load(std::memory_order_relaxed);
    m_curve = m_curveTarget.load(std::memory_order_relaxed);
    m_balance = m_balanceTarget.load(std::memory_order_relaxed);
}

void RotarySpeaker::controlUpdate(float& b, float& d, float& e) noexcept
{
    const float hornTarget = m_hornTarget.load(std::memory_order_relaxed);
    m_hornSpeed += m_hornSpeed < hornTarget ? m_hornAcceleration : -m_hornAcceleration;
    m_hornAngle += m_hornSpeed;
    if (m_hornAngle > 16.0f)
        m_hornAngle -= 16.0f;
    if (!(m_hornAngle >= 0.0f))
        m_hornAngle += 16.0f; // a speed dithering round 0 may step back over 0
    m_hornAngle = std::clamp(m_hornAngle, 0.0f, 15.9999f);
    const int i = static_cast<int>(m_hornAngle);
    const float f = m_hornAngle - static_cast<float>(i);
    const float h1 = deltab[static_cast<std::size_t>(i)]
        + (deltab[static_cast<std::size_t>(i + 1)] - deltab[static_cast<std::size_t>(i)]) * f;
    const int j = (i + 5) % 16;
    const float h2 = deltab[static_cast<std::size_t>(j)]
        + (deltab[static_cast<std::size_t>(j + 1)] - deltab[static_cast<std::size_t>(j)]) * f;
    m_tapIncrement[0] = ((1.5f * h1 + 0.2f) * b - m_tapGain[0]) / 16.0f;
    m_tapIncrement[1] = ((1.5f * h2 + 0.2f) * b - m_tapGain[1]) / 16.0f;
    const float depth = m_delayDepth.load(std::memory_order_relaxed);
    const auto distance = [&](int r) {
        int dist = (r - m_write) % m_length;
        return static_cast<float>(dist < 0 ? dist + m_length : dist);
    };
    m_readRate[0] = std::min(0.0f, (h1 * depth + m_baseDelay - m_fraction[0] - distance(m_read[0])) / 16.0f - 1.0f);
    m_readRate[1]
        = std::min(0.0f, (1.25f * m_baseDelay + depth * h2 - m_fraction[1] - distance(m_read[1])) / 16.0f - 1.0f);
    const float drumTarget = m_drumTarget.load(std::memory_order_relaxed);
    m_drumSpeed += m_drumSpeed < drumTarget ? m_drumAcceleration : -m_drumAcceleration;
    m_drumAngle += m_drumSpeed;
    if (m_drumAngle > 1.0f)
        m_drumAngle -= 1.0f;
    if (m_drumAngle < 0.0f)
        m_drumAngle += 1.0f;
    m_balance += (m_balanceTarget.load(std::memory_order_relaxed) - m_balance) * 0.01f;
    b = m_balance * 0.333f;
    d = getParameter(kFlaDepth) * b;
    e = getParameter(kChoDepth) * b;
    float a = m_drumAngle + 0.25f;
    if (a > 1.0f)
        a -= 1.0f;
    m_drumTargets[0] = tri(a) * (1.0f - m_balance) * 0.7f + 0.05f;
    m_drumTargets[1] = tri(m_drumAngle) * (1.0f - m_balance) * 0.7f + 0.05f;
}

void RotarySpeaker::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0)
        return;
    const float T = samplePeriod();
    if (m_length == 0) {
        std::memset(out[0] + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(out[1] + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
        flags |= kOutputSilent;
        return;
    }
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        const float k = std::min(0.1f, static_cast<float>(frames) * T);
        m_hornSpeed += (m_hornTarget.load(std::memory_order_relaxed) - m_hornSpeed) * k;
        m_hornAngle = std::fmod(m_hornAngle + static_cast<float>(frames) / 16.0f * m_hornSpeed, 16.0f);
        if (m_hornAngle < 0.0f)
            m_hornAngle += 16.0f;
        m_mix = m_mixTarget.load(std::memory_order_relaxed);
        m_driveGain = m_driveGainTarget.load(std::memory_order_relaxed);
        m_curve = m_curveTarget.load(std::memory_order_relaxed);
        m_balance = m_balanceTarget.load(std::memory_order_relaxed);
        return;
    }
    flags &= ~kOutputSilent;

    float b = m_balance * 0.333f;
    float d = getParameter(kFlaDepth) * b;
    float e = getParameter(kChoDepth) * b;
    const float dezip = dezipStep();
    const auto stepOf = [&](float target, float& current) {
        const float step = (target - current) * dezip;
        if (std::fabs(step) < 1e-6f) {
            current = target;
            return 0.0f;
        }
        return step;
    };
    const float mixStep = stepOf(m_mixTarget.load(std::memory_order_relaxed), m_mix);
    const float gainStep = stepOf(m_driveGainTarget.load(std::memory_order_relaxed), m_driveGain);
    const float curveStep = stepOf(m_curveTarget.load(std::memory_order_relaxed), m_curve);
    const float hornTarget = m_hornTarget.load(std::memory_order_relaxed);
    if (m_startup > 0) {
        --m_startup;
        m_hornSpeed = hornTarget;
        m_drumSpeed = m_drumTarget.load(std::memory_order_relaxed);
        if (hornTarget == 0.0f) {
            m_hornAngle = 2.2f;
            m_drumAngle = 0.33f;
        }
    }
    if (hornTarget == 0.0f) {
        // Stopped: the horn coasts forward to its rest angle, the drum to its own.
        const float k = std::min(0.1f, static_cast<float>(frames) * T);
        const float rest = m_hornAngle > 2.3f ? 16.1f : 2.2f;
        m_hornAngle += (rest - m_hornAngle) * k;
        m_drumAngle += (0.33f - m_drumAngle) * k;
    }

    const float driveCoefficient = m_driveCoefficient.load(std::memory_order_relaxed);
    const float xover = m_xover.load(std::memory_order_relaxed);
    const float xc = 0.33f * xover;
    const float hornDamping = m_hornDamping.load(std::memory_order_relaxed);
    const bool modelB = m_modelB.load(std::memory_order_relaxed);
    const float widthCoefficient = m_widthCoefficient.load(std::memory_order_relaxed);
    float* line = m_line.data();
    const int L = m_length;
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (long n = 0; n < frames; ++n) {
        if (--m_countdown <= 0) {
            m_countdown = 16;
            controlUpdate(b, d, e);
        }
        const float xl = inL[n], xr = inR[n];
        // Overdrive: clipped at 2 before the cubic.
        const float x = 2.0f * (xl + xr);
        m_driveGain += gainStep;
        const float u = std::clamp(m_driveGain * x, -2.0f, 2.0f);
        const float y = u - u * u * u / 12.0f;
        m_driveState += ((y - x) - m_driveState + 1e-8f) * driveCoefficient;
        float s = x + m_curve * m_driveState;
        m_curve += curveStep;
        if (!modelB) {
            m_preBand += m_preA * (s - m_preLow - m_preBand);
            m_preLow += m_preA * m_preBand;
            m_preM += (-m_preLow - m_preM) * m_preB;
            s = -(m_preLow + m_preM);
        }
        // Crossover.
        const float high = s - m_xLow - m_xBand;
        m_xBand += xc * high;
        m_xLow += xc * m_xBand;
        const float low = m_xLow;
        // Horn filter.
        float z;
        if (modelB) {
            const float old = m_hornLow;
            m_hornLow += (high - m_hornLow) * xover;
            z = m_hornLow + old;
            m_lattice.render(&z, 1, 1);
        } else {
            const float h = high - m_hornLow - hornDamping * m_hornBand;
            m_hornBand += xover * h;
            m_hornLow += xover * m_hornBand;
            z = -m_hornBand;
        }
        // The Doppler line.
        line[m_write] = z;
        if (m_write == 0) {
            line[L] = line[0];
            m_write = L - 1;
        } else {
            --m_write;
        }
        float taps[2];
        for (int t = 0; t < 2; ++t) {
            int& r = m_read[static_cast<std::size_t>(t)];
            float& frac = m_fraction[static_cast<std::size_t>(t)];
            taps[t] = line[r] + (line[r + 1] - line[r]) * frac;
            frac += m_readRate[static_cast<std::size_t>(t)];
            while (frac < 0.0f) {
                frac += 1.0f;
                r = r == 0 ? L - 1 : r - 1;
            }
        }
        m_drum[0] += (m_drumTargets[0] - m_drum[0]) * 0.002f;
        m_drum[1] += (m_drumTargets[1] - m_drum[1]) * 0.002f;
        const float left = m_tapGain[0] * (taps[0] + e * z) + d * taps[1] + m_drum[0] * low;
        const float right = m_tapGain[1] * (taps[1] + e * z) + d * taps[0] + m_drum[1] * low;
        const float w = (right - left) * widthCoefficient;
        m_mix += mixStep;
        outL[n] = xl + m_mix * (left + w - xl);
        outR[n] = xr + m_mix * (right - w - xr);
        m_tapGain[0] += m_tapIncrement[0];
        m_tapGain[1] += m_tapIncrement[1];
    }
}
