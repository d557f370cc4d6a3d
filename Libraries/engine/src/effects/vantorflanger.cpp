#include "engine/effects/vantorflanger.h"

#include "engine/effects/effectinitialstates.h"
#include "engine/effects/effectparametertypes.h"

#include "state/translators/bilineartranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// The flanger's own types, built once in this order.
const qkParameterTypeSquared& depthType()
{
    static const qkParameterTypeSquared type(0.0f, 12.0f, "%.2f", "ms");
    return type;
}
const qkParameterTypeSquared& preDelayType()
{
    static const qkParameterTypeSquared type(0.0f, 12.0f, "%.2f", "ms");
    return type;
}

std::vector<qkParameterInfo> parameterTable()
{
    effecttypes::rateChoices();
    const qkParameterType* onOff = &ZqEffect::P_OffOn();
    const qkParameterType* percent = &ZqEffect::P_Percent();
    return {
        { "Trigger", 0.0f, onOff },
        { "Sync", 0.0f, onOff },
        { "Rate", 0.5f, &ZqEffect::P_LfoRate() },
        { "Depth", 0.5f, &depthType() },
        { "PreDelay", 0.25f, &preDelayType() },
        { "Feedback", 0.5f, &ZqEffect::P_Bipolar() },
        { "Invert", 0.0f, onOff },
        { "LowCut", 0.0f, &ZqEffect::P_LowCut() },
        { "LfoWave", 0.0f, percent },
        { "LfoPhase", 0.5f, &ZqEffect::P_Degrees() },
        { "Mix", 0.5f, percent },
    };
}

} // namespace

// --- the algorithm ----------------------------------------------------------------

VantorFlangerAlgo::VantorFlangerAlgo(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    m_rateInfo = *qkDSP::getParameterInfo(kRate);
    m_line.allocate(FlangerLine::floatsFor(kMaxRate));
    m_line.clear(FlangerLine::floatsFor(std::min(sampleRate(), kMaxRate)));
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
    resetDezip();
}

VantorFlangerAlgo::~VantorFlangerAlgo() = default;

const qkParameterInfo* VantorFlangerAlgo::getParameterInfo(long index)
{
    if (index != kRate)
        return qkDSP::getParameterInfo(index);
    m_rateInfo.type = effecttypes::lfoRateType(synced());
    return &m_rateInfo;
}

void VantorFlangerAlgo::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index < 0 || index >= kParameters)
        return;
    apply(index, getParameter(index));
    if (index == kSync)
        notifyObservers(qkObserver::kParameterChanged, kRate, getParameter(kRate), nullptr, 0);
}

VantorFlangerAlgo::Gains VantorFlangerAlgo::gainsFor(float m) noexcept
{
    const float fb = m_feedback.target.load(std::memory_order_relaxed);
    const float fb2 = fb * fb;
    float wet = 2.0f * m - m * m;
    if (getParameter(kInvert) > 0.5f)
        wet = -wet;
    return { 1.0f - m * m, wet * (1.0f - 0.000122f * fb2 * fb2 * fb2) };
}

void VantorFlangerAlgo::setGains(float m) noexcept
{
    const Gains g = gainsFor(m);
    m_dry.target.store(g.dry, std::memory_order_relaxed);
    m_wet.target.store(g.wet, std::memory_order_relaxed);
}

void VantorFlangerAlgo::setMix(float mix) noexcept
{
    setGains(0.5f * mix);
    m_dirty.store(true, std::memory_order_relaxed);
}

double VantorFlangerAlgo::beatsPerFrame() const noexcept
{
    return streamBeatsPerFrame();
}

double VantorFlangerAlgo::beatDistance() const noexcept
{
    const qkStreamInfo* stream = streamInfo();
    return stream ? stream->getCurrentBeat() - stream->getReferenceBeat() : 0.0;
}

