#include "soundengine/parts/effects/fuzzwah.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// The part's own parameter types, built once and shared read-only.
struct Types {
    qkParameterTypeString order { "Fuzz>Wah|Wah>Fuzz", -1 };
    qkParameterTypeFloat drive { 0.0f, 40.0f, "%.0f", "dB" };
    qkParameterTypeExp tone { 1000.0f, 10000.0f, "", "Hz" };
    qkParameterTypeExp freq { 50.0f, 4000.0f, "", "Hz" };
    qkParameterTypeString mode { "Lowpass|Bandpass|Highpass", -1 };
    qkParameterTypeString modMode { "LFO|Env", -1 };
    qkParameterTypeString rate { "8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16", -1 };
};

const Types& types()
{
    static const Types t;
    return t;
}

constexpr double kCyclesPerBeat[16] = { 1.0 / 8, 1.0 / 6, 1.0 / 5, 1.0 / 4, 1.0 / 3, 3.0 / 8, 1.0 / 2, 2.0 / 3, 3.0 / 4,
    1.0, 4.0 / 3, 3.0 / 2, 2.0, 8.0 / 3, 3.0, 4.0 };
constexpr float kBandLevel[12] = { 0.34f, 0.3f, 0.29f, 0.25f, 0.25f, 0.34f, 0.53f, 0.94f, 1.14f, 1.32f, 1.32f, 1.32f };
constexpr long kDvcc = 0x44564343; // 'DVCC'

std::vector<qkParameterInfo> table()
{
    const Types& t = types();
    const auto p = [](const char* name, const char* label, float value, const qkParameterType* type) {
        return qkParameterInfo(0, name, 0, value, label, type, nullptr, 0);
    };
    std::vector<qkParameterInfo> rows {
        p("Mix", "Mix", 1.0f, &ZqEffect::P_Percent()),
        p("Order", "Order", 0.0f, &t.order),
        p("Fuzz", "Fuzz", 0.0f, &ZqEffect::P_OffOn()),
        p("FuzzMix", "Fuzz Mix", 1.0f, &ZqEffect::P_Percent()),
        p("Drive", "Drive", 0.5f, &t.drive),
        p("Tone", "Tone", 0.5f, &t.tone),
        p("Output", "Output", 1.0f, &ZqEffect::P_dB_0()),
        p("Wah", "Wah", 1.0f, &ZqEffect::P_OffOn()),
        p("WahMix", "Wah Mix", 1.0f, &ZqEffect::P_Percent()),
        p("Pedal", "Pedal", 0.5f, &ZqEffect::P_Percent()),
        p("MinFreq", "Min Freq", 0.49f, &t.freq),
        p("MaxFreq", "Max Freq", 0.85f, &t.freq),
        p("MinReso", "Min Reso", 0.55f, &ZqEffect::P_Percent()),
        p("MaxReso", "Max Reso", 0.33f, &ZqEffect::P_Percent()),
        p("FilterMode", "Filter Mode", 0.5f, &t.mode),
        p("ModMode", "Mod Mode", 0.0f, &t.modMode),
        p("ModRate", "Rate", 0.75f, &t.rate),
        p("ModDepth", "Depth", 0.5f, &ZqEffect::P_Bipolar()),
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].index = static_cast<std::int32_t>(i);
    return rows;
}

int choice(float v, int count) noexcept
{
    return std::clamp(static_cast<int>(v * static_cast<float>(count - 1) + 0.5f), 0, count - 1);
}

float wahOmega(float f) noexcept
{
    return 6.283f * f * (1.0f - 3.0f * f * f);
}
float damping(float v) noexcept
{
    return 0.95f * (1.0f - v) * (1.0f - v) * (1.0f - v) + 0.05f;
}

// The per-frame step towards a target; a small one jumps.
float stepTo(float& current, float target, float rate) noexcept
{
    const float step = (target - current) * rate;
    if (std::fabs(step) < 1e-6f) {
        current = target;
        return 0.0f;
    }
    return step;
}

} // namespace

