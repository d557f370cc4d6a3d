#include "soundengine/parts/effects/decimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// The decimator's own types, built once and shared read-only.
struct DecimatorTypes {
    qkParameterTypeSquared bitDepth { 1.0f, 16.0f, "%.1f", "bit" };
    qkParameterTypeFloat clip { 0.0f, 40.0f, "%.1f", "dB" };
    qkParameterTypeExp sampleRate { 500.0f, 50000.0f, "", "Hz" };
    qkParameterTypeExp filter { 0.125f, 2.0f, "%.2f", "Fs" };
    qkParameterTypeString shapes { "Sine|Tri|Saw|Square|Morse|S&H|Random", -1 };
    qkParameterTypeString noteValues { "8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16", -1 };
    qkParameterTypeExp envelope { 0.1f, 10.0f, "%.1f", "s" };
    qkParameterTypeSquared dcBias { 0.001f, 0.5f, "%.2f", "lsb" };
};

const DecimatorTypes& types()
{
    static const DecimatorTypes t;
    return t;
}

constexpr float kCycles[Decimator::kNoteValues] = { 1.0f / 8.0f, 1.0f / 6.0f, 1.0f / 5.0f, 1.0f / 4.0f, 1.0f / 3.0f,
    3.0f / 8.0f, 1.0f / 2.0f, 2.0f / 3.0f, 3.0f / 4.0f, 1.0f, 4.0f / 3.0f, 3.0f / 2.0f, 2.0f, 8.0f / 3.0f, 3.0f, 4.0f };

int choiceOf(float value, int steps) noexcept
{
    return std::clamp(static_cast<int>(static_cast<float>(steps) * value + 0.5f), 0, steps);
}

// A non-finite input sample enters as silence (it would stay in the followers).
float finite(float x) noexcept
{
    return std::isfinite(x) ? x : 0.0f;
}

float envelopeCoefficient(float v, float rate) noexcept
{
    return 1.0f - std::exp(-std::exp(10.0f - 9.0f * v) / rate);
}

} // namespace

// --- the LFO ----------------------------------------------------------------------

float Decimator::Lfo::tick() noexcept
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

void Decimator::Lfo::sleep(float ticks) noexcept
{
    phase = std::fmod(ticks * rate + phase, 1.0f);
}

void Decimator::Lfo::jamSync(float target) noexcept
{
    if (shape == kRandom)
        return;
    phase = target < phase - 0.9f ? target + 1.0f : target;
}

// --- the part ---------------------------------------------------------------------

float Decimator::cyclesPerBeat(int choice) noexcept
{
    return kCycles[std::clamp(choice, 0, kNoteValues - 1)];
}

std::vector<qkParameterInfo> Decimator::parameterTable(float sampleRateDefault)
{
    const DecimatorTypes& t = types();
    const qkParameterType* percent = &ZqEffect::P_Percent();
    const qkParameterType* onOff = &ZqEffect::P_OffOn();
    const qkParameterType* bipolar = &ZqEffect::P_Bipolar();
    const auto row = qkParameterInfo::withDisplay;
    std::vector<qkParameterInfo> table {
        row("BitDepth", "Bit Depth", 1.0f, &t.bitDepth),
        row("Clip", "Clip", 0.0f, &t.clip),
        row("Rectify", "Rectify", 0.0f, percent),
        row("Noise", "Noise Mod", 0.0f, percent),
        row("SampleRate", "Sample Rate", sampleRateDefault, &t.sampleRate),
        row("AntiAlias", "Anti-Alias", 0.0f, onOff),
        row("PreFilter", "Pre", 0.5f, &t.filter),
        row("PostFilter", "Post", 0.75f, &t.filter),
        row("LfoSync", "LFO Sync", 0.0f, onOff),
        row("LfoRate", "LFO Rate", 0.5f, &ZqEffect::P_LfoRate()),
        row("LfoWave", "LFO Wave", 0.0f, &t.shapes),
        row("LfoDepth", "LFO Depth", 0.5f, bipolar),
        row("EnvAttack", "Env Attack", 0.33f, &t.envelope),
        row("EnvRelease", "Env Release", 0.33f, &t.envelope),
        row("EnvDepth", "Env Depth", 0.5f, bipolar),
        row("Mix", "Mix", 1.0f, percent),
        row("DcBias", "DC Bias", 0.5f, &t.dcBias),
    };
    table[kLfoWave].flags = 2;
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i].index = static_cast<std::int32_t>(i);
    return table;
}

