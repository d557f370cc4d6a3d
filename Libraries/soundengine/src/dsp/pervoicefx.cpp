#include "soundengine/dsp/pervoicefx.h"

#include <algorithm>
#include <cmath>

namespace
{

struct ParameterInfo {
    const char* name;
    const qkParameterType* type;
    float defaultValue;
};

const qkParameterTypeCutBoost kCutBoost(15.0f, "dB", "%+.1f");
const qkParameterTypeExp kFreq40(40.0f, 16000.0f, "%.0f", "Hz");
const qkParameterTypeExp kQ(0.5f, 10.0f, "%.2f", "Hz");
const qkParameterTypeExp kFreq20(20.0f, 20000.0f, "%.0f", "Hz");
const qkParameterTypePercent kPercent("%.0f");
const qkParameterTypeFloat kSlope(-12.0f, 12.0f, "%+.1f", "dB/oct");
const qkParameterTypeBiPercent kBiPercent("%+.0f");
const qkParameterTypeFloat kDrive(0.0f, 40.0f, "%.1f", "dB");
const qkParameterTypeExp kFastTime(0.00001f, 0.1f, "%.5f", "s");
const qkParameterTypeExp kSlowTime(0.01f, 10.0f, "%.2f", "s");
const qkParameterTypeFloat kThreshold(-60.0f, 0.0f, "%+.1f", "dB");
const qkParameterTypeLfoRate kRate(0.01f, 20.0f, "Hz");
const qkParameterTypeFloat kPercent200(0.0f, 200.0f, "%.0f", "%");
const qkParameterTypeExp kCrushRate(100.0f, 20000.0f, "%.0f", "Hz");
const qkParameterTypeFloat kBits(1.0f, 16.0f, "%.2f", "");
const qkParameterTypeFloat kEmpty(0.0f, 1.0f, " ", "");

const std::array<std::array<ParameterInfo, 4>, PerVoiceFxParams::kModes> kInfo { {
    { { { "", &kEmpty, 0.5f }, { "", &kEmpty, 0.5f }, { "", &kEmpty, 0.5f }, { "", &kEmpty, 0.5f } } },
    { { { "Low", &kCutBoost, 0.5f }, { "High", &kCutBoost, 0.5f }, { "Mid", &kCutBoost, 0.5f },
        { "M Freq", &kFreq40, 0.5f } } },
    { { { "Gain", &kCutBoost, 0.5f }, { "Freq", &kFreq40, 0.5f }, { "Q", &kQ, 0.5f }, { "", &kEmpty, 0.5f } } },
    { { { "Freq", &kFreq20, 0.5f }, { "Reso", &kPercent, 0.5f }, { "Slope", &kSlope, 0.0f },
        { "Env", &kBiPercent, 0.5f } } },
    { { { "Drive", &kDrive, 0.5f }, { "Level", &kPercent, 0.5f }, { "Attack", &kFastTime, 0.25f },
        { "Release", &kFastTime, 0.25f } } },
    { { { "Drive", &kDrive, 0.5f }, { "Level", &kPercent, 0.5f }, { "Attack", &kFastTime, 0.5f },
        { "Release", &kSlowTime, 0.5f } } },
    { { { "Thresh", &kThreshold, 0.5f }, { "Range", &kBiPercent, 1.0f }, { "Attack", &kFastTime, 0.01f },
        { "Release", &kSlowTime, 0.5f } } },
    { { { "Rate", &kRate, 0.5f }, { "Depth", &kPercent200, 0.5f }, { "Trem", &kPercent200, 0.0f },
        { "Width", &kPercent200, 0.5f } } },
    { { { "Rate", &kRate, 0.5f }, { "Depth", &kPercent, 0.5f }, { "Center", &kPercent, 0.5f },
        { "Color", &kPercent, 0.5f } } },
    { { { "Drive", &kDrive, 0.5f }, { "Tone", &kPercent, 1.0f }, { "Level", &kPercent200, 0.5f },
        { "Thru", &kPercent, 0.0f } } },
    { { { "Drive", &kDrive, 0.5f }, { "Tone", &kPercent, 1.0f }, { "Level", &kPercent200, 0.5f },
        { "X-over", &kFreq40, 0.5f } } },
    { { { "Rate", &kCrushRate, 0.75f }, { "Random", &kPercent, 0.0f }, { "Bits", &kBits, 0.5f },
        { "Mix", &kPercent, 1.0f } } },
    { { { "Freq", &kFreq40, 0.5f }, { "F Mod", &kPercent, 0.0f }, { "Noise", &kPercent, 0.0f },
        { "Mix", &kPercent, 1.0f } } },
} };

float gainMinusOne(float v)
{
    return std::exp((v - 0.5f) * 4.14465f) - 1.0f;
}

float shelf(float f)
{
    return ((f * f - f) * 17.7f + PerVoiceFxParams::TWO_PI) * f;
}

float peak(float fc, float k, float T)
{
    const float w = std::cos(PerVoiceFxParams::TWO_PI * fc * T);
    const float a = 0.5f * (1.0f - w) * k;
    return std::sqrt(a * a + 2.0f * (1.0f - w)) - a;
}

float display(int mode, long index, float v)
{
    return kInfo[static_cast<std::size_t>(mode)][static_cast<std::size_t>(index)].type->value2float(v);
}

float towards(float current, float target, float coefficient)
{
    return current + (target - current) * coefficient;
}

float triangle(float u)
{
    return u > 0.0f ? 0.75f - std::fabs(u - 0.75f) : std::fabs(u + 0.75f) - 0.75f;
}

float limited(float p, float depth)
{
    return depth > 1.0f ? (std::fabs(depth * p + 0.75f) - std::fabs(depth * p - 0.75f)) / 2.0f : p;
}

float sCurve(float x)
{
    return x - 0.5926f * x * x * x;
}

} // namespace