FuzzWah::FuzzWah(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(table(), parent, info)
{
    m_rateNotes = *qkDSP::getParameterInfo(kModRate);
    m_ratePercent = m_rateNotes;
    m_ratePercent.type = &ZqEffect::P_Percent();
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    resetDezip();
}

FuzzWah::~FuzzWah() = default;

bool FuzzWah::setData(long id, const void*, long)
{
    if (id != kDvcc)
        return false;
    setParameter(kModMode, 1.0f);
    return true;
}

const qkParameterInfo* FuzzWah::getParameterInfo(long index)
{
    if (index == kModRate)
        return m_env ? &m_ratePercent : &m_rateNotes;
    return qkDSP::getParameterInfo(index);
}

void FuzzWah::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters || !std::isfinite(value))
        return;
    qkDSP::setParameter(index, value);
    derive(index);
    // Editors re-read the ModRate record, which now has the other type.
    if (index == kModMode && observer())
        notifyObservers(qkObserver::kParameterChanged, kModRate, getParameter(kModRate), nullptr, 0);
}

void FuzzWah::resync(long flags, double tempo) noexcept
{
    ZqEffect::resync(flags, tempo);
    // The LFO's step per update follows the stream's new beats per frame.
    takeTempo();
    derive(kModRate);
}

void FuzzWah::derive(long index) noexcept
{
    const float v = getParameter(index);
    const float rate = 1.0f / samplePeriod();
    switch (index) {
    case kMix:
        m_mixT = v;
        break;
    case kOrder:
        m_wahFirst = choice(v, 2) == 1;
        break;
    case kFuzz:
    case kFuzzMix:
        m_fuzzOn = getParameter(kFuzz) >= 0.5f;
        m_fuzzMixT = m_fuzzOn ? getParameter(kFuzzMix) : 0.0f;
        break;
    case kDrive: {
        const float d2 = v * v;
        m_driveT = std::exp(4.6f * d2) - 1.5f;
        m_bias = d2 > 0.5f ? 0.25f * d2 - 0.25f : -0.125f;
        break;
    }
    case kTone:
        m_toneT = onePoleCoeff(std::min(0.5f, 1000.0f * std::pow(10.0f, v) * samplePeriod()));
        break;
    case kOutput:
        m_outT = v * v;
        break;
    case kWah:
    case kWahMix:
        m_wahOn = getParameter(kWah) >= 0.5f;
        m_wahMixT = m_wahOn ? getParameter(kWahMix) : 0.0f;
        break;
    case kMinFreq:
    case kMaxFreq: {
        const float fMin = 50.0f * std::pow(80.0f, getParameter(kMinFreq)) * samplePeriod();
        const float fMax = 50.0f * std::pow(80.0f, getParameter(kMaxFreq)) * samplePeriod();
        // Held below a sixth of the rate, where w(f) still rises and stays positive.
        m_wMin = wahOmega(std::min(fMin, 0.16f));
        m_logRatio = std::log(wahOmega(std::min(fMax, 0.16f)) / m_wMin);
        break;
    }
    case kMinReso:
        m_dampMin = damping(v);
        break;
    case kMaxReso:
        m_dampMax = damping(v);
        break;
    case kFilterMode:
        m_filterMode = choice(v, 3);
        m_bandpass = m_filterMode == 1;
        m_highpass = m_filterMode == 2;
        m_modeGain = m_bandpass ? 0.178f : 0.5f;
        m_sideCoeff = (m_filterMode == 0 ? 100.0f : 2000.0f) * samplePeriod();
        break;
    case kModMode:
        m_env = choice(v, 2) == 1;
        derive(kModRate);
        break;
    case kModRate:
        m_release = 1.0f - v;
        m_decay = std::exp(-(std::exp(3.0f * v * v + 2.5f) / rate));
        m_cycles = kCyclesPerBeat[choice(v, 16)];
        m_k = (m_env ? (30.0f * v + 2.0f) : 32.0f) * 40.0f / rate;
        break;
    case kModDepth: {
        const float o = v - 0.5f;
        m_modDepth = 6.0f * o * std::fabs(o);
        break;
    }
    default:
        break;
    }
}

