#include "engine/effects/vantortrancegate.h"

#include "engine/effects/effectinitialstates.h"
#include "engine/effects/effectparametertypes.h"

#include "state/translators/bilineartranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

const char* const kFilterModes = "Off|LP|BP|HP|Phaser";
const char* const kLfoWaves = "Random|2 steps|3 steps|4 steps|5 steps|6 steps|7 steps|8 steps|9 steps|10 steps|"
                              "11 steps|12 steps|16 steps|24 steps|32 steps|48 steps|64 steps|96 steps|128 steps|"
                              "192 steps|256 steps";

std::vector<std::string> patternNames()
{
    std::vector<std::string> names;
    for (int p = 0; p < TranceGatePatterns::kPatterns; ++p)
        names.emplace_back(TranceGatePatterns::presetName(p));
    return names;
}

// The trance gate's own parameter types, built once and shared read-only.
const qkParameterType& swingType()
{
    static const qkParameterTypeFloat type(50.0f, 66.67f, "%.1f", "%");
    return type;
}
const qkParameterType& patternNumberType()
{
    static const qkParameterTypeInt type(1, 32);
    return type;
}
const qkParameterType& filterModeType()
{
    static const qkParameterTypeString type(effecttypes::split(kFilterModes));
    return type;
}
const qkParameterType& lfoStepsType()
{
    static const qkParameterTypeString type(effecttypes::split(kLfoWaves));
    return type;
}
const qkParameterType& patternNameType()
{
    static const qkParameterTypeString type(patternNames());
    return type;
}

std::vector<qkParameterInfo> parameterTable()
{
    static const char* const kPatternSlots[TranceGatePatterns::kPatterns]
        = { "Pattern1", "Pattern2", "Pattern3", "Pattern4", "Pattern5", "Pattern6", "Pattern7", "Pattern8", "Pattern9",
              "Pattern10", "Pattern11", "Pattern12", "Pattern13", "Pattern14", "Pattern15", "Pattern16", "Pattern17",
              "Pattern18", "Pattern19", "Pattern20", "Pattern21", "Pattern22", "Pattern23", "Pattern24", "Pattern25",
              "Pattern26", "Pattern27", "Pattern28", "Pattern29", "Pattern30", "Pattern31", "Pattern32" };
    std::vector<qkParameterInfo> table {
        { "Pattern", 0.0f, &patternNumberType() },
        { "Rate", 0.58f, &effecttypes::rateChoices() },
        { "Swing", 0.0f, &swingType() },
        { "Attack", 0.25f, &ZqEffect::P_Percent() },
        { "Gate", 0.5f, &ZqEffect::P_Percent() },
        { "Release", 0.25f, &ZqEffect::P_Percent() },
        { "FilterMode", 0.25f, &filterModeType() },
        { "Cutoff", 0.5f, &ZqEffect::P_Bipolar() },
        { "Reso", 0.5f, &ZqEffect::P_Bipolar() },
        { "EnvMod", 0.5f, &ZqEffect::P_Bipolar() },
        { "LfoMod", 0.0f, &ZqEffect::P_Percent() },
        { "LfoSteps", 0.0f, &lfoStepsType() },
        { "Mix", 1.0f, &ZqEffect::P_Percent() },
    };
    for (const char* slot : kPatternSlots)
        table.push_back({ slot, 0.0f, nullptr });
    return table;
}

long floorMod(long n, long m)
{
    const long r = n % m;
    return r < 0 ? r + m : r;
}

} // namespace

// --- the algorithm ----------------------------------------------------------------

VantorTranceGateAlgo::VantorTranceGateAlgo(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    m_patternInfo = *qkDSP::getParameterInfo(kPattern);
    for (long i = 0; i < kVisibleParameters; ++i)
        apply(i, getParameter(i));
}

VantorTranceGateAlgo::~VantorTranceGateAlgo() = default;

