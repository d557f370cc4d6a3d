#include "soundengine/parts/effects/vocoder.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

constexpr float kTwoPi = 6.2831853f;
// Bounds of the inputs: far above any signal, low enough that the squares
// of a block's analysis stay finite.
constexpr float kInputBound = 64.0f;

const qkParameterTypeString& modulatorType()
{
    static const qkParameterTypeString t("Left|Right", -1);
    return t;
}

const qkParameterTypeString& modeType()
{
    static const qkParameterTypeString t("Digital|Analog", -1);
    return t;
}

const qkParameterTypeInt& bandsType()
{
    static const qkParameterTypeInt t(4, Vocoder::kMaxBands);
    return t;
}

const qkParameterTypeExp& lowBandType()
{
    static const qkParameterTypeExp t(50.0f, 800.0f, "%.0f", "Hz");
    return t;
}

const qkParameterTypeExp& highBandType()
{
    static const qkParameterTypeExp t(2.0f, 8.0f, "%.1f", "kHz");
    return t;
}

const qkParameterTypeFloat& formantType()
{
    static const qkParameterTypeFloat t(-12.0f, 12.0f, "%+.2f", "");
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    return {
        entry("Modulator", "Modulator", 0.0f, &modulatorType()),
        entry("Mode", "Mode", 1.0f, &modeType()),
        entry("Bands", "Bands", 0.5f, &bandsType()),
        entry("LowBand", "Low Band", 0.25f, &lowBandType()),
        entry("HighBand", "High Band", 0.793f, &highBandType()),
        entry("LogLin", "Log / Lin", 0.0f, &ZqEffect::P_Percent()),
        entry("Resonance", "Resonance", 0.5f, &ZqEffect::P_Percent()),
        entry("Attack", "Attack", 0.2f, &ZqEffect::P_Percent()),
        entry("Release", "Release", 0.2f, &ZqEffect::P_Percent()),
        entry("Formant", "Formant Shift", 0.5f, &formantType()),
        entry("ModMix", "Modulator Mix", 0.0f, &ZqEffect::P_dB_12()),
        entry("ModHigh", "Modulator Hi", 0.0f, &ZqEffect::P_dB_12()),
        entry("VocMix", "Vocoder Mix", 0.5f, &ZqEffect::P_dB_12()),
        entry("VocHigh", "Vocoder Hi", 0.5f, &ZqEffect::P_dB_12()),
        entry("CarMix", "Carrier Mix", 0.0f, &ZqEffect::P_dB_12()),
    };
}

// The coefficient of a state-variable step at `angle` (radians per sample)
// with damping q, kept strictly inside the step's stability bound (which
// the formula meets exactly at half the rate).
float svfCoeff(float angle, float q) noexcept
{
    const float h = 0.5f * q;
    const float c = 1.0f - std::cos(angle);
    const float f = std::sqrt((c * h) * (c * h) + 2.0f * c) - c * h;
    return std::min(f, 0.98f * (std::sqrt(q * q + 4.0f) - q));
}

// One state-variable step: band += f (input - q band - low), low += f band.
void svfStep(float& band, float& low, float input, float f, float q) noexcept
{
    band += f * (input - q * band - low);
    low += f * band;
}

float bounded(float x) noexcept
{
    return std::isfinite(x) ? std::clamp(x, -kInputBound, kInputBound) : 0.0f;
}

} // namespace

void Vocoder::Band::mute() noexcept
{
    c1band = c1low = c2band = c2low = 0.0f;
    m1band = m1low = m2band = m2low = 0.0f;
    envelope = 0.0f;
}

int Vocoder::reductionFactor(float sampleRate) noexcept
{
    return std::max(1, static_cast<int>(sampleRate / 22000.0f));
}

void Vocoder::resampleFormant(const float* in, float* out, int count, float k) noexcept
{
    const double step = 1.0 / static_cast<double>(k);
    double position = 0.0;
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<long>(position);
        const auto fraction = static_cast<float>(position - static_cast<double>(at));
        const float a = at < count ? in[at] : 0.0f;
        const float b = at + 1 < count ? in[at + 1] : 0.0f;
        out[i] = a + (b - a) * fraction;
        position += step;
    }
}

