#include "engine/effects/vantorphaser.h"

#include "engine/effects/effectinitialstates.h"
#include "engine/effects/effectparametertypes.h"

#include "state/translators/bilineartranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

const char* const kPoles = "2|4|6|8";
constexpr float kDecades = 4.605f; // ln(100)

// The phaser's own types, built once in this order.
const qkParameterTypeExp& centreType()
{
    static const qkParameterTypeExp type(100.0f, 10000.0f, "%.0f", "Hz");
    return type;
}
const qkParameterType& poleChoices()
{
    static const qkParameterTypeString type(effecttypes::split(kPoles));
    return type;
}

std::vector<qkParameterInfo> parameterTable()
{
    effecttypes::rateChoices();
    centreType();
    const qkParameterType* percent = &ZqEffect::P_Percent();
    return {
        { "Sync", 0.0f, &ZqEffect::P_OffOn() },
        { "Rate", 0.5f, &ZqEffect::P_LfoRate() },
        { "Depth", 0.5f, percent },
        { "Feedback", 0.5f, percent },
        { "LowCut", 0.0f, &ZqEffect::P_LowCut() },
        { "Centre", 0.5f, &centreType() },
        { "Poles", 0.666667f, &poleChoices() },
        { "LfoWave", 0.0f, percent },
        { "Offset", 0.5f, &ZqEffect::P_Degrees() },
        { "Mix", 0.5f, percent },
    };
}

} // namespace

// --- the algorithm ----------------------------------------------------------------

VantorPhaserAlgo::VantorPhaserAlgo(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    m_rateInfo = *qkDSP::getParameterInfo(kRate);
    m_interval.store(updateInterval(sampleRate()), std::memory_order_relaxed);
    m_reciprocal = 1.0f / static_cast<float>(interval());
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
    resetState();
    resetDezip();
}

VantorPhaserAlgo::~VantorPhaserAlgo() = default;

int VantorPhaserAlgo::updateInterval(float sampleRate) noexcept
{
    // Single precision on purpose: 44100 gives exactly 16 here, 15 in double.
    volatile float product = sampleRate * 0.00036281178f;
    return std::max(1, static_cast<int>(product));
}

const qkParameterInfo* VantorPhaserAlgo::getParameterInfo(long index)
{
    if (index != kRate)
        return qkDSP::getParameterInfo(index);
    m_rateInfo.type = effecttypes::lfoRateType(synced());
    return &m_rateInfo;
}

void VantorPhaserAlgo::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index < 0 || index >= kParameters)
        return;
    apply(index, getParameter(index));
    if (index == kSync)
        notifyObservers(qkObserver::kParameterChanged, kRate, getParameter(kRate), nullptr, 0);
}

void VantorPhaserAlgo::applySweep() noexcept
{
    const float depth = getParameter(kDepth) * kDecades;
    m_depth.store(depth, std::memory_order_relaxed);
    m_base.store(std::log(6.2831855f / sampleRate()) + kDecades + (kDecades - depth) * getParameter(kCentre),
        std::memory_order_relaxed);
}

void VantorPhaserAlgo::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kSync:
        m_synced.store(v >= 0.5f, relaxed);
        resync(0, 0.0);
        break;
    case kRate:
        resync(0, 0.0);
        break;
    case kDepth:
    case kCentre:
        applySweep();
        break;
    case kFeedback:
        m_feedback.target.store(v * 0.92f, relaxed);
        break;
    case kLowCut:
        m_lowCutK.store(onePoleCoeff(ZqEffect::P_LowCut().value2float(v) / sampleRate()), relaxed);
        break;
    case kPoles:
        m_poleChoice.store(effecttypes::choice(v, 3), relaxed);
        break;
    case kLfoWave:
        m_wave.store(2.0f * v, relaxed);
        break;
    case kOffset:
        m_phaseOffset.target.store(2.0f * v + 1.0f, relaxed);
        break;
    case kMix:
        m_mix.target.store(v, relaxed);
        m_wet.target.store(2.0f * v - v * v, relaxed);
        m_dry.target.store(1.0f - v * v, relaxed);
        break;
    default:
        break;
    }
}

void VantorPhaserAlgo::resync(long, double) noexcept
{
    if (!streamInfo())
        return;
    constexpr auto relaxed = std::memory_order_relaxed;
    const float v = getParameter(kRate);
    const auto n = static_cast<float>(interval());
    if (synced()) {
        const float c = 2.0f * rateScale[static_cast<std::size_t>(effecttypes::choice(v, 6))];
        m_beatRate.store(c, relaxed);
        m_beatOffset.store(v * c, relaxed);
        m_increment.store(c * n * static_cast<float>(streamBeatsPerFrame()), relaxed);
    } else {
        m_increment.store(2.0f * n * ZqEffect::P_LfoRate().value2float(v) / sampleRate(), relaxed);
    }
}