void FuzzWah::resetDezip() noexcept
{
    m_level = m_peak = m_envelope = m_slow = 0.0f;
    m_mix = m_mixT;
    m_drive = m_driveT;
    m_tone = m_toneT;
    m_out = m_outT;
    m_fuzzMix = m_fuzzMixT;
    m_wahMix = m_wahMixT;
    m_fuzzActive = m_fuzzOn;
    m_wahActive = m_wahOn;
    const float pedal = getParameter(kPedal);
    m_coefA = m_coefB = std::exp(m_logRatio * pedal) * m_wMin;
    m_damping = m_dampMin + (m_dampMax - m_dampMin) * pedal;
}

void FuzzWah::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float period = samplePeriod();
    m_updateScale = 40.0f * period;
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    resetDezip();
    m_clip.reset(0.375f);
    m_pre = m_toneBand = m_toneLow = m_dc = 0.0f;
    m_preCoeff = 1250.0f * period;
    m_levelCoeff = 315.0f * period;
    m_bandLevel = m_bandInc = 0.0f;
    m_counter = 0;
    m_lfo = 0.0f;
    m_detBand = m_detLow = 0.0f;
    for (Channel& c : m_ch)
        c = Channel {};
    m_detCoeff = std::min(1.0f, 14000.0f * period);
}

void FuzzWah::clearFuzz() noexcept
{
    m_pre = m_level = m_toneBand = m_toneLow = m_dc = 0.0f;
    m_clip.previous = 0.0f;
    m_fuzzMix = 0.0f;
    m_drive = m_driveT;
}

void FuzzWah::clearWah() noexcept
{
    m_peak = m_envelope = m_slow = m_detBand = m_detLow = 0.0f;
    for (Channel& c : m_ch)
        c = Channel {};
    m_wahMix = 0.0f;
    m_bandLevel = m_bandInc = 0.0f;
    const float pedal = getParameter(kPedal);
    m_coefA = m_coefB = std::exp(m_logRatio * pedal) * m_wMin;
    m_damping = m_dampMin + (m_dampMax - m_dampMin) * pedal;
}

void FuzzWah::fuzz(float& l, float& r) noexcept
{
    const float m = l + r;
    m_pre += (m - m_pre) * m_preCoeff;
    m_drive += m_dDrive;
    float y = m + (m - m_pre) * m_drive;
    m_level += (std::fabs(y) - m_level) * m_levelCoeff;
    if (m_level > 1.0f)
        y /= m_level;
    const float z = m_clip.process(y + m_bias) - m_bias;
    const float high = z - m_toneLow - m_toneBand;
    m_toneBand += m_tone * high;
    m_toneLow += m_tone * m_toneBand;
    const float t = m_toneLow;
    m_tone += m_dTone;
    const float u = t - 2.37037f * t * t * t;
    m_dc += (u - m_dc) * m_levelCoeff;
    const float v = (u - m_dc) * m_out;
    l += m_fuzzMix * (v - l);
    r += m_fuzzMix * (v - r);
    m_fuzzMix += m_dFuzzMix;
}

void FuzzWah::wahControl() noexcept
{
    float mod;
    if (m_env) {
        if (m_peak < 0.001f) {
            const float e1 = m_envelope * m_decay;
            m_envelope = 10.0f * m_peak > e1 ? 10.0f * m_peak : e1 * m_decay;
        } else {
            m_envelope = std::max(10.0f * m_peak, m_envelope * m_decay);
        }
        m_slow = m_envelope > m_slow ? m_envelope : m_envelope + (m_slow - m_envelope) * m_decay;
        mod = m_envelope - m_slow * m_release;
    } else {
        m_lfo += static_cast<float>(streamBeatsPerFrame() * 64.0 * m_cycles);
        if (m_lfo > 2.0f)
            m_lfo -= 2.0f;
        const float t = m_lfo > 1.0f ? 2.0f - m_lfo : m_lfo;
        mod = (6.0f - 4.0f * t) * t * t - 1.0f;
    }
    const float pedal = std::clamp(mod * m_modDepth + getParameter(kPedal), 0.0f, 1.0f);
    m_damping += (m_dampMin + (m_dampMax - m_dampMin) * pedal - m_damping) * m_k;
    m_coefA += (std::exp(m_logRatio * pedal) * m_wMin - m_coefA) * m_k;
    m_coefB += (m_coefA - m_coefB) * m_k;
    float target = 1e-8f;
    m_bandWeight = m_highpass ? 0.5f : 0.0f;
    if (m_bandpass) {
        const float f10 = std::clamp(
            (getParameter(kMinFreq) + (getParameter(kMaxFreq) - getParameter(kMinFreq)) * pedal) * 10.0f, 0.0f, 10.0f);
        const int i = std::min(static_cast<int>(f10), 10);
        target = kBandLevel[i] + (kBandLevel[i + 1] - kBandLevel[i]) * (f10 - static_cast<float>(i));
        m_bandWeight = 2.0f * m_coefB * m_coefB;
    }
    m_bandInc = (target - m_bandLevel) * m_updateScale;
    m_peak = 1e-6f;
}

