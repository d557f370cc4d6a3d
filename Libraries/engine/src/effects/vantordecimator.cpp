#include "engine/effects/vantordecimator.h"

#include "engine/effects/effectinitialstates.h"
#include "engine/effects/effectparametertypes.h"

#include "state/translators/bilineartranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

const char* const kShapes = "Sine|Tri|Saw|Square|Morse|S&H|Random";

// The decimator's own types, built once.
const qkParameterTypeSquared& bitDepthType()
{
    static const qkParameterTypeSquared type(1.0f, 16.0f, "%.1f", "bit");
    return type;
}
const qkParameterTypeFloat& clipType()
{
    static const qkParameterTypeFloat type(0.0f, 40.0f, "%.1f", "dB");
    return type;
}
const qkParameterTypeExp& sampleRateType()
{
    static const qkParameterTypeExp type(500.0f, 50000.0f, "", "Hz");
    return type;
}
const qkParameterTypeExp& filterType()
{
    static const qkParameterTypeExp type(0.125f, 2.0f, "%.2f", "Fs");
    return type;
}
const qkParameterType& shapeType()
{
    static const qkParameterTypeString type(effecttypes::split(kShapes));
    return type;
}
const qkParameterTypeExp& envelopeType()
{
    static const qkParameterTypeExp type(0.1f, 10.0f, "%.1f", "s");
    return type;
}
const qkParameterTypeSquared& dcBiasType()
{
    static const qkParameterTypeSquared type(0.001f, 0.5f, "%.2f", "lsb");
    return type;
}

std::vector<qkParameterInfo> parameterTable()
{
    const qkParameterType* percent = &ZqEffect::P_Percent();
    const qkParameterType* onOff = &ZqEffect::P_OffOn();
    const qkParameterType* bipolar = &ZqEffect::P_Bipolar();
    return {
        { "BitDepth", 1.0f, &bitDepthType() },
        { "Clip", 0.0f, &clipType() },
        { "Rectify", 0.0f, percent },
        { "Noise", 0.0f, percent },
        { "SampleRate", 0.0f, &sampleRateType() },
        { "AntiAlias", 0.0f, onOff },
        { "PreFilter", 0.5f, &filterType() },
        { "PostFilter", 0.75f, &filterType() },
        { "LfoSync", 0.0f, onOff },
        { "LfoRate", 0.5f, &ZqEffect::P_LfoRate() },
        { "LfoWave", 0.0f, &shapeType() },
        { "LfoDepth", 0.5f, bipolar },
        { "EnvAttack", 0.33f, &envelopeType() },
        { "EnvRelease", 0.33f, &envelopeType() },
        { "EnvDepth", 0.5f, bipolar },
        { "Mix", 1.0f, percent },
        { "DcBias", 0.5f, &dcBiasType() },
    };
}

float envelopeCoefficient(float v, float rate)
{
    return 1.0f - std::exp(-std::exp(10.0f - 9.0f * v) / rate);
}

} // namespace

// --- the LFO ----------------------------------------------------------------------

float VantorDecimatorAlgo::Lfo::tick() noexcept
{
    phase += rate;
    if (phase > 1.0f) {
        phase -= 1.0f;
        const float previous = random;
        random = generator.unipolarRandom();
        delta = previous - random;
    }
    switch (shape) {
    case kSine:
        return phase < 0.5f ? 1.0f - 8.0f * (phase - 0.25f) * (phase - 0.25f)
                            : 8.0f * (phase - 0.75f) * (phase - 0.75f);
    case kTri:
        return phase < 0.5f ? 2.0f * phase : 2.0f - 2.0f * phase;
    case kSaw:
        return phase;
    case kSquare:
        return phase < 0.5f ? 1.0f : 0.0f;
    case kMorse:
        return random > 0.5f ? 1.0f : 0.0f;
    case kSampleHold:
        return random;
    default:
        return (1.0f - phase) * delta + random;
    }
}

void VantorDecimatorAlgo::Lfo::sleep(float ticks) noexcept
{
    phase = std::fmod(ticks * rate + phase, 1.0f);
}