const qkParameterInfo* VantorTranceGateAlgo::getParameterInfo(long index)
{
    if (index != kPattern)
        return qkDSP::getParameterInfo(index);
    m_patternInfo.type = m_patterns.presetsLoaded() ? &patternNameType() : &patternNumberType();
    return &m_patternInfo;
}

void VantorTranceGateAlgo::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index >= 0 && index < kVisibleParameters)
        apply(index, getParameter(index));
}

void VantorTranceGateAlgo::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kPattern:
        m_patterns.selectPattern(effecttypes::choice(v, TranceGatePatterns::kPatterns - 1));
        break;
    case kRate:
        m_rate.store(rateScale[static_cast<std::size_t>(effecttypes::choice(v, 6))], relaxed);
        break;
    case kSwing:
        m_swing.store(v * 0.1666667f, relaxed);
        break;
    case kAttack:
        m_attackFactor.store(std::exp(6.9f * (1.0f - v) * (1.0f - v)), relaxed);
        break;
    case kGate:
        m_gateModifier.store(2.0f * v - 1.0f, relaxed);
        break;
    case kRelease: {
        const float x = v < 0.1f ? 4.0f * v - 0.3f : v;
        m_releaseCoefficient.store(std::exp(-std::exp(6.3f - 6.3f * x) / sampleRate()), relaxed);
        break;
    }
    case kFilterMode:
        m_filterMode.store(effecttypes::choice(v, 4), relaxed);
        break;
    case kCutoff: {
        const float d = v - 0.5f;
        m_cutoffOffset.store((24.0f * std::fabs(d) + 4.0f) * d, relaxed);
        break;
    }
    case kReso:
        m_dampingModifier.store(1.0f - 2.0f * v, relaxed);
        break;
    case kEnvMod:
        m_envelopeDepth.store((v - 0.5f) * 3.0f, relaxed);
        break;
    case kLfoMod:
        m_lfoDepth.store(4.0f * v * v, relaxed);
        break;
    case kLfoSteps:
        m_lfoSteps.store(lfoStepCounts[static_cast<std::size_t>(effecttypes::choice(v, 20))], relaxed);
        break;
    case kMix:
        m_mixTarget.store(v, relaxed);
        break;
    default:
        break;
    }
}

bool VantorTranceGateAlgo::setData(long id, const void* data, long length)
{
    return m_patterns.setData(id, data, length);
}

const char* VantorTranceGateAlgo::getData(long id, long& length)
{
    return m_patterns.getData(id, length);
}

void VantorTranceGateAlgo::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    if (const qkStreamInfo* stream = streamInfo())
        m_groove.setBarLength(stream->getBeatsPerBar());
    m_lastInput = {};
    m_previous = StepSet();
    m_frequency = m_damping = m_level = m_pan = m_gate = 0.0f;
    m_coefficient = m_feedback = m_wet = 0.0f;
    m_filters = {};
    m_phasers = {};
    m_attack = m_phaseIncrement = m_phase = 1.0f;
    m_logFrequencyBase = std::log(TWO_PI * 100.0f / sampleRate());
    m_energy = 1e-8f;
    m_random.restart();
    for (long i = 0; i < kVisibleParameters; ++i)
        apply(i, getParameter(i));
    resetDezip();
}

void VantorTranceGateAlgo::resetState() noexcept
{
    m_lastInput = {};
    m_filters = {};
    m_previous.filters = {};
    resetPhaserStates();
    m_step = 0;
    m_patterns.setCurrentStep(0);
    // The next frame starts a step found from the beat position, so a
    // reactivated gate is locked to the beat at once instead of running on
    // the clock it had when it was switched off.
    m_attack = 0.0f;
    m_phase = 1.0f;
    m_phaseIncrement = 1.0f;
    m_level = 0.0f;
    m_previous.level = 0.0f;
    m_energy = 1e-8f;
    m_random.restart();
}

void VantorTranceGateAlgo::resetDezip() noexcept
{
    m_mix = m_mixTarget.load(std::memory_order_relaxed);
}