const qkParameterTypeString& PerVoiceFxParams::P_Mode()
{
    static const qkParameterTypeString type(
        "None|EQ|Para EQ|Filter|Limiter|Comp|Gate|Autopan|Phaser|Clip|Tube|Crush|Ring Mod", -1);
    return type;
}

void PerVoiceFxParams::reset(float period, int maxFrames, float* v) noexcept
{
    if (v) {
        samplePeriod = period;
        values = v;
        dezipRate = 32.0f * samplePeriod * static_cast<float>(maxFrames) > 1.0f
            ? 1.0f / static_cast<float>(std::max(1, maxFrames))
            : 32.0f * samplePeriod;
    }
    rampStep = 0.01f;
    controlPeriod = 100;
    filter.attack = 1.0f - std::exp(-36315.5f * samplePeriod);
    filter.release = 1.0f - std::exp(-183.1f * samplePeriod);
    crush.smoothing = 150.0f * samplePeriod;
    // Every mode's coefficients from the current values; the slot keeps its mode.
    const int kept = m_mode;
    for (int m = kModes - 1; m >= 0; --m) {
        setMode(m);
        for (long i = 0; i < kValues; ++i)
            setParameter(i, value(i));
    }
    setMode(kept);
}

void PerVoiceFxParams::setMode(int mode) noexcept
{
    const int next = mode >= 0 && mode < kModes ? mode : 0;
    if (next == m_mode)
        return;
    m_mode = next;
    for (long i = 0; i < kValues; ++i)
        setParameter(i, value(i));
}

