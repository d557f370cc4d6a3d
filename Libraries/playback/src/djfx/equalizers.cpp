#include "playback/djfx/equalizers.h"

#include <algorithm>
#include <cmath>

namespace djfx
{

namespace
{

constexpr std::array<float, 19> kFrequencies
    = { 100, 110, 130, 140, 160, 180, 200, 220, 250, 280, 320, 360, 400, 450, 500, 560, 630, 710, 800 };

std::array<float, 128> buildDbGainTable() noexcept
{
    std::array<float, 128> table {};
    for (int i = 0; i < 128; ++i)
        table[static_cast<size_t>(i)]
            = i <= 64 ? -15.0f + static_cast<float>(i) * 15.0f / 64.0f : static_cast<float>(i - 64) * 6.0f / 63.0f;
    return table;
}

// Entries 1 to 255 in dB; entry 0 is a kill.
constexpr std::array<float, 255> kIsoDb = { -90, -86, -82, -78, -74, -70, -68.5f, -67, -65.25f, -63.5f, -61.75f, -60,
    -58.5f, -57, -55.5f, -54, -52.25f, -50.5f, -48.75f, -47, -45.5f, -44, -42.5f, -41, -39.5f, -38, -37, -36, -34.75f,
    -33.5f, -32.25f, -31, -30, -29, -28, -27, -25.75f, -24.5f, -23.25f, -22, -21.25f, -20.5f, -19.75f, -19, -18.25f,
    -17.5f, -16.75f, -16, -15.5f, -15, -14.5f, -14.125f, -13.625f, -13.125f, -12.625f, -12.125f, -11.875f, -11.625f,
    -11.375f, -11.125f, -10.75f, -10.375f, -10, -9.625f, -9.25f, -8.9375f, -8.625f, -8.3125f, -8, -7.6875f, -7.375f,
    -7.0625f, -6.875f, -6.6875f, -6.5f, -6.3125f, -6.125f, -5.9375f, -5.75f, -5.5625f, -5.45f, -5.3125f, -5.175f,
    -5.0375f, -4.9f, -4.7625f, -4.625f, -4.4875f, -4.35f, -4.2125f, -4.075f, -3.9375f, -3.8f, -3.6625f, -3.525f,
    -3.3875f, -3.25f, -3.1125f, -2.975f, -2.8375f, -2.7f, -2.5625f, -2.425f, -2.2875f, -2.2125f, -2.1375f, -2.125f, -2,
    -1.875f, -1.75f, -1.625f, -1.5f, -1.375f, -1.25f, -1.125f, -1, -0.875f, -0.75f, -0.625f, -0.5f, -0.375f, -0.25f,
    -0.125f, 0, 0, 0, 0, 0, 0, 0, 0, 0.05f, 0.1f, 0.1531f, 0.175f, 0.1969f, 0.2188f, 0.2406f, 0.2625f, 0.2844f, 0.3062f,
    0.3281f, 0.35f, 0.3719f, 0.3938f, 0.4156f, 0.4375f, 0.4594f, 0.4813f, 0.5031f, 0.525f, 0.5625f, 0.6f, 0.6375f,
    0.675f, 0.7125f, 0.75f, 0.7875f, 0.825f, 0.8469f, 0.8688f, 0.8906f, 0.9125f, 0.95f, 0.9875f, 1.025f, 1.0625f,
    1.1062f, 1.15f, 1.1938f, 1.2375f, 1.2656f, 1.2937f, 1.3219f, 1.35f, 1.3938f, 1.4375f, 1.4813f, 1.525f, 1.5687f,
    1.6125f, 1.6563f, 1.7f, 1.7437f, 1.7875f, 1.8312f, 1.875f, 1.9313f, 1.9875f, 2.0438f, 2.1f, 2.1562f, 2.2125f,
    2.2688f, 2.325f, 2.3812f, 2.4375f, 2.4937f, 2.55f, 2.6062f, 2.6625f, 2.7188f, 2.775f, 2.8312f, 2.8875f, 2.9438f, 3,
    3.0719f, 3.1437f, 3.2156f, 3.2875f, 3.3281f, 3.3688f, 3.4094f, 3.575f, 3.6312f, 3.6875f, 3.7688f, 3.85f, 3.9625f,
    4.075f, 4.1875f, 4.3f, 4.4125f, 4.525f, 4.6375f, 4.75f, 4.9125f, 5.075f, 5.2375f, 5.4f, 5.5625f, 5.725f, 5.8875f,
    6.05f, 6.2125f, 6.375f, 6.5375f, 6.7f, 6.8625f, 7.025f, 7.1875f, 7.35f, 7.5125f, 7.675f, 7.8375f, 8, 8.1875f,
    8.375f, 8.5625f, 8.75f, 9, 9.25f, 9.625f, 10 };

std::array<float, 256> buildIsoGainTable() noexcept
{
    std::array<float, 256> table {};
    for (size_t i = 1; i < table.size(); ++i)
        table[i] = kIsoDb[i - 1] == 0.0f ? 1.0f : static_cast<float>(std::pow(10.0, kIsoDb[i - 1] / 20.0));
    return table;
}

// A second-order section with a double real pole (the tables: at 44.1 kHz).
EqISO::Coefficients doublePole(double hz, bool highPass, double sampleRate = 44100.0) noexcept
{
    const double k = std::tan(M_PI * hz / sampleRate);
    const double d = (1.0 + k) * (1.0 + k);
    const double b = highPass ? 1.0 / d : k * k / d;
    const double c1 = 2.0 * (1.0 - k * k) / d;
    const double c2 = -((1.0 - k) / (1.0 + k)) * ((1.0 - k) / (1.0 + k));
    return { static_cast<float>(b), static_cast<float>(highPass ? -2.0 * b : 2.0 * b), static_cast<float>(b),
        static_cast<float>(c1), static_cast<float>(c2) };
}

EqISO::CoefficientMap buildMap(unsigned scale, bool highPass)
{
    EqISO::CoefficientMap map;
    for (const float f : kFrequencies) {
        const unsigned hz = static_cast<unsigned>(f) * scale;
        map[hz] = doublePole(static_cast<double>(hz), highPass);
    }
    return map;
}

// The triple (1 + q x + x², −2 (1 − x²), 1 − q x + x²) of the shelves.
struct Triple {
    float a0, a1, a2;
};

Triple shelfTriple(float x) noexcept
{
    constexpr float q = 1.4285715f;
    return { 1.0f + q * x + x * x, -2.0f * (1.0f - x * x), 1.0f - q * x + x * x };
}

Triple scaled(Triple t, float s) noexcept
{
    return { t.a0 * s, t.a1 * s, t.a2 * s };
}

void design(Filter& filter, const Triple& n, const Triple& d) noexcept
{
    filter.setCoefficients({ n.a0 / d.a0, n.a1 / d.a0, n.a2 / d.a0, -d.a1 / d.a0, -d.a2 / d.a0 });
}

float knob(float x) noexcept
{
    return std::clamp(x, 0.0f, 1.0f);
}

// A frame of both channels, left in lane 0: each lane's arithmetic is the
// scalar arithmetic, so the results are the same.
using Stereo = float __attribute__((vector_size(8)));

// A section held in locals across a block, both channels side by side: the
// compiler keeps it in registers and runs the two channels' recursions in one
// vector. The arithmetic is Filter::processSample's.
struct Section {
    Stereo b0, b1, b2, c1, c2;
    Stereo x1, x2, y1, y2;