void VantorPhaserAlgo::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    m_interval.store(updateInterval(sampleRate()), std::memory_order_relaxed);
    m_reciprocal = 1.0f / static_cast<float>(interval());
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
    resetState();
    resetDezip();
}

void VantorPhaserAlgo::resetState() noexcept
{
    m_countdown = 1;
    m_phase = 0.0f;
    m_channels = {};
}

void VantorPhaserAlgo::resetDezip() noexcept
{
    for (Smoothed* s : { &m_wet, &m_dry, &m_mix, &m_feedback, &m_phaseOffset })
        s->jump();
}

float VantorPhaserAlgo::shape(float phase) const noexcept
{
    const float a = std::fabs(phase);
    const float p2 = phase * phase;
    const float w = m_wave.load(std::memory_order_relaxed);
    if (w < 1.0f)
        return a + w * (a - p2);
    const float e = 2.0f * a - p2;
    return e + (w - 1.0f) * (e * e - e);
}

void VantorPhaserAlgo::calcLfo(float advance) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    m_phase = effecttypes::wrap(m_phase + advance);
    const float base = m_base.load(relaxed);
    const float depth = m_depth.load(relaxed);
    Channel& left = m_channels[0];
    const float fL = std::exp(base + depth * shape(m_phase));
    left.coefficientStep = (1.0f - fL - left.coefficient) * m_reciprocal;
    m_phaseOffset.current
        += (m_phaseOffset.target.load(relaxed) - m_phaseOffset.current) * 4.0f * m_increment.load(relaxed);
    Channel& right = m_channels[1];
    const float fR = std::exp(base + depth * shape(effecttypes::wrap(m_phase + m_phaseOffset.current)));
    right.coefficientStep = (1.0f - fR - right.coefficient) * m_reciprocal;
}

float VantorPhaserAlgo::beatTarget() const noexcept
{
    const qkStreamInfo* stream = streamInfo();
    if (!stream)
        return m_phase;
    const double distance = std::fabs(stream->getCurrentBeat() - stream->getReferenceBeat());
    return static_cast<float>(std::fmod(
               distance * m_beatRate.load(std::memory_order_relaxed) + m_beatOffset.load(std::memory_order_relaxed),
               2.0))
        - 1.0f;
}

float VantorPhaserAlgo::run(float in, float& inputMemory, float* stages, int count, float a) noexcept
{
    float oldIn = inputMemory;
    inputMemory = in;
    for (int j = 0; j < count; ++j) {
        const float old = stages[j];
        const float y = (old - in) * a + oldIn;
        stages[j] = y;
        oldIn = old;
        in = y;
    }
    return in;
}