void PerVoiceFxParams::setParameter(long index, float v) noexcept
{
    if (index < 0 || index >= kValues)
        return;
    if (values)
        values[index] = v;
    const float T = samplePeriod;
    const auto attackOf = [T](float x) { return x < 0.01f ? 1.0f : 1.0f - std::exp(-T * std::exp(8.0f - 6.0f * x)); };
    const auto releaseOf = [T](float x) { return 1.0f - std::exp(-T * std::exp(4.5f - 4.7f * x)); };
    switch (m_mode) {
    case EQ:
        if (index == 0) {
            eq.lowGain = gainMinusOne(v);
            eq.lowCoef = shelf((eq.lowGain > 0.0f ? 80.0f : 600.0f) * T);
        } else if (index == 1) {
            eq.highGain = gainMinusOne(v);
            eq.highCoef = shelf((eq.highGain > 0.0f ? 11000.0f : 1600.0f) * T);
        } else if (index == 2 || index == 3) {
            eq.midGain = gainMinusOne(value(2)) / 2.0f;
            eq.midK = eq.midGain < 0.0f ? 1.8f : 0.9f;
            eq.midCoef = peak(display(EQ, 3, value(3)), eq.midK, T);
        }
        break;
    case ParaEQ:
        if (index <= 2) {
            para.gain = gainMinusOne(value(0)) / 2.0f;
            para.k = (1.75f - 1.7f * value(2)) * (para.gain < 0.0f ? 2.0f : 1.0f);
            para.coef = peak(display(ParaEQ, 1, value(1)), para.k, T);
        }
        break;
    case Filter:
        if (index == 0) {
            const float w = TWO_PI * display(Filter, 0, v) * T;
            filter.w = w < 2.5f ? w - 0.0416f * w * w * w : w - 0.65f;
        } else if (index == 1) {
            filter.damping = 1.0f - 0.97f * v;
        } else if (index == 2) {
            const float s = v - 0.5f;
            filter.highSide = s > 0.0f;
            filter.amount = std::fabs(2.0f * s);
        } else if (index == 3) {
            const float s = v - 0.5f;
            filter.env = 128.0f * s * std::fabs(s);
        }
        break;
    case Limiter:
    case Comp:
        if (index == 0)
            dyn.drive = std::exp(4.0f * v);
        else if (index == 1)
            dyn.level = v * v;
        else if (index == 2)
            dyn.attack = attackOf(v);
        else if (index == 3)
            dyn.release = releaseOf(v);
        break;
    case Gate:
        if (index == 0)
            gate.threshold = std::exp((v - 1.0f) * 6.9f);
        else if (index == 1)
            gate.range = 2.0f * v - 1.0f;
        else if (index == 2)
            gate.attack = attackOf(v);
        else if (index == 3) {
            gate.release = releaseOf(v);
            gate.holdStep = (40.0f - 30.0f * v) * T;
        }
        break;
    case Autopan: {
        const auto amount = [](float x) { return x < 0.5f ? 2.0f * x : std::exp((x - 0.5f) * 5.0f); };
        if (index == 0)
            pan.increment = 3.0f * display(Autopan, 0, v) * 100.0f * T;
        else if (index == 1)
            pan.depth = amount(v);
        else if (index == 2)
            pan.trem = amount(v);
        else if (index == 3)
            pan.width = v - 0.5f;
        break;
    }
    case Phaser:
        if (index == 0) {
            phaser.increment = 2.0f * display(Phaser, 0, v) * 100.0f * T;
        } else if (index == 1 || index == 2) {
            phaser.range = value(1) * 3.45375f;
            phaser.centre = std::log(TWO_PI * T) + 4.605f + (4.605f - phaser.range) * value(2);
        } else if (index == 3) {
            phaser.mix = v < 0.5f ? 1.0f - v : 0.5f;
            phaser.feedback = v > 0.5f ? (v - 0.5f) * 1.9f : 0.0f;
        }
        break;
    case Clip:
    case Tube:
        if (index == 0)
            clip.drive = 4.0f * std::exp(4.0f * v) * (m_mode == Tube ? 4.0f : 1.0f);
        else if (index == 1)
            clip.tone = v > 0.99f ? 1.0f : shelf(100.0f * std::exp(5.3f * v) * T);
        else if (index == 2)
            clip.level = v * v / 2.0f;
        else if (index == 3 && m_mode == Clip)
            clip.thru = v * v;
        else if (index == 3)
            clip.crossover = shelf(display(Tube, 3, v) * T);
        break;
    case Crush:
        if (index == 0)
            crush.increment = v > 0.99f ? 1.0f : display(Crush, 0, v) * T;
        else if (index == 1)
            crush.random = v;
        else if (index == 2) {
            crush.levels = std::exp(8.0f * v + 1.0f);
            crush.offset = 100.001f + 0.1f * v;
        } else if (index == 3)
            crush.mix = v * v;
        break;
    case RingMod:
        if (index == 0)
            ring.increment = 2.0f * display(RingMod, 0, v) * T;
        else if (index == 1)
            ring.fmod = 2.0f * v * v * v;
        else if (index == 2)
            ring.noise = v * v;
        else if (index == 3)
            ring.mix = v;
        break;
    default:
        break;
    }
}