Vocoder::Vocoder(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    m_lattice.setCoeffs(m_coefficients.data(), kOrder, &m_latticeGain, 1);
    for (int i = 0; i < kBlock; ++i)
        m_window[static_cast<std::size_t>(i)]
            = 0.5f - 0.5f * std::cos(kTwoPi * static_cast<float>(i + 1) / static_cast<float>(kBlock + 1));
    for (long i = 0; i < kParameters; ++i)
        Vocoder::setParameter(i, getParameter(i));
}

Vocoder::~Vocoder() = default;

void Vocoder::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters || !std::isfinite(value))
        return;
    qkDSP::setParameter(index, value);
    const float v = getParameter(index);
    const float T = samplePeriod();
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kModulator:
        m_modulatorRight.store(v >= 0.5f, relaxed);
        break;
    case kMode: {
        const bool digital = v < 0.5f;
        m_digital.store(digital, relaxed);
        // A 9 kHz corner is held at half the rate, where the one-pole stays stable.
        m_trackerCoeff.store(onePoleCoeff(std::min(0.5f, (digital ? 9000.0f : 300.0f) * T)), relaxed);
        break;
    }
    case kAttack:
        m_attack.store(1.0f - std::exp(-std::exp(9.0f - 6.0f * v) * T), relaxed);
        break;
    case kRelease:
        m_release.store(v < 0.99f ? 1.0f - std::exp(-std::exp(6.0f - 6.0f * v) * T) : 0.0f, relaxed);
        break;
    case kFormant:
        m_formant.store(std::exp(-formantType().value2float(v) * 0.057762265f), relaxed); // ln 2 / 12
        break;
    case kModMix:
        m_modMix.store(4.0f * v * v, relaxed);
        break;
    case kModHigh:
        m_modHigh.store(40.0f * v * v, relaxed);
        break;
    case kVocMix:
        m_vocMix.store(1.2f * v * v, relaxed);
        break;
    case kVocHigh:
        m_vocHigh.store(500.0f * v * v, relaxed);
        break;
    case kCarMix:
        m_carMix.store(4.0f * v * v, relaxed);
        break;
    default:
        break;
    }
    if (index >= kBands && index <= kFormant)
        m_pending.store(true, relaxed);
}

void Vocoder::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    m_decimation = reductionFactor(sampleRate());
    m_countdown = m_decimation;
    m_tracker = m_held = m_previousModulator = m_previousCarrier = m_highEnvelope = 0.0f;
    m_offset = 1e-8f;
    m_modulatorFilter.init();
    m_carrierFilter.init();
    m_outputFilter.init();
    // The modulator's split sits at a quarter of the rate; above a factor of
    // two it follows the reduced rate's band edge instead, so the analysis is
    // not aliased and the high band stays audible.
    if (m_decimation > 2)
        m_modulatorFilter.setFrequency(1.0f / static_cast<float>(m_decimation));
    for (auto* block : { &m_carrier1, &m_carrier2, &m_analysis1, &m_analysis2 })
        block->fill(0.0f);
    m_coefficients.fill(0.0f);
    m_latticeGain = 0.0f;
    m_lattice.setCoeffs(m_coefficients.data(), kOrder, &m_latticeGain, 1); // the same size: no allocation
    m_lattice.reset();
    m_position1 = 0;
    m_position2 = kBlock / 2;
    for (long i = 0; i < kParameters; ++i)
        Vocoder::setParameter(i, getParameter(i));
    m_renderDigital = m_digital.load(std::memory_order_relaxed);
    m_sizedBands = 0;
    m_bandsToClear = 0;
    m_blockStepsToClear = 0;
    m_lastResampled = false;
    m_pending.store(true, std::memory_order_relaxed);
}