    explicit Section(const Filter& f) noexcept
        : b0(Stereo { f.b0, f.b0 })
        , b1(Stereo { f.b1, f.b1 })
        , b2(Stereo { f.b2, f.b2 })
        , c1(Stereo { f.c1, f.c1 })
        , c2(Stereo { f.c2, f.c2 })
        , x1(Stereo { f.x1[Left], f.x1[Right] })
        , x2(Stereo { f.x2[Left], f.x2[Right] })
        , y1(Stereo { f.y1[Left], f.y1[Right] })
        , y2(Stereo { f.y2[Left], f.y2[Right] })
    {
    }

    void takeCoefficients(const Filter& f) noexcept
    {
        b0 = Stereo { f.b0, f.b0 };
        b1 = Stereo { f.b1, f.b1 };
        b2 = Stereo { f.b2, f.b2 };
        c1 = Stereo { f.c1, f.c1 };
        c2 = Stereo { f.c2, f.c2 };
    }

    void storeTo(Filter& f) const noexcept
    {
        for (int c = 0; c < 2; ++c) {
            f.x1[c] = x1[c];
            f.x2[c] = x2[c];
            f.y1[c] = y1[c];
            f.y2[c] = y2[c];
        }
    }

    Stereo step(Stereo x) noexcept
    {
        const Stereo y = b0 * x + b1 * x1 + b2 * x2 + c1 * y1 + c2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

} // namespace

const std::array<float, 19> Eq::kFreqTable = kFrequencies;
const std::array<float, 128> Eq::kDBGainTable = buildDbGainTable();

Eq::Eq() noexcept = default;

float Eq::freqLookup(float x) noexcept
{
    return kFreqTable[tableIndex(x, kFreqTable.size())];
}

float Eq::gainLookup(float x) noexcept
{
    return kDBGainTable[tableIndex(x, kDBGainTable.size())];
}

void Eq::reset(float sampleRate) noexcept
{
    if (sampleRate > 0.0f && std::isfinite(sampleRate))
        m_sampleRate = sampleRate;
    m_freq = { 360.0f, 360.0f, 2000.0f, 2500.0f };
    for (int b = 0; b < 4; ++b) {
        m_gain[static_cast<size_t>(b)].reset(0.0f);
        m_filter[static_cast<size_t>(b)].reset();
        setCoefficients(static_cast<EqBand>(b));
    }
    // Settings made before the reset are overridden by it.
    if (const Controls* c = m_controls.take())
        m_applied = { c->low.serial, c->mid.serial, c->high.serial, c->lowFreq.serial, c->highFreq.serial,
            c->midFreq.serial };
}

void Eq::setLowGain(float x) noexcept
{
    if (!std::isnan(x))
        m_controls.edit([&](Controls& c) { c.low.set(knob(x)); });
}

void Eq::setMidGain(float x) noexcept
{
    if (!std::isnan(x))
        m_controls.edit([&](Controls& c) { c.mid.set(knob(x)); });
}

void Eq::setHighGain(float x) noexcept
{
    if (!std::isnan(x))
        m_controls.edit([&](Controls& c) { c.high.set(knob(x)); });
}

void Eq::setLowCrossoverFreq(float x) noexcept
{
    if (!std::isnan(x))
        m_controls.edit([&](Controls& c) { c.lowFreq.set(knob(x)); });
}

void Eq::setHighCrossoverFreq(float x) noexcept
{
    if (!std::isnan(x))
        m_controls.edit([&](Controls& c) { c.highFreq.set(knob(x)); });
}

void Eq::setMidFreq() noexcept
{
    m_controls.edit([&](Controls& c) { c.midFreq.set(true); });
}

void Eq::applyControls() noexcept
{
    const Controls* c = m_controls.take();
    if (!c)
        return;
    if (takeChange(c->lowFreq, m_applied.lowFreq)) {
        m_freq[Band0] = freqLookup(c->lowFreq.value);
        setCoefficients(Band0);
    }
    if (takeChange(c->highFreq, m_applied.highFreq)) {
        m_freq[Band3] = 10.0f * freqLookup(c->highFreq.value);
        setCoefficients(Band3);
    }
    if (takeChange(c->midFreq, m_applied.midFreq)) {
        m_freq[Band1] = 200.0f;
        m_freq[Band2] = 3600.0f;
        setCoefficients(Band1);
        setCoefficients(Band2);
    }
    if (takeChange(c->low, m_applied.low)) {
        m_gain[Band0].setTarget(gainLookup(c->low.value));
        setCoefficients(Band0);
    }
    if (takeChange(c->mid, m_applied.mid)) {
        const float g = gainLookup(c->mid.value);
        m_gain[Band2].setTarget(-g);
        m_gain[Band1].setTarget(g);
        setCoefficients(Band2);
        setCoefficients(Band1);
    }
    if (takeChange(c->high, m_applied.high)) {
        m_gain[Band3].setTarget(gainLookup(c->high.value));
        setCoefficients(Band3);
    }
}

void Eq::setCoefficients(const EqBand& band) noexcept
{
    if (band == Band0)
        calcLsf(m_freq[Band0]);
    else
        calcHsf(band, m_freq[static_cast<size_t>(band)]);
}

float Eq::bandK(const EqBand& band, float f) noexcept
{
    const auto b = static_cast<size_t>(band);
    if (m_kFreq[b] != f || m_kRate[b] != m_sampleRate) {
        m_kFreq[b] = f;
        m_kRate[b] = m_sampleRate;
        m_k[b] = std::tan(3.141592f * designFrequency(f, m_sampleRate) / m_sampleRate);
    }
    return m_k[b];
}

float Eq::shelfV(float gainDb) noexcept
{
    // The two mid shelves glide with opposite gains: one power serves both.
    const float a = std::fabs(gainDb);
    if (a != m_vGain) {
        m_vGain = a;
        m_v = std::pow(10.0f, a / 40.0f);
    }
    return m_v;
}

void Eq::calcLsf(float f) noexcept
{
    const float g = m_gain[Band0].getValue();
    const float k = bandK(Band0, f);
    const float v = shelfV(g);
    if (g >= 0.0f)
        design(m_filter[Band0], shelfTriple(k), shelfTriple(k / v));
    else
        design(m_filter[Band0], shelfTriple(k / v), shelfTriple(k));
}

void Eq::calcHsf(const EqBand& band, float f) noexcept
{
    const float g = m_gain[static_cast<size_t>(band)].getValue();
    const float k = bandK(band, f);
    const float v = shelfV(g);
    Filter& filter = m_filter[static_cast<size_t>(band)];
    if (g >= 0.0f)
        design(filter, scaled(shelfTriple(k), v * v), shelfTriple(v * k));
    else
        design(filter, shelfTriple(v * k), scaled(shelfTriple(k), v * v));
}

void Eq::process(float** in, float** out, const std::size_t& frames) noexcept
{
    applyControls();
    bool settled = true;
    for (const ValueSmoother& gain : m_gain)
        settled = settled && gain.isAtTarget();
    if (settled) {
        // No glide: the four sections in series, both channels and all four
        // sections in one pass, so that their recursions overlap.
        Section s0(m_filter[Band0]), s1(m_filter[Band1]), s2(m_filter[Band2]), s3(m_filter[Band3]);
        const float* inL = in[0];
        const float* inR = in[1];
        float* outL = out[0];
        float* outR = out[1];
        for (std::size_t i = 0; i < frames; ++i) {
            const Stereo y = s3.step(s2.step(s1.step(s0.step(Stereo { inL[i], inR[i] }))));
            outL[i] = y[0];
            outR[i] = y[1];
        }
        s0.storeTo(m_filter[Band0]);
        s1.storeTo(m_filter[Band1]);
        s2.storeTo(m_filter[Band2]);
        s3.storeTo(m_filter[Band3]);
        return;
    }
    // Gliding: the shelves redesigned for every sample of their glides.
    std::array<Section, 4> s { Section(m_filter[Band0]), Section(m_filter[Band1]), Section(m_filter[Band2]),
        Section(m_filter[Band3]) };
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            ValueSmoother& gain = m_gain[b];
            if (!gain.isAtTarget()) {
                gain.smooth();
                setCoefficients(static_cast<EqBand>(b));
                s[b].takeCoefficients(m_filter[b]);
            }
        }
        const Stereo y = s[3].step(s[2].step(s[1].step(s[0].step(Stereo { inL[i], inR[i] }))));
        outL[i] = y[0];
        outR[i] = y[1];
    }
    for (std::size_t b = 0; b < 4; ++b)
        s[b].storeTo(m_filter[b]);
}

const std::array<unsigned, 19> EqISO::freqTable
    = { 100, 110, 130, 140, 160, 180, 200, 220, 250, 280, 320, 360, 400, 450, 500, 560, 630, 710, 800 };
const std::array<float, 256> EqISO::kISOgainTable = buildIsoGainTable();
const EqISO::CoefficientMap EqISO::kLowTable = buildMap(1, false);
const EqISO::CoefficientMap EqISO::kMidLowTable = buildMap(1, true);
const EqISO::CoefficientMap EqISO::kMidTable = buildMap(10, false);
const EqISO::CoefficientMap EqISO::kHighTable = buildMap(10, true);

EqISO::EqISO() noexcept = default;

unsigned EqISO::freqLookup(float x) noexcept
{
    return freqTable[tableIndex(x, freqTable.size())];
}

float EqISO::gainLookup(float x) noexcept
{
    return kISOgainTable[tableIndex(x, kISOgainTable.size())];
}

void EqISO::reset(float sampleRate) noexcept
{
    if (sampleRate > 0.0f && std::isfinite(sampleRate))
        m_sampleRate = sampleRate;
    m_lowCrossover = freqTable[8];
    m_highCrossover = 10 * freqTable[8];
    for (int b = 0; b < 4; ++b) {
        m_gain[static_cast<size_t>(b)].reset(0.0f);
        m_filter[static_cast<size_t>(b)].reset();
        setCoefficients(static_cast<EqBand>(b));
    }
    m_lowPhase.reset();
    setLowPhaseCoefficients();
    if (const Controls* c = m_controls.take())
        m_applied = { c->lowFreq.serial, c->highFreq.serial, c->low.serial, c->mid.serial, c->high.serial };
}

void EqISO::setLowCrossoverFreq(float x) noexcept
{
    if (!std::isnan(x))
        m_controls.edit([&](Controls& c) { c.lowFreq.set(knob(x)); });
}

void EqISO::setHighCrossoverFreq(float x) noexcept
{
    if (!std::isnan(x))
        m_controls.edit([&](Controls& c) { c.highFreq.set(knob(x)); });
}

void EqISO::setLowGain(float x) noexcept
{
    if (!std::isnan(x))
        m_controls.edit([&](Controls& c) { c.low.set(knob(x)); });
}

void EqISO::setMidGain(float x) noexcept
{
    if (!std::isnan(x))
        m_controls.edit([&](Controls& c) { c.mid.set(knob(x)); });
}

void EqISO::setHighGain(float x) noexcept
{
    if (!std::isnan(x))
        m_controls.edit([&](Controls& c) { c.high.set(knob(x)); });
}

void EqISO::applyControls() noexcept
{
    const Controls* c = m_controls.take();
    if (!c)
        return;
    if (takeChange(c->lowFreq, m_applied.lowFreq)) {
        m_lowCrossover = freqLookup(c->lowFreq.value);
        setCoefficients(Band0);
        setCoefficients(Band1);
    }
    if (takeChange(c->highFreq, m_applied.highFreq)) {
        m_highCrossover = 10 * freqLookup(c->highFreq.value);
        setCoefficients(Band2);
        setCoefficients(Band3);
        setLowPhaseCoefficients();
    }
    if (takeChange(c->low, m_applied.low))
        m_gain[Band0].setTarget(gainLookup(c->low.value));
    if (takeChange(c->mid, m_applied.mid)) {
        m_gain[Band1].setTarget(gainLookup(c->mid.value));
        m_gain[Band2].setTarget(gainLookup(c->mid.value));
    }
    if (takeChange(c->high, m_applied.high))
        m_gain[Band3].setTarget(gainLookup(c->high.value));
}

void EqISO::setCoefficients(const EqBand& band) noexcept
{
    switch (band) {
    case Band0:
        setISOCoefficients(band, m_lowCrossover, kLowTable);
        break;
    case Band1:
        setISOCoefficients(band, m_lowCrossover, kMidLowTable);
        break;
    case Band2:
        setISOCoefficients(band, m_highCrossover, kMidTable);
        break;
    case Band3:
        setISOCoefficients(band, m_highCrossover, kHighTable);
        break;
    }
}

void EqISO::setISOCoefficients(const EqBand& band, unsigned freq, const CoefficientMap& map) noexcept
{
    const auto entry = map.find(freq);
    if (entry == map.end())
        return;
    // The tables hold the 44.1 kHz designs; at other rates the same design is
    // made for the rate, so the crossovers stay at their frequencies.
    if (m_sampleRate == 44100.0f) {
        m_filter[static_cast<size_t>(band)].setCoefficients(entry->second);
        return;
    }
    const bool highPass = &map == &kMidLowTable || &map == &kHighTable;
    m_filter[static_cast<size_t>(band)].setCoefficients(
        doublePole(static_cast<double>(freq), highPass, static_cast<double>(m_sampleRate)));
}

void EqISO::setLowPhaseCoefficients() noexcept
{
    // Both sections share their poles; the difference of their numerators
    // is the first-order allpass of the crossover (one pole cancels).
    const std::array<float, 5> lp = m_filter[Band2].coefficients();
    const std::array<float, 5> hp = m_filter[Band3].coefficients();
    m_lowPhase.setCoefficients({ lp[0] - hp[0], lp[1] - hp[1], lp[2] - hp[2], lp[3], lp[4] });
}

void EqISO::process(float** in, float** out, const std::size_t& frames) noexcept
{
    applyControls();
    bool settled = true;
    for (const ValueSmoother& gain : m_gain)
        settled = settled && gain.isAtTarget();
    if (settled) {
        // Fixed gains: both channels and all four sections in one pass, so
        // that their recursions overlap; the same arithmetic.
        const float gLow = m_gain[Band0].getValue();
        const float gMid = m_gain[Band2].getValue() * m_midSign;
        const float gHigh = m_gain[Band3].getValue();
        Section phase(m_lowPhase), lp(m_filter[Band0]), midHp(m_filter[Band1]), midLp(m_filter[Band2]),
            hp(m_filter[Band3]);
        const Stereo vLow { gLow, gLow };
        const Stereo vMid { gMid, gMid };
        const Stereo vHigh { gHigh, gHigh };
        const float* inL = in[0];
        const float* inR = in[1];
        float* outL = out[0];
        float* outR = out[1];
        for (std::size_t i = 0; i < frames; ++i) {
            const Stereo x { inL[i], inR[i] };
            const Stereo low = lp.step(phase.step(x));
            const Stereo upper = midHp.step(x);
            const Stereo mid = midLp.step(upper);
            const Stereo high = hp.step(upper);
            const Stereo y = vHigh * high + vMid * mid + vLow * low;
            outL[i] = y[0];
            outR[i] = y[1];
        }
        phase.storeTo(m_lowPhase);
        lp.storeTo(m_filter[Band0]);
        midHp.storeTo(m_filter[Band1]);
        midLp.storeTo(m_filter[Band2]);
        hp.storeTo(m_filter[Band3]);
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        for (ValueSmoother& gain : m_gain)
            gain.smooth();
        const float gLow = m_gain[Band0].getValue();
        const float gMid = m_gain[Band2].getValue() * m_midSign;
        const float gHigh = m_gain[Band3].getValue();
        for (int c = 0; c < 2; ++c) {
            const auto ch = static_cast<Channel>(c);
            const float x = in[c][i];
            const float low = m_filter[Band0].processSample(m_lowPhase.processSample(x, ch), ch);
            const float upper = m_filter[Band1].processSample(x, ch);
            const float mid = m_filter[Band2].processSample(upper, ch);
            const float high = m_filter[Band3].processSample(upper, ch);
            out[c][i] = gHigh * high + gMid * mid + gLow * low;
        }
    }
}

} // namespace djfx
