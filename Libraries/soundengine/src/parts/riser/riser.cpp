#include "soundengine/parts/riser/riser.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace
{

std::array<float, Riser::kExpTableSize> g_expTable {};
std::once_flag g_expTableOnce;

std::atomic<std::int32_t> g_noise1 { RiserNoise::kSeed1 };
std::atomic<std::int32_t> g_noise2 { RiserNoise::kSeed2 };

double clamp01(double x) noexcept
{
    return std::min(1.0, std::max(0.0, x));
}

// Exponential ranges of the sweeps' parameter types.
struct Range {
    double minimum, maximum;
};
constexpr Range kPitchRange { 25.0, 10000.0 };
constexpr Range kCutoffRange { 15.0, 20000.0 };
constexpr Range kLfoRateRange { 0.1, 30.0 };

} // namespace

void RiserNoise::render(double& out) noexcept
{
    // The state is shared by every voice; relaxed words keep it race-free without a lock.
    const std::int32_t a = g_noise1.load(std::memory_order_relaxed);
    const std::int32_t x2 = g_noise2.load(std::memory_order_relaxed) ^ a;
    g_noise2.store(x2, std::memory_order_relaxed);
    g_noise1.store(static_cast<std::int32_t>(static_cast<std::uint32_t>(x2) + static_cast<std::uint32_t>(a)),
        std::memory_order_relaxed);
    out = 2.0 * a / 4294967295.0;
}

void RiserNoise::restart() noexcept
{
    g_noise1.store(kSeed1);
    g_noise2.store(kSeed2);
}

void RiserSweep::refresh() noexcept
{
    if (curveDirty) {
        m_curveCache = curve;
        m_curveF = static_cast<float>(curve);
        const float q = std::fabs(2.0f * m_curveF - 1.0f);
        m_k = static_cast<double>(q) * q * q * 1e7 + 0.2;
        m_logK = std::log(m_k + 1.0);
        curveDirty = false;
    }
    if (pointersDirty) {
        m_startPointer = inverted ? &end : &start;
        m_endPointer = inverted ? &start : &end;
        pointersDirty = false;
    }
}

double RiserSweep::bend(double x) const noexcept
{
    return (Riser::getExp(x * m_logK) - 1.0) / m_k;
}

double RiserSweep::plain() noexcept
{
    refresh();
    const double p = clamp01(*position);
    const double a = *m_startPointer;
    const double b = *m_endPointer;
    const bool late = a > b ? m_curveCache > 0.5 : m_curveCache <= 0.5;
    const double c = late ? bend(p) : 1.0 - bend(1.0 - p);
    return a + (b - a) * c;
}

double RiserSweep::evaluate(Kind kind, double minimum, double maximum, double rate) noexcept
{
    const double v = plain();
    const double m = modulation();
    switch (kind) {
    case Linear:
        return clamp01(v + m * depth);
    case SquaredMultiplied: {
        const double u = clamp01((1.0 + m * depth) * v);
        return u * u;
    }
    case SquaredAdded: {
        const double u = clamp01(v + m * depth);
        return u * u;
    }
    case Semitones:
        return std::pow(1.0594630943592, -24.0 + 36.0 * clamp01(v + m * depth));
    case Frequency: {
        const double a = *m_startPointer;
        const double b = *m_endPointer;
        if (a > 1.0 || b > 1.0) {
            double g = 1.0 + m * depth;
            if (g > 1.0)
                g = 1.0 + 10.0 * (g - 1.0);
            const double c = b == a ? 0.0 : (v - a) / (b - a);
            return std::pow(std::min(10000.0, a * g) / rate, 1.0 - c) * std::pow(std::min(10000.0, b * g) / rate, c);
        }
        const double u = clamp01(v + m * depth);
        return static_cast<float>(minimum * std::exp(u * std::log(maximum / minimum)) / rate);
    }
    }
    return 0.0;
}

void Riser::fillExpTable()
{
    std::call_once(g_expTableOnce, [] {
        for (int i = 0; i < kExpTableSize; ++i)
            g_expTable[static_cast<std::size_t>(i)] = static_cast<float>(std::exp(i / 1000.0));
    });
}

const float* Riser::expTable() noexcept
{
    return g_expTable.data();
}

double Riser::getExp(double y) noexcept
{
    const double t = y * 1000.0;
    int i = static_cast<int>(t) % 16998;
    if (i < 0)
        i = 0;
    const double f = t - i;
    const auto at = static_cast<std::size_t>(i);
    return g_expTable[at] * (1.0 - f) + g_expTable[at + 1] * f;
}

float Riser::loudnessCompensation(float hz) noexcept
{
    const float f = std::max(200.0f, hz);
    const float f2 = f * f;
    const float b = 1.4884e8f * f2 * f / (std::sqrt(f2 + 17070.449f) * (1.4884e8f + f2) * (422.3f + f2));
    return 1.0f / b;
}