void Vocoder::update() noexcept
{
    const float T = samplePeriod();
    const float cutoff = (11000.0f + 7000.0f * getParameter(kHighBand)) * T;
    m_carrierFilter.setFrequency(cutoff);
    m_outputFilter.setFrequency(cutoff);

    const int count = std::clamp(bandsType().value2int(getParameter(kBands)), 4, kMaxBands);
    for (int i = m_sizedBands; i < count; ++i)
        m_band[static_cast<std::size_t>(i)].mute();
    m_sizedBands = count;
    m_bandCount = count;

    const float resonance = 1.0f - getParameter(kResonance);
    m_bandGain = ((0.5f + getParameter(kBands)) * resonance * resonance + 0.75f) * 28.0f / static_cast<float>(count);
    const float q = 0.4f * resonance * resonance + 0.05f;
    const float D = static_cast<float>(m_decimation);
    const float low = kTwoPi * lowBandType().value2float(getParameter(kLowBand)) * T * D;
    const float high = kTwoPi * 1000.0f * highBandType().value2float(getParameter(kHighBand)) * T * D;
    const float blend = getParameter(kLogLin) * getParameter(kLogLin);
    const float ratio = std::pow(high / low, 1.0f / static_cast<float>(count - 1));
    const float k = m_formant.load(std::memory_order_relaxed);
    const float attack = m_attack.load(std::memory_order_relaxed);
    const float release = m_release.load(std::memory_order_relaxed);
    float logAngle = low;
    for (int i = 0; i < count; ++i) {
        const float linAngle = low + static_cast<float>(i) * (high - low) / static_cast<float>(count - 1);
        const float angle = logAngle + (linAngle - logAngle) * blend;
        Band& b = m_band[static_cast<std::size_t>(i)];
        b.q = q;
        b.attack = attack;
        b.release = release;
        b.fc = svfCoeff(angle, q);
        b.fc95 = 0.95f * b.fc;
        // A positive shift analyses lower bands, so the formants move up.
        b.fm = svfCoeff(std::min(6.0f, angle * k), q);
        b.fm95 = 0.95f * b.fm;
        logAngle *= ratio;
    }
}

void Vocoder::lpc(const float* analysis, float* carrier, int count, int order) noexcept
{
    count = std::clamp(count, 0, kBlock);
    order = std::clamp(order, 0, kOrder);
    float gain = m_vocMix.load(std::memory_order_relaxed) * 28.0f;
    const float k = m_formant.load(std::memory_order_relaxed);
    const float* source = analysis;
    m_lastResampled = k < 0.999f || k > 1.001f;
    if (m_lastResampled) {
        resampleFormant(analysis, m_work.data(), count, k);
        source = m_work.data();
        gain /= k;
    }
    float level = m_lattice.audio2coeffs(m_coefficients.data(), order, source, count);
    if (!std::isfinite(level))
        level = 0.0f;
    // A silent block has no prediction: the lattice's gain is then 0 and its
    // coefficients are not used.
    for (int i = 0; i < order; ++i) {
        float& c = m_coefficients[static_cast<std::size_t>(i)];
        c = level > 0.0f && std::isfinite(c) ? std::clamp(c, -0.9999f, 0.9999f) : 0.0f;
    }
    m_latticeGain = level * gain;
    m_lattice.setCoeffs(m_coefficients.data(), order, &m_latticeGain, 1);
    m_lattice.reset();
    m_lattice.render(carrier, count, 1);
}

void Vocoder::clearBlocksStep() noexcept
{
    constexpr int stride = kBlock / kBlockClearSteps;
    --m_blockStepsToClear;
    const auto from = static_cast<std::size_t>(m_blockStepsToClear * stride);
    for (auto* block : { &m_carrier1, &m_carrier2, &m_analysis1, &m_analysis2 })
        std::fill(block->begin() + static_cast<long>(from), block->begin() + static_cast<long>(from + stride), 0.0f);
}

float Vocoder::digitalSample(float lowModulator, float lowCarrier) noexcept
{
    const float w = m_window[static_cast<std::size_t>(m_position1)];
    // Each stream's carrier block was filtered one block earlier.
    const auto p1 = static_cast<std::size_t>(m_position1);
    float s = m_carrier1[p1] * w;
    m_carrier1[p1] = lowCarrier;
    m_analysis1[p1] = w * lowModulator;
    if (++m_position1 == kBlock) {
        lpc(m_analysis1.data(), m_carrier1.data(), kBlock, kOrder);
        m_position1 = 0;
    }
    const auto p2 = static_cast<std::size_t>(m_position2);
    s += m_carrier2[p2] * (1.0f - w);
    m_carrier2[p2] = lowCarrier;
    m_analysis2[p2] = (1.0f - w) * lowModulator;
    if (++m_position2 == kBlock) {
        lpc(m_analysis2.data(), m_carrier2.data(), kBlock, kOrder);
        m_position2 = 0;
    }
    return s;
}

