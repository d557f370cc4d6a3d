#include "soundengine/parts/effects/phaser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr float kDecades = 4.605f; // ln(100)

struct PhaserTypes {
    qkParameterTypeString noteValues { "8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16", -1 };
    qkParameterTypeExp centre { 100.0f, 10000.0f, "", "Hz" };
    qkParameterTypeString poles { "2|4|6|8", -1 };
};

const PhaserTypes& types()
{
    static const PhaserTypes t;
    return t;
}

constexpr float kCycles[Phaser::kNoteValues] = { 1.0f / 8.0f, 1.0f / 6.0f, 1.0f / 5.0f, 1.0f / 4.0f, 1.0f / 3.0f,
    3.0f / 8.0f, 1.0f / 2.0f, 2.0f / 3.0f, 3.0f / 4.0f, 1.0f, 4.0f / 3.0f, 3.0f / 2.0f, 2.0f, 8.0f / 3.0f, 3.0f, 4.0f };

qkParameterInfo record(const char* name, const char* label, float value, const qkParameterType* type,
    const char* help = nullptr, std::int32_t flags = 0)
{
    qkParameterInfo info = qkParameterInfo::withDisplay(name, label, value, type);
    info.description = help;
    info.flags = flags;
    return info;
}

std::vector<qkParameterInfo> parameterTable()
{
    const PhaserTypes& t = types();
    const qkParameterType* percent = &ZqEffect::P_Percent();
    std::vector<qkParameterInfo> table {
        record("Sync", "Sync", 0.0f, &ZqEffect::P_OffOn()),
        record("Rate", "Rate", 0.5f, &ZqEffect::P_LfoRate()),
        record("Depth", "Depth", 0.5f, percent),
        record("Feedback", "Feedback", 0.5f, percent),
        record("LowCut", "Low Cut", 0.0f, &ZqEffect::P_LowCut(), "Reduce bass boost caused by feedback"),
        record("Centre", "Center", 0.5f, &t.centre, "Centre frequency for Depth control"),
        record("Poles", "Poles", 0.666667f, &t.poles, "Each pair of poles produces one notch", 2),
        record("LfoWave", "LFO Wave", 0.0f, percent, "Adjust from Triangle to Sine wave modulation"),
        record("Offset", "Offset", 0.5f, &ZqEffect::P_Degrees(), "LFO phase offset between left/right channels"),
        record("Mix", "Mix", 0.5f, percent),
    };
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i].index = static_cast<std::int32_t>(i);
    return table;
}

// A phase wrapped into -1 .. 1.
float wrap(float x) noexcept
{
    float w = std::fmod(x + 1.0f, 2.0f) - 1.0f;
    if (w < -1.0f)
        w += 2.0f;
    return w;
}

int choiceOf(float value, int steps) noexcept
{
    return std::clamp(static_cast<int>(static_cast<float>(steps) * value + 0.5f), 0, steps);
}

} // namespace

float Phaser::cyclesPerBeat(int choice) noexcept
{
    return kCycles[std::clamp(choice, 0, kNoteValues - 1)];
}

int Phaser::updateInterval(float sampleRate) noexcept
{
    // Single precision on purpose: 44100 gives exactly 16 here, 15 in double.
    volatile float product = sampleRate * 0.000362811785f;
    return std::max(1, static_cast<int>(product));
}

Phaser::Phaser(qkDSP_Parent* parent, qkStreamInfo* info)
    : Phaser(parameterTable(), Flavour {}, parent, info)
{
}

Phaser::Phaser(std::vector<qkParameterInfo> table, const Flavour& flavour, qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(std::move(table), parent, info)
    , m_flavour(flavour)
{
    m_rateInfo = *qkDSP::getParameterInfo(kRate);
    m_interval.store(updateInterval(sampleRate()), std::memory_order_relaxed);
    m_reciprocal = 1.0f / static_cast<float>(interval());
    applyAll();
    resetState();
    resetDezip();
}

Phaser::~Phaser() = default;

float Phaser::syncedCyclesPerBeat(float rateValue) const noexcept
{
    return cyclesPerBeat(choiceOf(rateValue, kNoteValues - 1));
}

const qkParameterType* Phaser::rateType(bool isSynced) const noexcept
{
    return isSynced ? static_cast<const qkParameterType*>(&types().noteValues) : &ZqEffect::P_LfoRate();
}

const qkParameterInfo* Phaser::getParameterInfo(long index)
{
    if (index != kRate)
        return qkDSP::getParameterInfo(index);
    m_rateInfo.type = rateType(synced());
    return &m_rateInfo;
}

void Phaser::applyAll() noexcept
{
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
}

void Phaser::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    apply(index, getParameter(index));
    // Editors re-read the Rate's record, which now has the other type.
    if (index == kSync && observer())
        notifyObservers(m_flavour.syncNotifyCode, kRate, getParameter(kRate), nullptr, 0);
}