void VantorFlangerAlgo::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float rate = sampleRate();
    switch (index) {
    case kTrigger:
        m_triggerOn.store(v >= 0.5f, relaxed);
        break;
    case kSync:
        m_synced.store(v >= 0.5f, relaxed);
        apply(kRate, getParameter(kRate));
        break;
    case kRate:
        if (synced()) {
            const float beatRate = 2.0f * rateScale[static_cast<std::size_t>(effecttypes::choice(v, 6))];
            m_beatRate.store(beatRate, relaxed);
            if (streamInfo())
                m_lfoIncrement.store(beatRate * static_cast<float>(beatsPerFrame()), relaxed);
        } else {
            m_lfoIncrement.store(2.0f * ZqEffect::P_LfoRate().value2float(v) / rate, relaxed);
        }
        return; // the rate leaves the smoothing alone
    case kDepth:
        m_depth.target.store(depthType().value2float(v) * 0.001f * rate, relaxed);
        break;
    case kPreDelay:
        m_preDelay.target.store(preDelayType().value2float(v) * 0.001f * rate, relaxed);
        break;
    case kFeedback:
        m_feedback.target.store((v - 0.5f) * 8.1f, relaxed);
        setGains(0.5f * getParameter(kMix));
        break;
    case kInvert:
    case kMix:
        setGains(0.5f * getParameter(kMix));
        break;
    case kLowCut: {
        const float f = v < 0.01f ? 5.0f : ZqEffect::P_LowCut().value2float(v);
        m_lowCutK.store(onePoleCoeff(f / rate), relaxed);
        break;
    }
    case kLfoWave:
        m_wave.target.store(2.0f * v, relaxed);
        break;
    case kLfoPhase:
        m_phaseOffset.target.store(2.0f * v + 1.0f, relaxed);
        break;
    default:
        return;
    }
    m_dirty.store(true, relaxed);
}

bool VantorFlangerAlgo::setData(long id, const void*, long)
{
    if (id != kShortenTailId)
        return false;
    const float fb = m_feedback.target.load(std::memory_order_relaxed);
    m_feedback.target.store(std::clamp(fb, -3.0f, 3.0f), std::memory_order_relaxed);
    m_dirty.store(true, std::memory_order_relaxed);
    return true;
}

void VantorFlangerAlgo::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    resetState();
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
    m_latched = false;
    m_envelope = 0.0f;
}

void VantorFlangerAlgo::resetState() noexcept
{
    m_line.clear(FlangerLine::floatsFor(std::min(sampleRate(), kMaxRate)));
    m_phase = 0.0f;
}

void VantorFlangerAlgo::resetDezip() noexcept
{
    for (Smoothed* s : { &m_preDelay, &m_depth, &m_feedback, &m_phaseOffset, &m_wave, &m_wet, &m_dry })
        s->jump();
    m_dirty.store(false, std::memory_order_relaxed);
}

void VantorFlangerAlgo::resync(long, double) noexcept
{
    if (synced())
        apply(kRate, getParameter(kRate));
}

float VantorFlangerAlgo::shape(float phase, float wave) const noexcept
{
    return FlangerLine::shape(phase, wave);
}

void VantorFlangerAlgo::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0)
        return;
    constexpr auto relaxed = std::memory_order_relaxed;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const float beatRate = m_beatRate.load(relaxed);
    // 1. Tail: silent input for longer than the tail and clean parameters
    // only move the LFO.
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (!dirty()) {
            if (synced() && !m_latched)
                m_phase = effecttypes::wrap(beatRate * static_cast<float>(std::fabs(beatDistance())));
            else
                m_phase = effecttypes::wrap(m_phase + static_cast<float>(frames) * m_lfoIncrement.load(relaxed));
            std::memset(outL, 0, sizeof(float) * static_cast<std::size_t>(frames));
            std::memset(outR, 0, sizeof(float) * static_cast<std::size_t>(frames));
            return;
        }
    }
    // 2.
    flags &= ~kOutputSilent;
    float increment = m_lfoIncrement.load(relaxed);
    const float rate = sampleRate();
    // 3. Trigger.
    const bool triggerOn = m_triggerOn.load(relaxed);
    if (triggerOn && m_envelope < 1.0f) {
        m_latched = true;
        m_envelope = 1.0f;
        m_triggerGains = gainsFor(0.25f);
        m_dirty.store(true, relaxed);
        m_phase = 0.0f;
    } else if (!triggerOn && m_envelope > 0.0f) {
        m_envelope
            = std::max(0.0f, m_envelope - static_cast<float>(beatsPerFrame()) * static_cast<float>(frames) * 0.5f);
        const float mix = getParameter(kMix);
        m_triggerGains = gainsFor(0.5f * (mix + (0.5f - mix) * m_envelope * m_envelope));
        m_dirty.store(true, relaxed);
    }
    // 4. Beat lock.
    if (synced() && !m_latched) {
        float target = effecttypes::wrap(static_cast<float>(beatDistance()) * beatRate);
        if (m_phase < 0.0f && target > m_phase + 1.0f)
            target -= 2.0f;
        else if (target < m_phase - 1.0f)
            target += 2.0f;
        increment += (target - m_phase) * 4.0f / rate;
    }
    // 5.-6.
    const bool smooth = dirty();
    const float dezip = dezipStep();
    const float lowCutK = m_lowCutK.load(relaxed);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    const float* input[2] = { inL, inR };
    float* output[2] = { outL, outR };
    const bool triggerGains = m_envelope > 0.0f;
    const float dryGoal = triggerGains ? m_triggerGains.dry : m_dry.target.load(relaxed);
    const float wetGoal = triggerGains ? m_triggerGains.wet : m_wet.target.load(relaxed);
    for (long i = 0; i < frames; ++i) {
        if (smooth) {
            for (Smoothed* s : { &m_preDelay, &m_depth, &m_feedback, &m_phaseOffset, &m_wave })
                s->step(dezip);
            m_wet.stepTo(wetGoal, dezip);
            m_dry.stepTo(dryGoal, dezip);
        }
        // 6.4 LFO; 6.1-6.6 on the shared line: saturated feedback, low cut, write, interpolated reads.
        m_phase = effecttypes::wrap(m_phase + increment);
        const float wave = m_wave.current;
        const float delays[2] = { shape(m_phase, wave) * m_depth.current + m_preDelay.current,
            shape(effecttypes::wrap(m_phase + m_phaseOffset.current), wave) * m_depth.current + m_preDelay.current };
        const float x[2] = { input[0][i], input[1][i] };
        float y[2];
        m_line.frame(x, m_feedback.current, lowCutK, delays, y);
        for (int c = 0; c < 2; ++c)
            output[c][i] = y[c] * m_wet.current + x[c] * m_dry.current;
    }
    // 7.
    if ((flags & kInputSilent) != 0 && !outputIsSilent(out, frames, offset, 2, SILENT))
        m_tailCounter = tailLength();
}