Decimator::Decimator(qkDSP_Parent* parent, qkStreamInfo* info)
    : Decimator(parameterTable(1.0f), Flavour {}, parent, info)
{
    // The DC bias is hidden from the list of the part's parameters.
    initParams(qkDSP::getParameterInfo(0), kDcBias, kParameters);
    reset(info);
}

Decimator::Decimator(
    std::vector<qkParameterInfo> table, const Flavour& flavour, qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(std::move(table), parent, info)
    , m_flavour(flavour)
{
    m_rateInfo = *qkDSP::getParameterInfo(kLfoRate);
    reset(nullptr);
}

Decimator::~Decimator() = default;

void Decimator::setRandomSeed(std::uint32_t seed) noexcept
{
    m_lfo.generator.setSeed(seed);
    m_noiseRandom.setSeed(seed ^ 0x9E3779B9u);
}

float Decimator::syncedCyclesPerBeat(float rateValue) const noexcept
{
    return cyclesPerBeat(choiceOf(rateValue, kNoteValues - 1));
}

const qkParameterType* Decimator::rateType(bool synced) const noexcept
{
    return synced ? static_cast<const qkParameterType*>(&types().noteValues) : &ZqEffect::P_LfoRate();
}

void Decimator::Smoothed::begin(float dezip) noexcept
{
    const float t = target.load(std::memory_order_relaxed);
    step = (t - current) * dezip;
    if (std::fabs(step) < SILENT) {
        current = t;
        step = 0.0f;
    }
}

const qkParameterInfo* Decimator::getParameterInfo(long index)
{
    if (index != kLfoRate)
        return qkDSP::getParameterInfo(index);
    m_rateInfo.type = rateType(lfoSynced());
    return &m_rateInfo;
}

void Decimator::setParameter(long index, float value)
{
    // The hidden DC bias is held to 0..1; NaN is refused like any other value.
    qkDSP::setParameter(index, index == kDcBias && std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : value);
    if (index < 0 || index >= kParameters)
        return;
    apply(index, getParameter(index));
    // Editors re-read the LfoRate record, which now has the other type.
    if (index == kLfoSync)
        notifyObservers(qkObserver::kParameterChanged, kLfoRate, getParameter(kLfoRate), nullptr, 0);
}

void Decimator::applyRate() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float v = getParameter(kLfoRate);
    const float cycles = syncedCyclesPerBeat(v);
    m_cyclesPerBeat.store(cycles, relaxed);
    const auto ticks = static_cast<float>(tickInterval());
    float rate = streamInfo() && lfoSynced() ? cycles * static_cast<float>(streamBeatsPerFrame()) * ticks
                                             : ZqEffect::P_LfoRate().value2float(v) * samplePeriod() * ticks;
    if (m_shape.load(relaxed) >= kMorse)
        rate *= 2.0f;
    m_lfoRate.store(rate, relaxed);
}

void Decimator::apply(long index, float v) noexcept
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
    case kSampleRate: {
        // The natural log of the hold in samples: 500 Hz at one end, 50 kHz at the other.
        const float towards50k = m_flavour.sampleRateFalls ? 1.0f - v : v;
        m_logBase.store(std::log(sampleRate() / 500.0f) - 4.60517f * towards50k, relaxed);
        break;
    }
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
        m_shape.store(choiceOf(v, 6), relaxed);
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
        m_bias.store(types().dcBias.value2float(v) + 100.0f, relaxed);
        break;
    default:
        break;
    }
}