void Phaser::applySweep() noexcept
{
    const float depth = getParameter(kDepth) * kDecades;
    const float base = std::log(6.2831855f / sampleRate()) + kDecades + (kDecades - depth) * getParameter(kCentre);
    std::uint32_t halves[2] = {};
    std::memcpy(&halves[0], &base, sizeof base);
    std::memcpy(&halves[1], &depth, sizeof depth);
    m_sweep.store(halves[0] | (std::uint64_t { halves[1] } << 32), std::memory_order_relaxed);
}

void Phaser::apply(long index, float v) noexcept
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
        m_poleChoice.store(choiceOf(v, 3), relaxed);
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

void Phaser::resync(long, double) noexcept
{
    if (!streamInfo())
        return;
    constexpr auto relaxed = std::memory_order_relaxed;
    const float v = getParameter(kRate);
    const auto n = static_cast<float>(interval());
    if (synced()) {
        const float c = 2.0f * syncedCyclesPerBeat(v);
        const double bpf = streamBeatsPerFrame();
        m_beatRate.store(c, relaxed);
        m_beatOffset.store(v * c, relaxed);
        m_increment.store(std::isfinite(bpf) ? c * n * static_cast<float>(bpf) : 0.0f, relaxed);
    } else {
        m_increment.store(2.0f * n * ZqEffect::P_LfoRate().value2float(v) / sampleRate(), relaxed);
    }
}

void Phaser::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    m_interval.store(updateInterval(sampleRate()), std::memory_order_relaxed);
    m_reciprocal = 1.0f / static_cast<float>(interval());
    applyAll();
    resetState();
    resetDezip();
}

void Phaser::resetState() noexcept
{
    m_countdown = 1;
    m_phase = 0.0f;
    m_channels = {};
}

void Phaser::resetDezip() noexcept
{
    for (Smoothed* s : { &m_wet, &m_dry, &m_mix, &m_feedback, &m_phaseOffset })
        s->jump();
}

float Phaser::shape(float phase) const noexcept
{
    const float a = std::fabs(phase);
    const float p2 = phase * phase;
    const float w = m_wave.load(std::memory_order_relaxed);
    if (w < 1.0f)
        return a + w * (a - p2);
    const float e = 2.0f * a - p2;
    return e + (w - 1.0f) * (e * e - e);
}

void Phaser::calcLfo(float advance) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    m_phase = wrap(m_phase + advance);
    const std::uint64_t sweep = m_sweep.load(relaxed);
    const auto baseBits = static_cast<std::uint32_t>(sweep);
    const auto depthBits = static_cast<std::uint32_t>(sweep >> 32);
    float base = 0.0f;
    float depth = 0.0f;
    std::memcpy(&base, &baseBits, sizeof base);
    std::memcpy(&depth, &depthBits, sizeof depth);
    Channel& left = m_channels[0];
    const float fL = std::exp(base + depth * shape(m_phase));
    left.coefficientStep = (1.0f - fL - left.coefficient) * m_reciprocal;
    m_phaseOffset.current
        += (m_phaseOffset.target.load(relaxed) - m_phaseOffset.current) * 4.0f * m_increment.load(relaxed);
    Channel& right = m_channels[1];
    const float fR = std::exp(base + depth * shape(wrap(m_phase + m_phaseOffset.current)));
    right.coefficientStep = (1.0f - fR - right.coefficient) * m_reciprocal;
}

float Phaser::beatTarget() const noexcept
{
    const qkStreamInfo* stream = streamInfo();
    if (!stream)
        return m_phase;
    const double distance = std::fabs(stream->getCurrentBeat() - stream->getReferenceBeat());
    const auto target = static_cast<float>(std::fmod(distance * m_beatRate.load(std::memory_order_relaxed)
                                + m_beatOffset.load(std::memory_order_relaxed),
                            2.0))
        - 1.0f;
    return std::isfinite(target) ? target : m_phase;
}

float Phaser::run(float in, float& inputMemory, float* stages, int count, float a) noexcept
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

void Phaser::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const float rate = sampleRate();
    // Silent input past the tail only moves the LFO.
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        resetDezip();
        if (synced()) {
            m_phase = beatTarget();
        } else {
            const float updates = m_flavour.silentAdvancePerFrame ? static_cast<float>(frames)
                                                                  : static_cast<float>(frames) * m_reciprocal;
            m_phase = wrap(m_phase + updates * increment());
        }
        if (m_flavour.zeroSilentOutputs) {
            std::memset(outL, 0, sizeof(float) * static_cast<std::size_t>(frames));
            std::memset(outR, 0, sizeof(float) * static_cast<std::size_t>(frames));
        }
        return;
    }
    flags &= ~kOutputSilent;
    // Locked to the transport, the LFO drifts towards the beat's phase
    // (about a quarter of a second) rather than jumping to it.
    float advance = increment();
    if (synced()) {
        float target = beatTarget();
        if (m_phase < 0.0f && target > m_phase + 1.0f)
            target -= 2.0f;
        else if (target < m_phase - 1.0f)
            target += 2.0f;
        advance += static_cast<float>(interval()) * (target - m_phase) * 4.0f / rate;
    }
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
    // The stages this pole choice does not use start from rest when chosen.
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