float Vocoder::analogSample(float lowModulator, float lowCarrier) noexcept
{
    const float xm = m_previousModulator + lowModulator + m_offset;
    m_offset = -m_offset;
    const float xc = m_previousCarrier + lowCarrier;
    m_previousModulator = lowModulator;
    m_previousCarrier = lowCarrier;
    float sum = 1e-8f; // adjacent bands alternate in sign
    for (int i = 0; i < m_bandCount; ++i) {
        Band& b = m_band[static_cast<std::size_t>(i)];
        svfStep(b.c1band, b.c1low, xc, b.fc, b.q);
        svfStep(b.m1band, b.m1low, xm, b.fm, b.q);
        const float level = std::fabs(b.m2band);
        b.envelope += (level - b.envelope) * (level > b.envelope ? b.attack : b.release);
        svfStep(b.c2band, b.c2low, b.q * b.c1band, b.fc95, b.q);
        svfStep(b.m2band, b.m2low, b.q * b.m1band, b.fm95, b.q);
        sum = b.envelope * b.c2band - sum;
    }
    if (m_blockStepsToClear > 0)
        clearBlocksStep();
    return sum * m_vocMix.load(std::memory_order_relaxed) * m_bandGain;
}

void Vocoder::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        return;
    }
    flags &= ~kOutputSilent;
    if (m_pending.exchange(false, std::memory_order_relaxed))
        update();
    const bool digital = m_digital.load(std::memory_order_relaxed);
    if (digital != m_renderDigital) {
        m_renderDigital = digital;
        m_bandsToClear = kMaxBands;
        m_blockStepsToClear = kBlockClearSteps;
    }
    if (digital && m_bandsToClear > 0)
        m_band[static_cast<std::size_t>(--m_bandsToClear)].mute();

    constexpr auto relaxed = std::memory_order_relaxed;
    const int m = m_modulatorRight.load(relaxed) ? 1 : 0;
    const float* modulator = in[m];
    const float* carrier = in[1 - m];
    const float tracker = m_trackerCoeff.load(relaxed);
    const float D = static_cast<float>(m_decimation);
    const float highAttack = m_attack.load(relaxed) / D;
    const float highRelease = m_release.load(relaxed) / D;
    const float modMix = m_modMix.load(relaxed), modHigh = m_modHigh.load(relaxed);
    const float vocHigh = m_vocHigh.load(relaxed), carMix = m_carMix.load(relaxed);

    for (long n = offset; n < offset + frames; ++n) {
        const float M = bounded(modulator[n]);
        const float X = bounded(carrier[n]);
        m_tracker += (M - 1e-6f - m_tracker) * tracker;
        double highModulator = 0.0, highCarrier = 0.0;
        const auto lowModulator = static_cast<float>(m_modulatorFilter.process(M - m_tracker, &highModulator));
        const auto lowCarrier = static_cast<float>(m_carrierFilter.process(X + 1e-6f, &highCarrier));
        if (--m_countdown <= 0) {
            m_countdown = m_decimation;
            m_held = digital ? digitalSample(lowModulator, lowCarrier) : analogSample(lowModulator, lowCarrier);
        }
        const float h = static_cast<float>(highModulator) + DENORM;
        const float level = std::fabs(h);
        m_highEnvelope += (level - m_highEnvelope) * (m_highEnvelope < level ? highAttack : highRelease);
        const auto lowOut = static_cast<float>(m_outputFilter.process(m_held));
        const float y = lowOut + modHigh * h + modMix * M + vocHigh * m_highEnvelope * static_cast<float>(highCarrier)
            + carMix * X;
        out[0][n] = y;
        out[1][n] = y;
    }
}