void Decimator::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float rate = sampleRate();
    // At least one frame a tick: below about 1.4 kHz the product truncates to 0.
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

float Decimator::dcOfZero() const noexcept
{
    const float bias = m_bias.load(std::memory_order_relaxed);
    const float v = (std::trunc(bias) - bias) * quantizerStep();
    return (std::fabs(v) * 2.0f - v) * m_rectify.current + v;
}

void Decimator::resetAntiAliasingState() noexcept
{
    m_filters = {};
}

void Decimator::resetDcFilterState() noexcept
{
    const float dc = m_flavour.dcStartsAtQuantisedSilence ? dcOfZero() : 0.0f;
    m_dc = { dc, dc };
}

void Decimator::resetState() noexcept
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

void Decimator::resetDezip() noexcept
{
    m_mix.jump();
    m_drive.jump();
    m_rectify.jump();
    const float drive = m_drive.current;
    m_clipScale.target.store(drive > 4.0f ? 0.125f : 0.5f / drive, std::memory_order_relaxed);
    m_clipScale.jump();
}

void Decimator::resync(long flags, double tempo) noexcept
{
    ZqEffect::resync(flags, tempo);
    // The synced step follows the stream's new beats per frame.
    takeTempo();
    if (lfoSynced())
        applyRate();
}

float Decimator::quantize(float x, float levels, float bias, float step) const noexcept
{
    float v = (std::trunc(x * levels + bias) - bias) * step;
    v = (std::fabs(v) * 2.0f - v) * m_rectify.current + v;
    return v;
}

void Decimator::advanceRamps() noexcept
{
    m_mix.advance();
    m_drive.advance();
    m_clipScale.advance();
    m_rectify.advance();
}

void Decimator::tickEnvelope() noexcept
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

void Decimator::takeSample(float& left, float& right, bool drive) noexcept
{
    if (!drive)
        return;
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

template <bool OutputFirst>
void Decimator::renderPlain(const float* const* in, float* const* out, long frames, bool drive) noexcept
{
    const float levels = levelCount();
    const float step = quantizerStep();
    const float bias = m_bias.load(std::memory_order_relaxed);
    for (long i = 0; i < frames; ++i) {
        if constexpr (!OutputFirst)
            advanceRamps();
        const std::array<float, 2> dry { finite(in[0][i]), finite(in[1][i]) };
        const float l = dry[0];
        const float r = dry[1];
        m_peak = std::max(m_peak, std::fabs(l + r));
        tickEnvelope();
        m_holdCountdown -= 1.0f;
        if (m_holdCountdown < 0.0f) {
            float x = l;
            float y = r;
            takeSample(x, y, drive);
            m_held = { quantize(x, levels, bias, step), quantize(y, levels, bias, step) };
            m_holdCountdown += m_holdFactor;
        }
        for (std::size_t c = 0; c < 2; ++c) {
            const float x = dry[c];
            if constexpr (OutputFirst) {
                out[c][i] = (m_held[c] - m_dc[c] - x) * m_mix.current + x;
                m_dc[c] += (m_held[c] - m_dc[c]) * m_dcK;
            } else {
                m_dc[c] += (m_held[c] - m_dc[c]) * m_dcK;
                out[c][i] = (m_held[c] - m_dc[c] - x) * m_mix.current + x;
            }
        }
        if constexpr (OutputFirst)
            advanceRamps();
    }
    // The anti-aliasing path starts from rest when switched on.
    m_lastQuantized = {};
    m_previousY = {};
    resetAntiAliasingState();
    for (LinBli& ring : m_rings)
        (void)ring.next();
}

template <bool OutputFirst>
void Decimator::renderAntiAliased(const float* const* in, float* const* out, long frames, bool drive) noexcept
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
        if constexpr (!OutputFirst)
            advanceRamps();
        // 1. Prefilter.
        const std::array<float, 2> dry { finite(in[0][i]), finite(in[1][i]) };
        const float a = m_a;
        std::array<float, 2> y {};
        for (std::size_t c = 0; c < 2; ++c) {
            AntiAlias& s = f[c];
            s.s1 += (dry[c] + DENORM - s.y1 - s.s1) * a;
            s.y1 += s.s1 * a;
            s.s2 += (s.y1 + s.previousY1 - 0.32f * s.s2 - s.y2) * 1.7f * a;
            s.y2 += s.s2 * 1.7f * a;
            s.previousY1 = s.y1;
            y[c] = s.y2;
        }
        m_peak = std::max(m_peak, std::fabs(y[0] + y[1]));
        tickEnvelope();
        // 2. A new sample, placed as band-limited steps at its instant (the
        // countdown is minus the part of a sample since it fell due).
        m_holdCountdown -= 1.0f;
        if (m_holdCountdown < 0.0f) {
            float sl = y[0] + (y[0] - previousY[0]) * m_holdCountdown;
            float sr = y[1] + (y[1] - previousY[1]) * m_holdCountdown;
            takeSample(sl, sr, drive);
            const std::array<float, 2> q { quantize(sl, levels, bias, step), quantize(sr, levels, bias, step) };
            const float fraction = std::clamp(-m_holdCountdown, 0.0f, 0.99998f);
            for (std::size_t c = 0; c < 2; ++c) {
                m_rings[c].add(q[c] - m_lastQuantized[c], fraction);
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
            const float x = dry[c];
            if constexpr (OutputFirst) {
                out[c][i] = (s.y4 - dc[c] - x) * mix + x;
                dc[c] += (s.y4 - dc[c]) * dcK;
            } else {
                dc[c] += (s.y4 - dc[c]) * dcK;
                out[c][i] = (s.y4 - dc[c] - x) * mix + x;
            }
        }
        if constexpr (OutputFirst)
            advanceRamps();
    }
    m_filters = f;
    m_held = held;
    m_dc = dc;
    m_previousY = previousY;
}