void VantorTranceGateAlgo::resetFilterStates() noexcept
{
    m_lastInput = {};
    m_filters = {};
    m_previous.filters = {};
}

void VantorTranceGateAlgo::resetPhaserStates() noexcept
{
    m_phasers = {};
    m_previous.phasers = {};
}

void VantorTranceGateAlgo::resync(long flags, double) noexcept
{
    if ((flags & 0x40) != 0) {
        if (const qkStreamInfo* stream = streamInfo())
            m_groove.setBarLength(stream->getBeatsPerBar());
    }
}

void VantorTranceGateAlgo::nextStep(long offset) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    // 1. The ending step fades out under the new one.
    m_previous.frequency = m_frequency;
    m_previous.damping = m_damping;
    m_previous.level = m_level;
    m_previous.pan = m_pan;
    m_previous.filters = m_filters;
    m_filters = {};
    m_previous.phasers = m_phasers;
    m_phasers = {};
    m_previous.coefficient = m_coefficient;
    m_previous.feedback = m_feedback;
    m_previous.wet = m_wet;

    // 2. The input level of the ending step.
    const float mean = m_phaseIncrement * m_energy;
    const float inputLevel = mean > 0.0001f ? std::log(mean) + 9.21034f : 0.0f;

    // 3.-7. Where the new step stands and how long it lasts.
    const qkStreamInfo* stream = streamInfo();
    const float rate = m_rate.load(relaxed);
    const float swing = m_swing.load(relaxed);
    const double beat = stream->getCurrentBeat() + stream->getBeatsPerFrame() * static_cast<double>(offset)
        - stream->getReferenceBeat();
    long n = static_cast<long>((beat + 0.05) * rate);
    if (beat < 0.0)
        n -= 1;
    const double next = static_cast<double>(n + 1) / rate;
    const double remaining = m_groove.at(next) + next - beat;
    m_attack = 0.0f;
    m_phase = 0.0f;
    float increment = static_cast<float>(1.0 / (stream->getFramesPerBeat() * remaining));
    increment *= (n % 2 != 0) ? 1.0f + swing : 1.0f - swing;
    // A step that would run backwards (or a stream without a tempo) takes a slow step.
    if (!(increment >= 0.0f))
        increment = 0.01f;
    m_phaseIncrement = std::min(increment, 1.0f);

    // 8.-12. The step's bytes, shaped by the modifiers.
    const int count = m_patterns.stepCount();
    m_step = static_cast<int>(floorMod(n, count));
    m_patterns.setCurrentStep(m_step);
    const TranceGatePatterns::Step bytes = m_patterns.step(m_step);
    float gate = bytes.gate * NORMALIZE;
    const float cutoff = bytes.cutoff * NORMALIZE;
    float damping = bytes.damping * NORMALIZE;
    float level = bytes.level * NORMALIZE * 4.0f;
    const float pan = bytes.pan * NORMALIZE;
    const float r = m_dampingModifier.load(relaxed);
    damping = r < 0.0f ? damping * (1.0f + r) : damping + (1.0f - damping) * r;
    const float h = m_gateModifier.load(relaxed);
    gate = h < 0.0f ? gate * (1.0f + h) : gate + (1.0f - gate) * h;
    level *= 1.0f - (pan - 0.5f) * (pan - 0.5f);

    // 13.-14. The step's frequency exponent.
    const int lfoSteps = m_lfoSteps.load(relaxed);
    const float lfo = lfoSteps != 0 ? -std::cos(TWO_PI * static_cast<float>(floorMod(n, lfoSteps)) / lfoSteps)
                                    : m_random.bipolarRandom();
    const float x = 6.9f * cutoff + m_cutoffOffset.load(relaxed) + m_envelopeDepth.load(relaxed) * inputLevel
        + m_lfoDepth.load(relaxed) * lfo;
    m_energy = 0.0f;

    // 15. Phaser.
    m_coefficient = std::max(-0.99f, 1.0f - std::exp(m_logFrequencyBase + x - 1.9f));
    const float w = std::max(0.0f, 1.0f - 0.1f * (x - 3.9f) * (x - 3.9f));
    m_feedback = (damping - 1.0f) * 0.9f * w;
    m_wet = 0.5f - 0.175f * m_feedback;

    // 16.-17. Filter, kept stable.
    const float z = std::exp(x);
    float s = 1.4f - 1.33f * (1.0f - damping * damping) + (z < 1.0f ? 1.0f - z : 0.0f);
    float f = 100.0f * std::max(1.0f, z) / sampleRate();
    const float u = 1.95f - 0.8f * s;
    if (f > u) {
        const float e = f - u;
        if (m_filterMode.load(relaxed) == kHighPass)
            level /= 1.0f + e;
        s += (0.74f - s) * std::min(1.0f, e);
        const float v = 1.95f - 0.8f * s;
        if (f > v)
            f = v;
    }

    // 18.
    m_frequency = f;
    m_damping = s;
    m_level = level;
    m_pan = pan;
    m_gate = gate;
}

