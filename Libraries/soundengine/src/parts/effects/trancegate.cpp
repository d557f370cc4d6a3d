#include "soundengine/parts/effects/trancegate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

const char* const kRates = "1/2 dotted|1/4 dotted|1/8 dotted|1/16 dotted|1/32 dotted|1/2 note|1/4 note|1/8 note|"
                           "1/16 note|1/32 note|1/2 triplet|1/4 triplet|1/8 triplet|1/16 triplet|1/32 triplet";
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

// The gate's own parameter types, built once and shared read-only; which of
// the two Pattern types a record shows is each part's own (its own record).
const qkParameterType& swingType()
{
    static const qkParameterTypeFloat type(50.0f, 66.66667f, "%.1f", "%");
    return type;
}
const qkParameterType& patternNumberType()
{
    static const qkParameterTypeInt type(1, 32);
    return type;
}
const qkParameterType& rateType()
{
    static const qkParameterTypeString type(kRates, -1);
    return type;
}
const qkParameterType& filterModeType()
{
    static const qkParameterTypeString type(kFilterModes, -1);
    return type;
}
const qkParameterType& lfoStepsType()
{
    static const qkParameterTypeString type(kLfoWaves, -1);
    return type;
}
const qkParameterType& patternNameType()
{
    static const qkParameterTypeString type(patternNames());
    return type;
}

const char* const kPatternSlots[TranceGatePatterns::kPatterns]
    = { "Pattern1", "Pattern2", "Pattern3", "Pattern4", "Pattern5", "Pattern6", "Pattern7", "Pattern8", "Pattern9",
          "Pattern10", "Pattern11", "Pattern12", "Pattern13", "Pattern14", "Pattern15", "Pattern16", "Pattern17",
          "Pattern18", "Pattern19", "Pattern20", "Pattern21", "Pattern22", "Pattern23", "Pattern24", "Pattern25",
          "Pattern26", "Pattern27", "Pattern28", "Pattern29", "Pattern30", "Pattern31", "Pattern32" };

std::vector<qkParameterInfo> partTable()
{
    using P = qkParameterInfo;
    std::vector<qkParameterInfo> table {
        P::withDisplay("Pattern", "Pattern", 0.0f, &patternNumberType()),
        P::withDisplay("Rate", "Rate", 0.58f, &rateType()),
        P::withDisplay("Swing", "Swing", 0.0f, &swingType()),
        P::withDisplay("Attack", "Attack", 0.25f, &ZqEffect::P_Percent()),
        P::withDisplay("Gate", "Hold", 0.5f, &ZqEffect::P_Percent()),
        P::withDisplay("Release", "Release", 0.25f, &ZqEffect::P_Percent()),
        P::withDisplay("FilterMode", "Filter Mode", 0.25f, &filterModeType()),
        P::withDisplay("Cutoff", "Cutoff", 0.5f, &ZqEffect::P_Bipolar()),
        P::withDisplay("Reso", "Resonance", 0.5f, &ZqEffect::P_Bipolar()),
        P::withDisplay("EnvMod", "Env Mod", 0.5f, &ZqEffect::P_Bipolar()),
        P::withDisplay("LfoMod", "LFO Mod", 0.0f, &ZqEffect::P_Percent()),
        P::withDisplay("LfoSteps", "LFO Wave", 0.0f, &lfoStepsType()),
        P::withDisplay("Mix", "Mix", 1.0f, &ZqEffect::P_Percent()),
    };
    for (const char* slot : kPatternSlots)
        table.push_back({ slot, 0.0f, nullptr });
    return table;
}

// The choice a normalised value selects among `count` (rounded as the types round).
int choice(float value, int count) noexcept
{
    const int steps = std::max(0, count - 1);
    return std::clamp(static_cast<int>(static_cast<float>(steps) * value + 0.5f), 0, steps);
}

long floorMod(long n, long m)
{
    const long r = n % m;
    return r < 0 ? r + m : r;
}

} // namespace

TranceGate::TranceGate(qkDSP_Parent* parent, qkStreamInfo* info)
    : TranceGate(partTable(), rateScale.data(), static_cast<int>(rateScale.size()), true, parent, info)
{
    // 13 parameters; the 32 pattern records hold values but are not shown.
    initParams(qkDSP::getParameterInfo(0), kVisibleParameters, kTotalParameters);
    for (long i = 0; i < kVisibleParameters; ++i)
        apply(i, getParameter(i));
}

TranceGate::TranceGate(std::vector<qkParameterInfo> table, const float* rates, int rateCount, bool askForGroove,
    qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(std::move(table), parent, info)
    , m_rates(rates)
    , m_rateCount(std::max(1, rateCount))
    , m_askForGroove(askForGroove)
{
    m_patternInfo = *qkDSP::getParameterInfo(kPattern);
    for (long i = 0; i < kVisibleParameters; ++i)
        apply(i, getParameter(i));
}

TranceGate::~TranceGate() = default;

const qkParameterInfo* TranceGate::getParameterInfo(long index)
{
    if (index != kPattern)
        return qkDSP::getParameterInfo(index);
    m_patternInfo.type = m_patterns.presetsLoaded() ? &patternNameType() : &patternNumberType();
    return &m_patternInfo;
}

void TranceGate::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index >= 0 && index < kVisibleParameters)
        apply(index, getParameter(index));
}