void Decimator::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0)
        return;
    constexpr auto relaxed = std::memory_order_relaxed;
    float* const output[2] = { out[0] + offset, out[1] + offset };
    m_lfo.shape = m_shape.load(relaxed);
    m_lfo.rate = lfoRate();
    // 1. Silence after the tail: the free LFO keeps its pace.
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (!lfoSynced()) {
            const float ticks = static_cast<float>(frames) / static_cast<float>(tickInterval());
            m_lfo.sleep(m_flavour.sleepFractionalTicks ? ticks : std::trunc(ticks));
        }
        m_envelope = 0.0f;
        m_peak = 0.0f;
        if (m_flavour.zeroSilentOutputs) {
            std::memset(output[0], 0, sizeof(float) * static_cast<std::size_t>(frames));
            std::memset(output[1], 0, sizeof(float) * static_cast<std::size_t>(frames));
        }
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
    // 3. Ramps.
    const float dezip = dezipStep();
    const float driveTarget = m_drive.target.load(relaxed);
    m_clipScale.target.store(driveTarget > 4.0f ? 0.125f : 0.5f / driveTarget, relaxed);
    for (Smoothed* s : { &m_mix, &m_drive, &m_clipScale, &m_rectify })
        s->begin(dezip);
    // 4.-6.
    const bool drive = driveTarget > 1.01f || m_drive.step != 0.0f || m_noise.load(relaxed) > 0.01f;
    const float* const input[2] = { in[0] + offset, in[1] + offset };
    const bool outputFirst = m_flavour.outputBeforeFollowers;
    if (m_antiAlias.load(relaxed))
        outputFirst ? renderAntiAliased<true>(input, output, frames, drive)
                    : renderAntiAliased<false>(input, output, frames, drive);
    else
        outputFirst ? renderPlain<true>(input, output, frames, drive)
                    : renderPlain<false>(input, output, frames, drive);
    // 7.
    for (float& dc : m_dc)
        if (std::fabs(dc) < DENORM)
            dc = 0.0f;
    if ((flags & kInputSilent) != 0 && !outputIsSilent(out, frames, offset, 2, SILENT))
        m_tailCounter = tailLength();
}