Riser::Riser()
{
    fillExpTable();
    for (std::size_t i = 0; i < sweeps.size(); ++i) {
        sweeps[i].wire(&position, &lfo1Value, &lfo2Value);
        if (i == 1 || i == 6) {
            sweeps[i].start = 0.001;
            sweeps[i].end = 0.2;
        }
    }
    mainFilter.reset(44100.0);
    toneFilter.reset(44100.0);
    distortion.reset(44100.0f);
}

Riser::~Riser() = default;

void Riser::reset(const double& rate) noexcept
{
    if (rate != sampleRate) {
        const double narrowed = static_cast<float>(rate);
        mainFilter.reset(narrowed);
        toneFilter.reset(narrowed);
        distortion.reset(static_cast<float>(rate));
        sampleRate = rate;
    }
    position = 0.0;
    lfo1Value = lfo2Value = 0.0;
    lfo1.reset();
    lfo2.reset();
    for (VAOscillator& o : osc)
        o.reset();
}

void Riser::evaluateSweeps(float* w, float rate) noexcept
{
    const double r = rate;
    auto& s = sweeps;
    w[1] = static_cast<float>(s[1].evaluate(RiserSweep::Frequency, kPitchRange.minimum, kPitchRange.maximum, r));
    w[6] = static_cast<float>(s[6].evaluate(RiserSweep::Frequency, kCutoffRange.minimum, kCutoffRange.maximum, r));
    w[7] = static_cast<float>(s[7].evaluate(RiserSweep::Linear));
    w[2] = static_cast<float>(s[2].evaluate(RiserSweep::Linear));
    w[3] = static_cast<float>(s[3].evaluate(RiserSweep::SquaredMultiplied));
    w[0] = static_cast<float>(s[0].evaluate(RiserSweep::SquaredMultiplied));
    w[4] = static_cast<float>(s[4].evaluate(RiserSweep::SquaredMultiplied));
    w[5] = static_cast<float>(s[5].evaluate(RiserSweep::SquaredMultiplied));
    w[8] = 0.0f;
    w[9] = static_cast<float>(s[9].evaluate(RiserSweep::Linear));
    w[10] = static_cast<float>(s[10].evaluate(RiserSweep::Frequency, kCutoffRange.minimum, kCutoffRange.maximum, r));
    w[11] = static_cast<float>(s[11].evaluate(RiserSweep::Semitones));
    w[12] = static_cast<float>(s[12].evaluate(RiserSweep::Linear));
    w[13] = static_cast<float>(s[13].evaluate(RiserSweep::Frequency, kLfoRateRange.minimum, kLfoRateRange.maximum, r));
    w[14] = static_cast<float>(s[14].evaluate(RiserSweep::SquaredAdded));
    w[15] = static_cast<float>(s[15].evaluate(RiserSweep::SquaredAdded));
    w[16] = static_cast<float>(s[16].evaluate(RiserSweep::Linear));
}

float Riser::render(float* sweepValues, int reuseValues, float rate) noexcept
{
    if (!owner)
        return 0.0f;
    double out = 0.0;
    render(out, sweepValues, reuseValues, rate);
    return static_cast<float>(out);
}

void Riser::render(double& out, float* w, int reuseValues, float rate) noexcept
{
    if (reuseValues == 0)
        evaluateSweeps(w, rate);
    lfo1.rate = w[13];
    lfo1.amplitude = w[14];
    lfo2.amplitude = w[15];
    lfo1.render(lfo1Value);
    lfo2.render(lfo2Value);

    const auto wide = [](std::int64_t t) { return t == VAOscillator::SawMulti || t == VAOscillator::SquareMulti; };
    const double chordShape = w[9] * (wide(osc[0].type) ? 1.0 : 0.5);
    double chords = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
        osc[k].shape = chordShape;
        const double f = keyTrack ? w[1] * keyRatio[k] : fixedFrequency[k];
        double sample = 0.0;
        osc[k].render(sample, f);
        chords += sample * gain[k];
    }
    chords *= chordLevel;
    toneFilter.resonance = 0.0;
    toneFilter.render(chords, chords, w[10]);
    if (oscillatorsOnly) {
        out = chords;
        return;
    }
    mainFilter.resonance = w[7];

    double filterBus = 0.0;
    float direct = 0.0f;
    const float noiseSample = owner->getNoiseSignal(w[11], w[12], channel) * noiseLevel * 4.0f * w[0];
    if (noiseToFilter)
        filterBus += noiseSample;
    else
        direct += noiseSample;

    VAOscillator& lead = osc[3];
    lead.frequency = w[1];
    lead.shape = w[2] * (wide(lead.type) ? 1.0 : 0.5);
    const float compensation = loudnessCompensation(w[1] * rate);
    const auto leadSample = static_cast<float>(lead.render() * (compensation * leadLevel * w[3]));
    if (leadToFilter)
        filterBus += leadSample;
    else
        direct += leadSample;

    const double chordMix = chords * w[5];
    if (chordsToFilter)
        filterBus += chordMix;
    else
        direct += static_cast<float>(chordMix);

    double filtered = 0.0;
    mainFilter.render(filterBus, filtered, w[6]);
    distortion.drive = w[16];
    float distorted = 0.0f;
    distortion.render(static_cast<float>(filtered), distorted);
    out = (direct * 0.85f + distorted) * w[4];
}