void TranceGate::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kPattern:
        m_patterns.selectPattern(choice(v, TranceGatePatterns::kPatterns));
        break;
    case kRate:
        m_rate.store(m_rates[choice(v, m_rateCount)], relaxed);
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
        m_filterMode.store(choice(v, 5), relaxed);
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
        m_lfoSteps.store(
            lfoStepCounts[static_cast<std::size_t>(choice(v, static_cast<int>(lfoStepCounts.size())))], relaxed);
        break;
    case kMix:
        m_mixTarget.store(v, relaxed);
        break;
    default:
        break;
    }
}

bool TranceGate::setData(long id, const void* data, long length)
{
    return m_patterns.setData(id, data, length);
}

const char* TranceGate::getData(long id, long& length)
{
    return m_patterns.getData(id, length);
}

void TranceGate::idle()
{
    ZqEffect::idle();
    if (qkDSP_Parent* up = parent(); up && m_askForGroove && --m_idleCountdown <= 0) {
        m_idleCountdown = 10;
        long size = 0;
        const char* groove = up->getData(kGrooveId, size);
        // Only the 16 offsets count: any other answer means no groove.
        constexpr long kGrooveBytes = GrooveOffset::kGrooveSixteenths * sizeof(float);
        if (groove && size == kGrooveBytes && !m_grooveWaiting.load(std::memory_order_acquire)) {
            std::memcpy(m_grooveHandover.data(), groove, kGrooveBytes);
            m_grooveWaiting.store(true, std::memory_order_release);
        }
    }
    const std::uint32_t written = m_stepsWritten.load(std::memory_order_acquire);
    // A ring that overran keeps its newest entries.
    if (written - m_stepsRead > static_cast<std::uint32_t>(kStepRing))
        m_stepsRead = written - static_cast<std::uint32_t>(kStepRing);
    for (; m_stepsRead != written; ++m_stepsRead) {
        const std::int64_t frame = m_stepStarts[m_stepsRead % kStepRing];
        notifyObservers(qkObserver::kDataChanged, static_cast<int>(kStepStartNotice), 0.0f, &frame,
            static_cast<int>(sizeof(frame)));
    }
}

void TranceGate::takeGroove() noexcept
{
    if (!m_grooveWaiting.load(std::memory_order_acquire))
        return;
    m_groove.setGroove(m_grooveHandover.data());
    m_grooveWaiting.store(false, std::memory_order_release);
}

void TranceGate::noteStepStart(long frame) noexcept
{
    const std::uint32_t n = m_stepsWritten.load(std::memory_order_relaxed);
    m_stepStarts[n % kStepRing] = m_framesRendered + frame;
    m_stepsWritten.store(n + 1, std::memory_order_release);
}

void TranceGate::reset(qkStreamInfo* info) noexcept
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
    m_framesRendered = 0;
    m_step = 0;
    m_patterns.setCurrentStep(0);
    for (long i = 0; i < kVisibleParameters; ++i)
        apply(i, getParameter(i));
    resetDezip();
}

void TranceGate::resetState() noexcept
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

void TranceGate::resetDezip() noexcept
{
    m_mix = m_mixTarget.load(std::memory_order_relaxed);
}

void TranceGate::resetFilterStates() noexcept
{
    m_lastInput = {};
    m_filters = {};
    m_previous.filters = {};
}

void TranceGate::resetPhaserStates() noexcept
{
    m_phasers = {};
    m_previous.phasers = {};
}

void TranceGate::resync(long flags, double) noexcept
{
    if ((flags & 0x40) != 0) {
        if (const qkStreamInfo* stream = streamInfo())
            m_groove.setBarLength(stream->getBeatsPerBar());
    }
}

void TranceGate::nextStep(long frame) noexcept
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
    const double beat = stream->getCurrentBeat()
        + stream->getBeatsPerFrame() * static_cast<double>(m_blockOffset + frame) - stream->getReferenceBeat();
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
    // A record being written just now: the step bytes last read stand in.
    if (!m_patterns.readStep(n, m_stepRead))
        m_stepRead.index = static_cast<int>(floorMod(n, m_stepRead.count));
    m_step = m_stepRead.index;
    m_patterns.setCurrentStep(m_step);
    noteStepStart(frame);
    const TranceGatePatterns::Step bytes = m_stepRead.step;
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

float TranceGate::clock(long frame) noexcept
{
    m_phase += m_phaseIncrement;
    m_attack += m_phaseIncrement * m_attackFactor.load(std::memory_order_relaxed);
    if (m_phase > 1.0f) {
        nextStep(frame);
        return 0.0f;
    }
    return std::min(1.0f, m_attack);
}

void TranceGate::decayLevels(float release) noexcept
{
    m_previous.level = m_previous.level * release + DENORM;
    if (m_phase > m_gate)
        m_level = m_level * release + DENORM;
}

void TranceGate::render(float** in, float** out, long frames, long& flags, long offset) noexcept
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
    takeGroove();
    m_blockOffset = offset;
    if (!tailContinues(flags, frames)) {
        renderSilent(out, frames, offset);
        flags |= kOutputSilent;
        m_framesRendered += frames;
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
    m_framesRendered += frames;
}

void TranceGate::renderSilent(float** out, long frames, long offset) noexcept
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

void TranceGate::renderOff(float** in, float** out, long frames, long offset, float mixStep) noexcept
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

float TranceGate::filterOutput(int mode, int channel, Filter& state, float x, float xp, float f, float s) const noexcept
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

void TranceGate::renderFilter(int mode, float** in, float** out, long frames, long offset, float mixStep) noexcept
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

float TranceGate::phaserChain(Phaser& state, float x, float a, float feedback) noexcept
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

void TranceGate::renderPhaser(float** in, float** out, long frames, long offset, float mixStep) noexcept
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