void VantorDecimatorAlgo::Lfo::jamSync(float target) noexcept
{
    if (shape == kRandom)
        return;
    phase = target < phase - 0.9f ? target + 1.0f : target;
}

// --- the algorithm ----------------------------------------------------------------

VantorDecimatorAlgo::VantorDecimatorAlgo(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    m_rateInfo = *qkDSP::getParameterInfo(kLfoRate);
    reset(nullptr);
}

VantorDecimatorAlgo::~VantorDecimatorAlgo() = default;

void VantorDecimatorAlgo::Smoothed::begin(float dezip) noexcept
{
    const float t = target.load(std::memory_order_relaxed);
    step = (t - current) * dezip;
    if (std::fabs(step) < SILENT) {
        current = t;
        step = 0.0f;
    }
}

const qkParameterInfo* VantorDecimatorAlgo::getParameterInfo(long index)
{
    if (index != kLfoRate)
        return qkDSP::getParameterInfo(index);
    m_rateInfo.type
        = lfoSynced() ? &effecttypes::rateChoices() : static_cast<const qkParameterType*>(&ZqEffect::P_LfoRate());
    return &m_rateInfo;
}

void VantorDecimatorAlgo::setParameter(long index, float value)
{
    // The hidden DC bias is clamped; NaN is refused like any other value.
    qkDSP::setParameter(index, index == kDcBias && std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : value);
    if (index < 0 || index >= kParameters)
        return;
    apply(index, getParameter(index));
    if (index == kLfoSync)
        notifyObservers(qkObserver::kParameterChanged, kLfoRate, getParameter(kLfoRate), nullptr, 0);
}

void VantorDecimatorAlgo::applyRate() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float v = getParameter(kLfoRate);
    const float cycles = rateScale[static_cast<std::size_t>(effecttypes::choice(v, 6))];
    m_cyclesPerBeat.store(cycles, relaxed);
    const auto ticks = static_cast<float>(tickInterval());
    float rate = streamInfo() && lfoSynced() ? cycles * static_cast<float>(streamBeatsPerFrame()) * ticks
                                             : ZqEffect::P_LfoRate().value2float(v) * samplePeriod() * ticks;
    if (m_shape.load(relaxed) >= kMorse)
        rate *= 2.0f;
    m_lfoRate.store(rate, relaxed);
}

void VantorDecimatorAlgo::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kBitDepth: {
        const float levels = std::exp(15.942f * v * v);
        m_levels.store(levels, relaxed);
        m_step.store(levels < 4.0f ? 0.25f : 1.0f / levels, relaxed);
        break;
    }
    case kClip:
        m_drive.target.store(std::exp(4.605f * v), relaxed);
        break;
    case kRectify:
        m_rectify.target.store((v * v - v) * 0.66667f + v, relaxed);
        break;
    case kNoise:
        m_noise.store(v * v, relaxed);
        break;
    case kSampleRate:
        m_logBase.store((1.0f - v) * -4.60517f - std::log(500.0f / sampleRate()), relaxed);
        break;
    case kAntiAlias:
        m_antiAlias.store(v >= 0.5f, relaxed);
        break;
    case kPreFilter:
        m_preFactor.store(3.2f * std::exp((v - 0.5f) * 2.7726f), relaxed);
        break;
    case kPostFilter:
        m_postFactor.store(3.2f * std::exp((v - 0.5f) * 2.7726f), relaxed);
        break;
    case kLfoSync:
        m_synced.store(v >= 0.5f, relaxed);
        applyRate();
        break;
    case kLfoRate:
        applyRate();
        break;
    case kLfoWave:
        m_shape.store(effecttypes::choice(v, 6), relaxed);
        applyRate();
        break;
    case kLfoDepth: {
        const float b = 2.0f * v - 1.0f;
        m_lfoDepth.store(4.60517f * b * b * b, relaxed);
        break;
    }
    case kEnvAttack:
        m_attackK.store(envelopeCoefficient(v, sampleRate()), relaxed);
        break;
    case kEnvRelease:
        m_releaseK.store(envelopeCoefficient(v, sampleRate()), relaxed);
        break;
    case kEnvDepth:
        m_envDepth.store(36.84136f * (v - 0.5f) * std::fabs(v - 0.5f), relaxed);
        break;
    case kMix:
        m_mix.target.store(v, relaxed);
        break;
    case kDcBias:
        m_bias.store(dcBiasType().value2float(v) + 100.0f, relaxed);
        break;
    default:
        break;
    }
}