void FuzzWah::wah(float& l, float& r) noexcept
{
    m_bandLevel += m_bandInc;
    float* const x[2] = { &l, &r };
    for (int ch = 0; ch < 2; ++ch) {
        Channel& c = m_ch[ch];
        const float in = *x[ch];
        const float i = in + c.previous;
        const float high = i - c.low - m_damping * c.band;
        c.band += m_coefB * high;
        c.low += m_coefB * c.band + DENORM;
        c.side += (c.low - c.side) * m_sideCoeff;
        const float y = m_modeGain * (m_highpass ? high : c.low - c.side) + m_bandLevel * c.band
            + m_bandWeight * (c.previous - in);
        c.previous = in;
        *x[ch] = in + m_wahMix * (y - in);
    }
    m_wahMix += m_dWahMix;
}

void FuzzWah::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        resetDezip();
        return;
    }
    flags &= ~kOutputSilent;

    if (const qkStreamInfo* stream = streamInfo()) {
        const double perCycle = 1.0 / m_cycles;
        double p = stream->getCurrentBeat() - stream->getReferenceBeat();
        while (p < 0.0)
            p += perCycle;
        p = std::fmod(p, perCycle);
        m_lfo = (static_cast<float>(p) * 2.0f + 0.05f) * static_cast<float>(m_cycles) + 0.6f;
    }

    const float rate = dezipStep();
    m_dMix = stepTo(m_mix, m_mixT, rate);
    m_fuzzActive = m_fuzzOn || m_fuzzMix > 1e-6f;
    m_wahActive = m_wahOn || m_wahMix > 1e-6f;
    if (m_fuzzActive) {
        m_dDrive = stepTo(m_drive, m_driveT, rate);
        m_dTone = stepTo(m_tone, m_toneT, rate);
        m_dFuzzMix = stepTo(m_fuzzMix, m_fuzzMixT, rate);
    }
    if (m_wahActive)
        m_dWahMix = stepTo(m_wahMix, m_wahMixT, rate);
    m_dOut = stepTo(m_out, m_outT, rate);

    for (long n = offset; n < offset + frames; ++n) {
        const float inL = std::isfinite(in[0][n]) ? in[0][n] : 0.0f;
        const float inR = std::isfinite(in[1][n]) ? in[1][n] : 0.0f;
        float l = inL, r = inR;
        const float m = l + r;
        const float high = m - m_detLow - m_detBand + DENORM;
        m_detBand += m_detCoeff * high;
        m_detLow += m_detCoeff * m_detBand;
        m_peak = std::max(m_peak, high);
        if (m_fuzzActive && !m_wahFirst)
            fuzz(l, r);
        if (m_wahActive) {
            if (m_counter-- <= 0) {
                m_counter = 31;
                wahControl();
            }
            wah(l, r);
        }
        if (m_fuzzActive && m_wahFirst)
            fuzz(l, r);
        m_out += m_dOut;
        out[0][n] = inL + (l - inL) * m_mix;
        out[1][n] = inR + (r - inR) * m_mix;
        m_mix += m_dMix;
    }

    if (m_fuzzActive) {
        for (float* s : { &m_level, &m_pre, &m_dc })
            if (std::fabs(*s) < 1e-8f)
                *s = 0.0f;
        if (std::fabs(m_toneBand) + std::fabs(m_toneLow) < 1e-8f)
            m_toneBand = m_toneLow = 0.0f;
    } else {
        clearFuzz();
    }
    if (!m_wahActive)
        clearWah();
}