const qkParameterType* PerVoiceFxParams::getParameterInfo(int index, const char** name, float* defaultValue) const
{
    const ParameterInfo& info = index >= 0 && index < 4
        ? kInfo[static_cast<std::size_t>(m_mode)][static_cast<std::size_t>(index)]
        : kInfo[0][0];
    if (name)
        *name = info.name;
    if (defaultValue)
        *defaultValue = info.defaultValue;
    return info.type;
}

void PerVoiceFxParams::getEQCurve(float* out, int count) const noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = 0.5f;
}

float PerVoiceFxParams::dezipStep(float& current, float target) const noexcept
{
    if (std::fabs(target - current) < 0.001f) {
        current = target;
        return 0.0f;
    }
    return (target - current) * dezipRate;
}

// --- per voice ----------------------------------------------------------------------

void PerVoiceFX::init(PerVoiceFxParams* params) noexcept
{
    if (params)
        m_params = params;
    m_mode = m_params ? m_params->mode() : 0;
    m_memory = {};
    m_envelope = 0.0f;
    m_gain = 1.0f;
    m_hold = 0.0f;
    m_phase = 0.0f;
    m_counter = 0;
    m_panGain = { 1.0f, 1.0f };
    m_panStep = {};
    m_coefficient = 0.0f;
    m_coefficientStep = 0.0f;
    if (!m_params)
        return;
    const PerVoiceFxParams& p = *m_params;
    switch (m_mode) {
    case PerVoiceFxParams::EQ:
        m_glided = { p.eq.midGain, p.eq.highGain, p.eq.lowGain, 0.0f };
        break;
    case PerVoiceFxParams::ParaEQ:
        m_glided = { p.para.gain, 0.0f, 0.0f, 0.0f };
        break;
    case PerVoiceFxParams::Filter:
        m_glided = { p.filter.amount, 0.0f, 0.0f, 0.0f };
        break;
    case PerVoiceFxParams::Limiter:
    case PerVoiceFxParams::Comp:
        m_glided = { p.dyn.drive, p.dyn.level, 0.0f, 0.0f };
        break;
    case PerVoiceFxParams::Autopan:
        m_glided = { p.pan.width, 0.0f, 0.0f, 0.0f };
        break;
    case PerVoiceFxParams::Phaser:
        m_glided = { p.phaser.mix, p.phaser.feedback, 0.0f, 0.0f };
        break;
    case PerVoiceFxParams::Clip:
    case PerVoiceFxParams::Tube:
        m_glided = { p.clip.drive, p.clip.level, p.clip.thru, 0.0f };
        break;
    case PerVoiceFxParams::Crush:
        m_glided = { p.crush.mix, 0.0f, 0.0f, 0.0f };
        break;
    case PerVoiceFxParams::RingMod:
        m_glided = { p.ring.mix, 0.0f, 0.0f, 0.0f };
        break;
    default:
        m_glided = {};
        break;
    }
}

void PerVoiceFX::glide(float& current, float target) noexcept
{
    current += m_params->dezipStep(current, target);
}