void VantorDecimatorAlgo::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float rate = sampleRate();
    m_tickInterval.store(std::max(1, static_cast<int>(0.00073f * rate)), std::memory_order_relaxed);
    m_tickCountdown = 1;
    m_holdCountdown = 0.5f;
    m_maxHoldFactor = rate / 440.0f;
    m_dcK = 100.0f / rate;
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
    resetState();
    m_lfo.shape = m_shape.load(std::memory_order_relaxed);
    m_lfo.rate = lfoRate();
    m_holdFactor
        = std::clamp(std::exp(m_logBase.load(std::memory_order_relaxed)), 1.0f, std::max(1.0f, m_maxHoldFactor));
    const float c = 1.0f / m_holdFactor;
    m_a = std::min(1.0f, m_preFactor.load(std::memory_order_relaxed) * c);
    m_b = std::min(1.0f, m_postFactor.load(std::memory_order_relaxed) * c);
}

float VantorDecimatorAlgo::dcOfZero() const noexcept
{
    const float bias = m_bias.load(std::memory_order_relaxed);
    const float v = (std::trunc(bias) - bias) * quantizerStep();
    return (std::fabs(v) * 2.0f - v) * m_rectify.current + v;
}

void VantorDecimatorAlgo::resetAntiAliasingState() noexcept
{
    m_filters = {};
}

void VantorDecimatorAlgo::resetDcFilterState() noexcept
{
    const float dc = dcOfZero();
    m_dc = { dc, dc };
}

void VantorDecimatorAlgo::resetState() noexcept
{
    resetDezip();
    m_peak = 0.0f;
    m_envelope = 0.0f;
    resetAntiAliasingState();
    resetDcFilterState();
    m_lastQuantized = {};
    m_held = {};
    m_previousY = {};
    for (LinBli& ring : m_rings)
        ring.init();
}

void VantorDecimatorAlgo::resetDezip() noexcept
{
    m_mix.jump();
    m_drive.jump();
    m_rectify.jump();
    const float drive = m_drive.current;
    m_clipScale.target.store(drive > 4.0f ? 0.125f : 0.5f / drive, std::memory_order_relaxed);
    m_clipScale.jump();
}

void VantorDecimatorAlgo::resync(long, double) noexcept
{
    if (lfoSynced())
        applyRate();
}

float VantorDecimatorAlgo::quantize(float x, float levels, float bias, float step) const noexcept
{
    float v = (std::trunc(x * levels + bias) - bias) * step;
    v = (std::fabs(v) * 2.0f - v) * m_rectify.current + v;
    return v;
}

void VantorDecimatorAlgo::placeStep(LinBli& ring, float height, float countdown) noexcept
{
    // The countdown is minus the part of a sample since the step happened.
    ring.add(height, std::clamp(-countdown, 0.0f, 0.99998f));
}

void VantorDecimatorAlgo::tickEnvelope() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (--m_tickCountdown > 0)
        return;
    m_tickCountdown = tickInterval();
    m_envelope += (m_peak - m_envelope) * (m_peak > m_envelope ? m_attackK.load(relaxed) : m_releaseK.load(relaxed));
    m_peak = m_peak * 0.9f + DENORM;
    const float lfo = m_lfo.tick();
    const float hold
        = std::exp(m_logBase.load(relaxed) - lfo * m_lfoDepth.load(relaxed) - m_envDepth.load(relaxed) * m_envelope);
    const float factor
        = std::clamp(std::isfinite(hold) ? hold : m_maxHoldFactor, 1.0f, std::max(1.0f, m_maxHoldFactor));
    if (factor != m_holdFactor) {
        m_holdFactor = factor;
        const float c = 1.0f / factor;
        m_a = std::min(1.0f, m_preFactor.load(relaxed) * c);
        m_b = std::min(1.0f, m_postFactor.load(relaxed) * c);
    }
}