// --- the node ---------------------------------------------------------------------

VantorFlanger::VantorFlanger(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type, bool synced)
    : VantorEffect(parent, name, map, type, synced)
{
}

VantorFlangerAlgo* VantorFlanger::algo(unsigned int deck) const
{
    return algoOf<VantorFlangerAlgo>(deck);
}

void VantorFlanger::init()
{
    using Algo = VantorFlangerAlgo;
    createDsps([] { return std::make_unique<Algo>(); });
    bridgeLastAlgo();
    setSyncParameterIndex(Algo::kRate);
    _setParameter(Algo::kSync, isSynced() ? 1.0f : 0.0f);

    constexpr int kOptions = Observe | Listed;
    constexpr int kMode = 11;
    if (!isSynced() && numberOfDsps() > 0) {
        const float r = algo(numberOfDsps() - 1)->getParameter(Algo::kRate);
        (void)_wrapParam(Algo::kRate, "Rate",
            BiLinearTranslator::createInitialState(r, r, 0.01f, 1.0f, 10.0f, -1.0f, "%.0f Hz"), kOptions, kMode);
    }
    const auto onOff = [] { return TwoStateTranslator::createInitialState(false, false, "Off", "On", false); };
    using Curve = NormalizedFloatTranslator::Curve;
    (void)_wrapParam(Algo::kTrigger, "Trigger", onOff(), kOptions, kMode);
    (void)_wrapParam(
        Algo::kDepth, "Depth", effecttypes::rangeState(0.5f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear), kOptions, kMode);
    (void)_wrapParam(Algo::kPreDelay, "PreDelay",
        effecttypes::rangeState(0.25f, 0.0f, 12.0f, "%.0f ms", Curve::kSquare), kOptions, kMode);
    (void)_wrapParam(Algo::kFeedback, "Feedback",
        effecttypes::rangeState(0.5f, -100.0f, 100.0f, "%.0f %%", Curve::kLinear), kOptions, kMode);
    (void)_wrapParam(Algo::kInvert, "Invert", onOff(), kOptions, kMode);
    (void)_wrapParam(Algo::kLowCut, "LowCut",
        effecttypes::rangeState(0.0f, 20.0f, 1000.0f, "%.0f Hz", Curve::kLogarithmic), kOptions, kMode);
    (void)_wrapParam(Algo::kLfoWave, "LfoWave", effecttypes::rangeState(0.0f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear),
        kOptions, kMode);
    (void)_wrapParam(Algo::kLfoPhase, "LfoPhase",
        effecttypes::rangeState(0.5f, -180.0f, 180.0f, "%+.0f", Curve::kLinear), kOptions, kMode);
    (void)_wrapParam(
        Algo::kMix, "Mix", effecttypes::rangeState(0.5f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear), kOptions, kMode);
    forceStateChanged(false);
}

void VantorFlanger::setupStandardSmartControls()
{
    (void)setupStandardParameterRouting("Knob1", "Mix");
    (void)setupStandardParameterRouting("Knob2", "Depth");
    (void)setupStandardParameterRouting("Knob3", "Feedback");
    (void)setupStandardParameterRouting("Button1", "Active");
    (void)setupStandardParameterRouting("Button2", "Invert");
}