void PerVoiceFX::processInterleavedStereo(float* samples, int frames) noexcept
{
    if (!m_params || frames <= 0)
        return;
    if (m_params->mode() != m_mode)
        init(nullptr);
    const PerVoiceFxParams& p = *m_params;
    auto& mem = m_memory;
    switch (m_mode) {
    case PerVoiceFxParams::EQ:
        for (int i = 0; i < frames; ++i) {
            glide(m_glided[0], p.eq.midGain);
            glide(m_glided[1], p.eq.highGain);
            glide(m_glided[2], p.eq.lowGain);
            for (int c = 0; c < 2; ++c) {
                auto& m = mem[static_cast<std::size_t>(c)];
                float& x = samples[2 * i + c];
                const float xd = x + DENORM;
                // m: 0 previous input, 1 band, 2 low, 3 h, 4 l.
                m[1] += p.eq.midCoef * ((m[0] + xd - m[1]) * p.eq.midK - m[2]);
                m[2] += p.eq.midCoef * m[1];
                m[0] = xd;
                const float y1 = xd + m[1] * m_glided[0];
                m[3] += (y1 - m[3]) * p.eq.highCoef;
                m[4] += (m[3] - m[4]) * p.eq.lowCoef;
                x = y1 + (y1 - m[3]) * m_glided[1] + m[4] * m_glided[2];
            }
        }
        break;
    case PerVoiceFxParams::ParaEQ:
        for (int i = 0; i < frames; ++i) {
            glide(m_glided[0], p.para.gain);
            for (int c = 0; c < 2; ++c) {
                auto& m = mem[static_cast<std::size_t>(c)];
                float& x = samples[2 * i + c];
                m[1] += p.para.coef * ((m[0] + x - m[1]) * p.para.k - m[2] + DENORM);
                m[2] += p.para.coef * m[1];
                m[0] = x;
                x = x + m[1] * m_glided[0];
            }
        }
        break;
    case PerVoiceFxParams::Filter:
        for (int i = 0; i < frames; ++i) {
            if (m_counter == 0) {
                float peakValue = 0.0f;
                for (int k = i; k < std::min(frames, i + 32); ++k)
                    peakValue = std::max(peakValue, std::fabs(samples[2 * k] + samples[2 * k + 1]));
                m_envelope
                    = towards(m_envelope, peakValue, peakValue > m_envelope ? p.filter.attack : p.filter.release);
                m_coefficient
                    = std::min(1.85f - 0.7f * p.filter.damping, p.filter.w * std::exp(p.filter.env * m_envelope));
                m_counter = 32;
            }
            --m_counter;
            glide(m_glided[0], p.filter.amount);
            for (int c = 0; c < 2; ++c) {
                auto& m = mem[static_cast<std::size_t>(c)];
                float& x = samples[2 * i + c];
                const float hp = x + DENORM - p.filter.damping * m[1] - m[2];
                m[1] += m_coefficient * hp;
                m[2] += m_coefficient * m[1];
                x = p.filter.highSide ? m[1] + m_glided[0] * (hp - m[1]) : m[1] + m_glided[0] * (m[2] - m[1]);
            }
        }
        break;
    case PerVoiceFxParams::Limiter:
        for (int i = 0; i < frames; ++i) {
            glide(m_glided[0], p.dyn.drive);
            glide(m_glided[1], p.dyn.level);
            const float l = m_glided[0] * samples[2 * i];
            const float r = m_glided[0] * samples[2 * i + 1];
            const float level = std::max(std::fabs(l), std::fabs(r));
            m_envelope = level > m_envelope ? level : towards(m_envelope, level, p.dyn.release);
            m_gain = towards(m_gain, m_envelope > 1.0f ? 1.0f / m_envelope : 1.0f, p.dyn.attack);
            samples[2 * i] = l * m_gain * m_glided[1];
            samples[2 * i + 1] = r * m_gain * m_glided[1];
        }
        if (m_envelope < 0.1f)
            m_envelope = 0.0f;
        break;
    case PerVoiceFxParams::Comp:
        for (int i = 0; i < frames; ++i) {
            glide(m_glided[0], p.dyn.drive);
            glide(m_glided[1], p.dyn.level);
            const float l = m_gain * m_glided[0] * samples[2 * i];
            const float r = m_gain * m_glided[0] * samples[2 * i + 1];
            const float c = (l + r) * (l + r);
            const float target = c < 0.95f ? 1.0f - c * c : 0.09075f;
            m_gain = towards(m_gain, target, target < m_gain ? p.dyn.attack : p.dyn.release);
            samples[2 * i] = l * m_gain * m_glided[1];
            samples[2 * i + 1] = r * m_gain * m_glided[1];
        }
        break;
    case PerVoiceFxParams::Gate: {
        const float r = p.gate.range;
        for (int i = 0; i < frames; ++i) {
            if (std::fabs(samples[2 * i]) > p.gate.threshold || std::fabs(samples[2 * i + 1]) > p.gate.threshold) {
                m_hold = 0.0f;
                m_gain = towards(m_gain, r > 0.0f ? 1.0f : 1.000001f + r, p.gate.attack);
            } else if (m_hold < 1.0f) {
                m_hold += p.gate.holdStep;
            } else {
                m_gain = towards(m_gain, r > 0.0f ? 1.000001f - r : 1.0f, p.gate.release);
            }
            samples[2 * i] *= m_gain;
            samples[2 * i + 1] *= m_gain;
        }
        break;
    }
    case PerVoiceFxParams::Autopan:
        for (int i = 0; i < frames; ++i) {
            if (m_counter == 0) {
                m_phase += p.pan.increment;
                if (m_phase > 1.5f)
                    m_phase -= 3.0f;
                const float pp = limited(triangle(m_phase), p.pan.depth);
                const float q = limited(triangle(m_phase >= 0.75f ? m_phase - 2.25f : m_phase + 0.75f), p.pan.trem);
                const float tremolo = 1.0f - (0.5f - sCurve(q)) * std::min(1.0f, p.pan.trem);
                const float left = (1.0f - (0.5f - sCurve(pp)) * std::min(1.0f, p.pan.depth)) * tremolo;
                const float right = (1.0f - (sCurve(pp) + 0.5f) * std::min(1.0f, p.pan.depth)) * tremolo;
                m_panStep = { (left - m_panGain[0]) * p.rampStep, (right - m_panGain[1]) * p.rampStep };
                m_counter = p.controlPeriod;
            }
            --m_counter;
            m_panGain[0] += m_panStep[0];
            m_panGain[1] += m_panStep[1];
            glide(m_glided[0], p.pan.width);
            const float l = samples[2 * i] * m_panGain[0];
            const float r = samples[2 * i + 1] * m_panGain[1];
            const float m = (l - r) * m_glided[0];
            samples[2 * i] = l + m;
            samples[2 * i + 1] = r - m;
        }
        break;
    case PerVoiceFxParams::Phaser:
        for (int i = 0; i < frames; ++i) {
            if (m_counter == 0) {
                m_phase += p.phaser.increment;
                if (m_phase > 1.0f)
                    m_phase -= 2.0f;
                const float d = std::exp(
                    ((1.0f - std::fabs(m_phase)) * 2.0f * m_phase + 0.5f) * p.phaser.range + p.phaser.centre);
                m_coefficientStep = (1.0f - d - m_coefficient) * p.rampStep;
                m_counter = p.controlPeriod;
            }
            --m_counter;
            m_coefficient += m_coefficientStep;
            glide(m_glided[0], p.phaser.mix);
            glide(m_glided[1], p.phaser.feedback);
            const float b = m_coefficient;
            for (int c = 0; c < 2; ++c) {
                // m: stage k's previous input at 2k, previous output at 2k + 1.
                auto& m = mem[static_cast<std::size_t>(c)];
                float& x = samples[2 * i + c];
                float u = x + DENORM - m_glided[1] * m[3];
                for (int k = 0; k < 4; ++k) {
                    const float y = b * (m[2 * k + 1] - u) + m[2 * k];
                    m[2 * k] = u;
                    m[2 * k + 1] = y;
                    u = y;
                }
                x = x + m_glided[0] * (u - x);
            }
        }
        break;
    case PerVoiceFxParams::Clip:
        for (int i = 0; i < frames; ++i) {
            glide(m_glided[0], p.clip.drive);
            glide(m_glided[1], p.clip.level);
            glide(m_glided[2], p.clip.thru);
            const float a = m_glided[0] * samples[2 * i] + 0.2f;
            const float b = m_glided[0] * samples[2 * i + 1] - 0.2f;
            const float cl = std::fabs(a + 1.0f) - std::fabs(a - 1.0f) - 0.4f;
            const float cr = std::fabs(b + 1.0f) - std::fabs(b - 1.0f) + 0.4f;
            mem[0][0] += (cl + DENORM - mem[0][0]) * p.clip.tone;
            mem[1][0] += (cr + DENORM - mem[1][0]) * p.clip.tone;
            samples[2 * i] = m_glided[2] * samples[2 * i] + m_glided[1] * mem[0][0];
            samples[2 * i + 1] = m_glided[2] * samples[2 * i + 1] + m_glided[1] * mem[1][0];
        }
        break;
    case PerVoiceFxParams::Tube:
        for (int i = 0; i < frames; ++i) {
            glide(m_glided[0], p.clip.drive);
            glide(m_glided[1], p.clip.level);
            for (int c = 0; c < 2; ++c) {
                auto& m = mem[static_cast<std::size_t>(c)];
                float& x = samples[2 * i + c];
                const float high = x + DENORM - m[0];
                m[0] += p.clip.crossover * (x + DENORM - m[0]);
                const float z = m_glided[0] * high + (c == 0 ? 0.25f : -0.25f);
                const float sat = z / (std::fabs(z) + 1.0f);
                m[1] += p.clip.tone * (sat - m[1]);
                x = m[0] + m_glided[1] * (m[1] + (c == 0 ? -0.2f : 0.2f));
            }
        }
        break;
    case PerVoiceFxParams::Crush:
        for (int i = 0; i < frames; ++i) {
            glide(m_glided[0], p.crush.mix);
            m_phase -= p.crush.increment;
            if (m_phase < 0.0f) {
                m_phase += 1.0f + m_random.unipolarRandom() * p.crush.random;
                const float L = p.crush.levels;
                const float o = p.crush.offset;
                mem[0][1] = (std::trunc(L * samples[2 * i] + o) - o) / L;
                mem[1][1] = (std::trunc(L * samples[2 * i + 1] - o) + o) / L;
            }
            for (int c = 0; c < 2; ++c) {
                auto& m = mem[static_cast<std::size_t>(c)];
                m[0] += (m[1] - m[0]) * p.crush.smoothing;
                float& x = samples[2 * i + c];
                x = x + m_glided[0] * (m[1] - m[0] - x);
            }
        }
        break;
    case PerVoiceFxParams::RingMod:
        for (int i = 0; i < frames; ++i) {
            glide(m_glided[0], p.ring.mix);
            m_phase = std::fmod(
                m_phase + p.ring.increment + (samples[2 * i] + samples[2 * i + 1]) * p.ring.fmod + 10.0f, 2.0f);
            float c = (1.0f - std::fabs(m_phase - 1.0f)) * 4.0f * (m_phase - 1.0f);
            c += (m_random.bipolarRandom() - c) * p.ring.noise;
            for (int ch = 0; ch < 2; ++ch) {
                float& x = samples[2 * i + ch];
                x = x + m_glided[0] * (x * c - x);
            }
        }
        break;
    default:
        break;
    }
}