bool VantorDecimatorAlgo::takeSample(float& left, float& right, bool drive) noexcept
{
    if (drive) {
        const float noise = m_noise.load(std::memory_order_relaxed);
        const float r = m_noiseRandom.unipolarRandom();
        const float r2 = r > 0.5f ? r - 0.5f : r + 0.5f;
        left *= 1.0f - noise + noise * r;
        right *= 1.0f - noise + noise * r2;
        for (float* x : { &left, &right }) {
            *x *= m_drive.current;
            *x = (std::fabs(*x + 1.0f) - std::fabs(*x - 1.0f)) * m_clipScale.current;
        }
    }
    return true;
}

void VantorDecimatorAlgo::renderPlain(const float* const* in, float* const* out, long frames, bool drive) noexcept
{
    const float levels = levelCount();
    const float step = quantizerStep();
    const float bias = m_bias.load(std::memory_order_relaxed);
    for (long i = 0; i < frames; ++i) {
        const float l = in[0][i];
        const float r = in[1][i];
        m_peak = std::max(m_peak, std::fabs(l + r));
        tickEnvelope();
        m_holdCountdown -= 1.0f;
        if (m_holdCountdown < 0.0f) {
            float x = l;
            float y = r;
            (void)takeSample(x, y, drive);
            m_held = { quantize(x, levels, bias, step), quantize(y, levels, bias, step) };
            m_holdCountdown += m_holdFactor;
        }
        // The DC state follows the wet signal after the frame's output (a
        // high-pass of unity gain across the audio band).
        for (std::size_t c = 0; c < 2; ++c) {
            const float x = in[c][i];
            out[c][i] = (m_held[c] - m_dc[c] - x) * m_mix.current + x;
            m_dc[c] += (m_held[c] - m_dc[c]) * m_dcK;
        }
        m_mix.advance();
        m_drive.advance();
        m_clipScale.advance();
        m_rectify.advance();
    }
    // The anti-aliasing path starts from rest when switched on.
    m_lastQuantized = {};
    m_previousY = {};
    resetAntiAliasingState();
    for (LinBli& ring : m_rings)
        (void)ring.next();
}

void VantorDecimatorAlgo::renderAntiAliased(const float* const* in, float* const* out, long frames, bool drive) noexcept
{
    const float levels = 0.5f * levelCount();
    const float step = quantizerStep();
    const float bias = m_bias.load(std::memory_order_relaxed);
    const float dcK = m_dcK;
    // The states in locals: the output writes cannot alias them.
    std::array<AntiAlias, 2> f = m_filters;
    std::array<float, 2> held = m_held;
    std::array<float, 2> dc = m_dc;
    std::array<float, 2> previousY = m_previousY;
    for (long i = 0; i < frames; ++i) {
        // 1. Prefilter.
        const float a = m_a;
        std::array<float, 2> y {};
        for (std::size_t c = 0; c < 2; ++c) {
            AntiAlias& s = f[c];
            s.s1 += (in[c][i] + DENORM - s.y1 - s.s1) * a;
            s.y1 += s.s1 * a;
            s.s2 += (s.y1 + s.previousY1 - 0.32f * s.s2 - s.y2) * 1.7f * a;
            s.y2 += s.s2 * 1.7f * a;
            s.previousY1 = s.y1;
            y[c] = s.y2;
        }
        m_peak = std::max(m_peak, std::fabs(y[0] + y[1]));
        tickEnvelope();
        // 2. A new sample, placed as band-limited steps.
        m_holdCountdown -= 1.0f;
        if (m_holdCountdown < 0.0f) {
            float sl = y[0] + (y[0] - previousY[0]) * m_holdCountdown;
            float sr = y[1] + (y[1] - previousY[1]) * m_holdCountdown;
            (void)takeSample(sl, sr, drive);
            const std::array<float, 2> q { quantize(sl, levels, bias, step), quantize(sr, levels, bias, step) };
            for (std::size_t c = 0; c < 2; ++c) {
                placeStep(m_rings[c], q[c] - m_lastQuantized[c], m_holdCountdown);
                m_lastQuantized[c] = q[c];
            }
            m_holdCountdown += m_holdFactor;
        }
        // 3.-4. Integrate the impulses, postfilter, remove the DC.
        const float b = m_b;
        const float mix = m_mix.current;
        for (std::size_t c = 0; c < 2; ++c) {
            previousY[c] = y[c];
            held[c] = held[c] * (1.0f - dcK) + m_rings[c].next() + DENORM;
            AntiAlias& s = f[c];
            s.s3 += (held[c] * 0.5f - s.y3 - s.s3) * b;
            s.y3 += s.s3 * b;
            s.s4 += (s.y3 + s.previousY3 - 0.32f * s.s4 - s.y4) * 1.7f * b;
            s.y4 += s.s4 * 1.7f * b;
            s.previousY3 = s.y3;
            const float x = in[c][i];
            out[c][i] = (s.y4 - dc[c] - x) * mix + x;
            dc[c] += (s.y4 - dc[c]) * dcK;
        }
        m_mix.advance();
        m_drive.advance();
        m_clipScale.advance();
        m_rectify.advance();
    }
    m_filters = f;
    m_held = held;
    m_dc = dc;
    m_previousY = previousY;
}