void VantorPhaserAlgo::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0)
        return;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const float rate = sampleRate();
    // 1. Tail: silent input after the tail only moves the LFO (N times the
    // per-update increment per frame, as the algorithm has always done).
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        resetDezip();
        if (synced()) {
            m_phase = beatTarget();
        } else {
            m_phase += static_cast<float>(frames) * increment();
            while (m_phase > 1.0f)
                m_phase -= 2.0f;
        }
        std::memset(outL, 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(outR, 0, sizeof(float) * static_cast<std::size_t>(frames));
        return;
    }
    // 2. Beat lock.
    flags &= ~kOutputSilent;
    float advance = increment();
    if (synced()) {
        float target = beatTarget();
        if (m_phase < 0.0f && target > m_phase + 1.0f)
            target -= 2.0f;
        else if (target < m_phase - 1.0f)
            target += 2.0f;
        advance += static_cast<float>(interval()) * (target - m_phase) * 4.0f / rate;
    }
    // 3.-4.
    const int choice = m_poleChoice.load(std::memory_order_relaxed);
    const bool split = choice < 2;
    const int half = choice == 0 ? 2 : 4;
    const int chain = 2 * (choice + 1);
    const float dezip = dezipStep();
    const float k = m_lowCutK.load(std::memory_order_relaxed);
    const float* input[2] = { in[0] + offset, in[1] + offset };
    float* output[2] = { outL, outR };
    const int lfoInterval = interval();
    for (long i = 0; i < frames; ++i) {
        if (--m_countdown <= 0) {
            m_countdown = lfoInterval;
            calcLfo(advance);
        }
        m_wet.step(dezip);
        m_dry.step(dezip);
        m_feedback.step(dezip);
        if (split)
            m_mix.step(dezip);
        for (int c = 0; c < 2; ++c) {
            Channel& ch = m_channels[static_cast<std::size_t>(c)];
            ch.coefficient += ch.coefficientStep;
            const float a = ch.coefficient;
            const float x = input[c][i];
            const float xp = x + DENORM;
            float wetOut = 0.0f;
            float dryOut = 0.0f;
            if (split) {
                const float y = run(xp, ch.inputs[0], ch.stages.data(), half, a);
                const float z = xp + m_mix.current * (y - xp);
                wetOut = run(z + m_feedback.current * ch.feedback, ch.inputs[1], ch.stages.data() + half, half, a);
                dryOut = z;
            } else {
                wetOut = run(xp + m_feedback.current * ch.feedback, ch.inputs[0], ch.stages.data(), chain, a);
                dryOut = x;
            }
            output[c][i] = m_wet.current * wetOut + m_dry.current * dryOut;
            ch.feedback = wetOut - ch.lowCut;
            ch.lowCut += ch.feedback * k;
        }
    }
    if (!split)
        m_mix.jump();
    // 5. The stages this pole choice does not use start from rest when chosen.
    const int used = split ? 2 * half : chain;
    for (Channel& ch : m_channels) {
        std::fill(ch.stages.begin() + used, ch.stages.end(), 0.0f);
        if (!split)
            ch.inputs[1] = 0.0f;
    }
    // A state that turned non-finite would feed NaN into the mix for good:
    // the block is silenced and the filters start again from rest.
    bool finite = std::isfinite(m_phase) && std::isfinite(m_phaseOffset.current);
    for (const Channel& ch : m_channels)
        finite = finite && std::isfinite(ch.feedback) && std::isfinite(ch.lowCut) && std::isfinite(ch.coefficient);
    if (!finite) {
        resetState();
        resetDezip();
        std::memset(outL, 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(outR, 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
}

// --- the node ---------------------------------------------------------------------

VantorPhaser::VantorPhaser(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type, bool synced)
    : VantorEffect(parent, name, map, type, synced)
{
}

VantorPhaser::~VantorPhaser() = default;

VantorPhaserAlgo* VantorPhaser::algo(unsigned int deck) const
{
    return algoOf<VantorPhaserAlgo>(deck);
}

void VantorPhaser::init()
{
    using Algo = VantorPhaserAlgo;
    createDsps([] { return std::make_unique<Algo>(); });
    bridgeLastAlgo();
    setSyncParameterIndex(Algo::kRate);
    _setParameter(Algo::kSync, isSynced() ? 1.0f : 0.0f);

    constexpr int kOptions = Observe | Listed;
    constexpr int kMode = 11;
    if (!isSynced() && numberOfDsps() > 0) {
        const float r = algo(numberOfDsps() - 1)->getParameter(Algo::kRate);
        m_rate = _wrapParam(Algo::kRate, "Rate",
            BiLinearTranslator::createInitialState(r, r, 0.01f, 1.0f, 10.0f, -1.0f, "%.0f Hz"), kOptions, kMode);
    }
    using Curve = NormalizedFloatTranslator::Curve;
    (void)_wrapParam(
        Algo::kDepth, "Depth", effecttypes::rangeState(0.5f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear), kOptions, kMode);
    (void)_wrapParam(Algo::kFeedback, "Feedback",
        effecttypes::rangeState(0.5f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear), kOptions, kMode);
    (void)_wrapParam(Algo::kLowCut, "LowCut",
        effecttypes::rangeState(0.0f, 20.0f, 1000.0f, "%.0f Hz", Curve::kLogarithmic), kOptions, kMode);
    (void)_wrapParam(Algo::kCentre, "Center",
        effecttypes::rangeState(0.5f, 100.0f, 10000.0f, "%.0f Hz", Curve::kLogarithmic), kOptions, kMode);
    (void)_wrapParam(Algo::kPoles, "Poles",
        StringListTranslator::createInitialStateUtf8(2, 2, effecttypes::split(kPoles), 0, false), kOptions, kMode);
    (void)_wrapParam(Algo::kLfoWave, "LfoWave", effecttypes::rangeState(0.0f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear),
        kOptions, kMode);
    (void)_wrapParam(Algo::kOffset, "Offset", effecttypes::rangeState(0.5f, -180.0f, 180.0f, "%+.0f", Curve::kLinear),
        kOptions, kMode);
    (void)_wrapParam(
        Algo::kMix, "Mix", effecttypes::rangeState(0.5f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear), kOptions, kMode);
    forceStateChanged(false);
}

void VantorPhaser::setupStandardSmartControls()
{
    (void)setupStandardParameterRouting("Knob1", "Mix");
    (void)setupStandardParameterRouting("Button1", "Active");
    (void)setupStandardParameterRouting("Button2", "Sync");
}