float VantorTranceGateAlgo::clock(long frame) noexcept
{
    m_phase += m_phaseIncrement;
    m_attack += m_phaseIncrement * m_attackFactor.load(std::memory_order_relaxed);
    if (m_phase > 1.0f) {
        nextStep(frame);
        return 0.0f;
    }
    return std::min(1.0f, m_attack);
}

void VantorTranceGateAlgo::decayLevels(float release) noexcept
{
    m_previous.level = m_previous.level * release + DENORM;
    if (m_phase > m_gate)
        m_level = m_level * release + DENORM;
}

void VantorTranceGateAlgo::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0)
        return;
    if (!streamInfo()) {
        // Never reset to a stream: there is no beat to lock to.
        std::memset(out[0] + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(out[1] + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
        flags |= kOutputSilent;
        return;
    }
    if (!tailContinues(flags, frames)) {
        renderSilent(out, frames, offset);
        flags |= kOutputSilent;
        return;
    }
    flags &= ~kOutputSilent;
    float mixStep = (m_mixTarget.load(std::memory_order_relaxed) - m_mix) * dezipStep();
    if (std::fabs(mixStep) < SILENT) {
        m_mix = m_mixTarget.load(std::memory_order_relaxed);
        mixStep = 0.0f;
    }
    const int mode = m_filterMode.load(std::memory_order_relaxed);
    switch (mode) {
    case kLowPass:
    case kBandPass:
    case kHighPass:
        renderFilter(mode, in, out, frames, offset, mixStep);
        resetPhaserStates();
        break;
    case kPhaser:
        renderPhaser(in, out, frames, offset, mixStep);
        resetFilterStates();
        break;
    default:
        renderOff(in, out, frames, offset, mixStep);
        resetFilterStates();
        resetPhaserStates();
        break;
    }
}

void VantorTranceGateAlgo::renderSilent(float** out, long frames, long offset) noexcept
{
    m_mix = m_mixTarget.load(std::memory_order_relaxed);
    const float release = m_releaseCoefficient.load(std::memory_order_relaxed);
    for (long i = 0; i < frames; ++i) {
        (void)clock(i);
        decayLevels(release);
    }
    // Silence, not whatever the buffers held.
    std::memset(out[0] + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
    std::memset(out[1] + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
    resetFilterStates();
    resetPhaserStates();
}

void VantorTranceGateAlgo::renderOff(float** in, float** out, long frames, long offset, float mixStep) noexcept
{
    const float release = m_releaseCoefficient.load(std::memory_order_relaxed);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (long i = 0; i < frames; ++i) {
        const float g = clock(i);
        const float xL = inL[i];
        const float xR = inR[i];
        m_mix += mixStep;
        m_energy += xL * xL + xR * xR;
        decayLevels(release);
        const float fade = (1.0f - m_phase) * m_previous.level;
        const float gained = g * m_level;
        const float left = (1.0f - m_previous.pan) * fade + (1.0f - m_pan) * gained;
        const float right = m_previous.pan * fade + m_pan * gained;
        outL[i] = xL * ((left - 1.0f) * m_mix + 1.0f);
        outR[i] = xR * ((right - 1.0f) * m_mix + 1.0f);
    }
}

float VantorTranceGateAlgo::filterOutput(
    int mode, int channel, Filter& state, float x, float xp, float f, float s) const noexcept
{
    const float h = xp - s * state.band - state.low;
    state.band += f * (h + x + DENORM);
    state.low += f * state.band;
    switch (mode) {
    case kLowPass:
        return state.low;
    case kBandPass:
        return state.band;
    default:
        // Kept as the gate has always sounded: the left high-pass adds the
        // previous input, the right one the current.
        return channel == 0 ? h + xp : h + x;
    }
}

void VantorTranceGateAlgo::renderFilter(
    int mode, float** in, float** out, long frames, long offset, float mixStep) noexcept
{
    const float release = m_releaseCoefficient.load(std::memory_order_relaxed);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (long i = 0; i < frames; ++i) {
        const float g = clock(i);
        const float x[2] = { inL[i], inR[i] };
        m_mix += mixStep;
        m_energy += x[0] * x[0] + x[1] * x[1];
        decayLevels(release);
        const float fade = (1.0f - m_phase) * m_previous.level;
        const float gained = g * m_level;
        float y[2];
        for (int c = 0; c < 2; ++c) {
            const float xp = m_lastInput[static_cast<std::size_t>(c)];
            const float yPrevious = filterOutput(mode, c, m_previous.filters[static_cast<std::size_t>(c)], x[c], xp,
                m_previous.frequency, m_previous.damping);
            const float yCurrent
                = filterOutput(mode, c, m_filters[static_cast<std::size_t>(c)], x[c], xp, m_frequency, m_damping);
            const float previousPan = c == 0 ? 1.0f - m_previous.pan : m_previous.pan;
            const float currentPan = c == 0 ? 1.0f - m_pan : m_pan;
            const float sum = yPrevious * fade * previousPan + yCurrent * gained * currentPan;
            y[c] = (sum * 0.5f - x[c]) * m_mix + x[c];
        }
        m_lastInput = { x[0], x[1] };
        outL[i] = y[0];
        outR[i] = y[1];
    }
}

float VantorTranceGateAlgo::phaserChain(Phaser& state, float x, float a, float feedback) noexcept
{
    const float u = x - feedback * state.stages[5];
    float input = u;
    float oldInput = state.input;
    for (float& stage : state.stages) {
        const float output = (stage - input) * a + oldInput;
        oldInput = stage;
        stage = output;
        input = output;
    }
    state.input = u;
    return input;
}

void VantorTranceGateAlgo::renderPhaser(float** in, float** out, long frames, long offset, float mixStep) noexcept
{
    const float release = m_releaseCoefficient.load(std::memory_order_relaxed);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (long i = 0; i < frames; ++i) {
        const float g = clock(i);
        const float x[2] = { inL[i] + DENORM, inR[i] + DENORM };
        m_mix += mixStep;
        m_energy += x[0] * x[0] + x[1] * x[1];
        decayLevels(release);
        const float fade = (1.0f - m_phase) * m_previous.level;
        const float gained = g * m_level;
        float y[2];
        for (int c = 0; c < 2; ++c) {
            const auto k = static_cast<std::size_t>(c);
            const float lastPrevious
                = phaserChain(m_previous.phasers[k], x[c], m_previous.coefficient, m_previous.feedback);
            const float lastCurrent = phaserChain(m_phasers[k], x[c], m_coefficient, m_feedback);
            const float wetPrevious = ((lastPrevious - x[c]) * m_previous.wet + x[c]) * fade;
            const float wetCurrent = ((lastCurrent - x[c]) * m_wet + x[c]) * gained;
            const float sum = c == 0 ? (1.0f - m_previous.pan) * wetPrevious + (1.0f - m_pan) * wetCurrent
                                     : m_previous.pan * wetPrevious + m_pan * wetCurrent;
            y[c] = (sum - x[c]) * m_mix + x[c];
        }
        outL[i] = y[0];
        outR[i] = y[1];
    }
}

// --- the node ---------------------------------------------------------------------

VantorTranceGate::VantorTranceGate(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type)
    : VantorEffect(parent, name, map, type, true)
{
}

ulvo::refptr<VantorEffect> VantorTranceGate::create(
    ulvo::INode* parent, const QString& name, StateMap* map, const QString& type)
{
    return ulvo::refptr<VantorEffect>(new VantorTranceGate(parent, name, map, type));
}

VantorTranceGateAlgo* VantorTranceGate::algo(unsigned int deck) const
{
    return algoOf<VantorTranceGateAlgo>(deck);
}

void VantorTranceGate::init()
{
    using Algo = VantorTranceGateAlgo;
    const std::string name = path();
    createDsps([&name](int deck) {
        auto algo = std::make_unique<Algo>();
        algo->setSeed(ZqRandom::seedFor(name, static_cast<std::uint32_t>(deck)));
        (void)algo->setData(TranceGatePatterns::kLoadPresetsId, nullptr, 0);
        return algo;
    });
    bridgeLastAlgo();
    setSyncParameterIndex(Algo::kRate);

    constexpr int kOptions = Observe | Listed;
    constexpr int kMode = 11;
    const auto percent = [](float value) {
        return NormalizedFloatTranslator::createInitialState(value, value, 0.0f, 100.0f, -1.0f, "%.0f %%", 0);
    };
    const auto list = [](const char* choices, int index) {
        return StringListTranslator::createInitialStateUtf8(index, index, effecttypes::split(choices), 0, false);
    };
    (void)_wrapParam(Algo::kPattern, "Pattern",
        StringListTranslator::createInitialStateUtf8(0, 0, patternNames(), 0, false), kOptions, kMode);
    (void)_wrapParam(Algo::kSwing, "Swing",
        NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 50.0f, 66.67f, -1.0f, "%.0f %%", 0), kOptions, kMode);
    (void)_wrapParam(Algo::kAttack, "Attack", percent(0.25f), kOptions, kMode);
    (void)_wrapParam(Algo::kGate, "Hold", percent(0.5f), kOptions, kMode);
    (void)_wrapParam(Algo::kRelease, "Release", percent(0.25f), kOptions, kMode);
    (void)_wrapParam(Algo::kFilterMode, "FilterMode", list(kFilterModes, 1), kOptions, kMode);
    (void)_wrapParam(Algo::kCutoff, "Cutoff", effecttypes::bipolarPercentState(), kOptions, kMode);
    (void)_wrapParam(Algo::kReso, "Reso", effecttypes::bipolarPercentState(), kOptions, kMode);
    (void)_wrapParam(Algo::kEnvMod, "EnvMod", effecttypes::bipolarPercentState(), kOptions, kMode);
    (void)_wrapParam(Algo::kLfoMod, "LfoMod", percent(0.0f), kOptions, kMode);
    (void)_wrapParam(Algo::kLfoSteps, "LfoSteps", list(kLfoWaves, 0), kOptions, kMode);
    (void)_wrapParam(Algo::kMix, "Mix", percent(1.0f), kOptions, kMode);
    forceStateChanged(false);
}

void VantorTranceGate::setupStandardSmartControls()
{
    (void)setupStandardParameterRouting("Knob1", "Mix");
    (void)setupStandardParameterRouting("Knob2", "Cutoff");
    (void)setupStandardParameterRouting("Knob3", "Reso");
    (void)setupStandardParameterRouting("Button1", "Active");
}