void VantorDecimatorAlgo::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0)
        return;
    constexpr auto relaxed = std::memory_order_relaxed;
    float* const output[2] = { out[0] + offset, out[1] + offset };
    m_lfo.shape = m_shape.load(relaxed);
    m_lfo.rate = lfoRate();
    // 1. Silence after the tail: the LFO keeps its pace, the outputs are zero.
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (!lfoSynced())
            m_lfo.sleep(static_cast<float>(frames) / static_cast<float>(tickInterval()));
        m_envelope = 0.0f;
        m_peak = 0.0f;
        std::memset(output[0], 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(output[1], 0, sizeof(float) * static_cast<std::size_t>(frames));
        return;
    }
    flags &= ~kOutputSilent;
    // 2. Beat lock.
    const qkStreamInfo* stream = streamInfo();
    if (lfoSynced() && stream) {
        const double beats = (stream->getCurrentBeat() - stream->getReferenceBeat())
                * static_cast<double>(m_cyclesPerBeat.load(relaxed))
            + 1.0;
        m_lfo.jamSync(static_cast<float>(beats - std::floor(beats)));
    }
    // 3. Dezipper.
    const float dezip = dezipStep();
    const float driveTarget = m_drive.target.load(relaxed);
    m_clipScale.target.store(driveTarget > 4.0f ? 0.125f : 0.5f / driveTarget, relaxed);
    for (Smoothed* s : { &m_mix, &m_drive, &m_clipScale, &m_rectify })
        s->begin(dezip);
    // 4.-5.
    const bool drive = driveTarget > 1.01f || m_drive.step != 0.0f || m_noise.load(relaxed) > 0.01f;
    const float* const input[2] = { in[0] + offset, in[1] + offset };
    if (m_antiAlias.load(relaxed))
        renderAntiAliased(input, output, frames, drive);
    else
        renderPlain(input, output, frames, drive);
    // 6.
    for (float& dc : m_dc)
        if (std::fabs(dc) < DENORM)
            dc = 0.0f;
    if ((flags & kInputSilent) != 0 && !outputIsSilent(out, frames, offset, 2, SILENT))
        m_tailCounter = tailLength();
}

// --- the node ---------------------------------------------------------------------

VantorDecimator::VantorDecimator(
    ulvo::INode* parent, const QString& name, StateMap* map, const QString& type, bool synced)
    : VantorEffect(parent, name, map, type, synced)
{
}

VantorDecimator::~VantorDecimator() = default;

VantorDecimatorAlgo* VantorDecimator::algo(unsigned int deck) const
{
    return algoOf<VantorDecimatorAlgo>(deck);
}

void VantorDecimator::init()
{
    using Algo = VantorDecimatorAlgo;
    createDsps([] { return std::make_unique<Algo>(); });
    bridgeLastAlgo();
    setSyncParameterIndex(Algo::kLfoRate);
    _setParameter(Algo::kLfoSync, isSynced() ? 1.0f : 0.0f);

    constexpr int kOptions = Observe | Listed;
    constexpr int kMode = 11;
    using Curve = NormalizedFloatTranslator::Curve;
    (void)_wrapParam(Algo::kBitDepth, "BitDepth",
        effecttypes::rangeState(1.0f, 1.0f, 16.0f, "%.0f bit", Curve::kSquare), kOptions, kMode);
    (void)_wrapParam(
        Algo::kClip, "Clip", effecttypes::rangeState(0.0f, 0.0f, 40.0f, "%.1f dB", Curve::kLinear), kOptions, kMode);
    (void)_wrapParam(Algo::kRectify, "Rectify", effecttypes::rangeState(0.0f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear),
        kOptions, kMode);
    (void)_wrapParam(
        Algo::kNoise, "Noise", effecttypes::rangeState(0.0f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear), kOptions, kMode);
    (void)_wrapParam(Algo::kSampleRate, "SampleRate",
        effecttypes::rangeState(0.0f, 50000.0f, 500.0f, "%.0f", Curve::kLogarithmic), kOptions, kMode);
    (void)_wrapParam(Algo::kAntiAlias, "AntiAlias",
        TwoStateTranslator::createInitialState(false, false, "Off", "On", false), kOptions, kMode);
    (void)_wrapParam(Algo::kPreFilter, "PreFilter",
        effecttypes::rangeState(0.5f, 0.125f, 2.0f, "%.0f Fs", Curve::kLogarithmic), kOptions, kMode);
    (void)_wrapParam(Algo::kPostFilter, "PostFilter",
        effecttypes::rangeState(0.75f, 0.125f, 2.0f, "%.0f Fs", Curve::kLogarithmic), kOptions, kMode);
    if (!isSynced() && numberOfDsps() > 0) {
        const float r = algo(numberOfDsps() - 1)->getParameter(Algo::kLfoRate);
        m_lfoRate = _wrapParam(Algo::kLfoRate, "LfoRate",
            BiLinearTranslator::createInitialState(r, r, 0.01f, 1.0f, 10.0f, -1.0f, "%.0f Hz"), kOptions, kMode);
    }
    (void)_wrapParam(Algo::kLfoWave, "LfoWave",
        StringListTranslator::createInitialStateUtf8(0, 0, effecttypes::split(kShapes), 0, false), kOptions, kMode);
    (void)_wrapParam(Algo::kLfoDepth, "LfoDepth", effecttypes::bipolarPercentState(), kOptions, kMode);
    (void)_wrapParam(Algo::kEnvAttack, "EnvAttack",
        effecttypes::rangeState(0.33f, 0.1f, 10.0f, "%.0f s", Curve::kLogarithmic), kOptions, kMode);
    (void)_wrapParam(Algo::kEnvRelease, "EnvRelease",
        effecttypes::rangeState(0.33f, 0.1f, 10.0f, "%.0f s", Curve::kLogarithmic), kOptions, kMode);
    (void)_wrapParam(Algo::kEnvDepth, "EnvDepth", effecttypes::bipolarPercentState(), kOptions, kMode);
    (void)_wrapParam(
        Algo::kMix, "Mix", effecttypes::rangeState(1.0f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear), kOptions, kMode);
    forceStateChanged(false);
}

void VantorDecimator::setupStandardSmartControls()
{
    (void)setupStandardParameterRouting("Knob1", "Mix");
    (void)setupStandardParameterRouting("Knob2", "BitDepth");
    (void)setupStandardParameterRouting("Knob3", "Rectify");
    (void)setupStandardParameterRouting("Button1", "Active");
    (void)setupStandardParameterRouting("Button2", "AntiAlias");
}
