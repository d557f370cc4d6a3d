// The vocal synth's phoneme table. The rows of "a", "v" and "z" are the
// measured ones; the other voiced rows are made once from formant
// frequencies and bandwidths: the poles of five resonances at the lattice's
// design rate (a third of 44.1 kHz, the rate its three state rows run at)
// multiplied into one polynomial and stepped down into reflection
// coefficients (stages above the tenth stay 0).
#include "soundengine/parts/synths/vocalsynth.h"

#include <cmath>
#include <vector>

namespace
{

constexpr double kDesignRate = 44100.0 / 3.0;

struct Formants {
    double f[5];
};

constexpr std::array<float, VocalSynth::kOrder> kRowA
    = { -0.7857f, -0.1823f, 0.4369f, 0.0615f, 0.1874f, -0.0032f, -0.2269f, -0.2253f, 0.2464f, 0.1702f, -0.1113f,
          0.1052f, 0.0904f, 0.1326f, -0.116f, -0.2442f, 0.052f, -0.0126f, 0.0102f, -0.0075f };
constexpr std::array<float, VocalSynth::kOrder> kRowVZ
    = { -0.8457f, -0.6814f, 0.0933f, 0.0886f, -0.0516f, 0.2672f, 0.1341f, -0.093f, 0.1267f, 0.1882f, 0.0796f, -0.1998f,
          0.0955f, -0.0316f, -0.0008f, 0.1625f, -0.0271f, -0.1488f, -0.1184f, 0.2045f };

// The reflection coefficients of the all-pole filter with these resonances.
std::array<float, VocalSynth::kOrder> reflectionsOf(const Formants& formants)
{
    static constexpr double kBandwidths[5] = { 70.0, 100.0, 140.0, 200.0, 260.0 };
    std::vector<double> a { 1.0 };
    for (int i = 0; i < 5; ++i) {
        const double r = std::exp(-M_PI * kBandwidths[i] / kDesignRate);
        const double theta = 2.0 * M_PI * formants.f[i] / kDesignRate;
        const double section[3] = { 1.0, -2.0 * r * std::cos(theta), r * r };
        std::vector<double> product(a.size() + 2, 0.0);
        for (std::size_t j = 0; j < a.size(); ++j)
            for (std::size_t s = 0; s < 3; ++s)
                product[j + s] += a[j] * section[s];
        a = std::move(product);
    }
    std::array<float, VocalSynth::kOrder> k {};
    for (int m = static_cast<int>(a.size()) - 1; m >= 1; --m) {
        const double km = a[static_cast<std::size_t>(m)];
        k[static_cast<std::size_t>(m - 1)] = static_cast<float>(km);
        std::vector<double> lower(static_cast<std::size_t>(m), 0.0);
        for (int i = 0; i < m; ++i)
            lower[static_cast<std::size_t>(i)]
                = (a[static_cast<std::size_t>(i)] - km * a[static_cast<std::size_t>(m - i)]) / (1.0 - km * km);
        a = std::move(lower);
    }
    return k;
}

std::array<VocalSynth::Phoneme, VocalSynth::kPhonemes> makeTable()
{
    struct Row {
        const char* name;
        std::int32_t duration;
        std::int32_t pitch;
        float gain;
        Formants formants;
    };
    // Formants in Hz (F1 .. F5); zero for the phonemes without a coefficient set.
    static const Row rows[VocalSynth::kPhonemes] = {
        { "STOP", 50, 0, 0.0f, {} },
        { "w", 0, 0, 0.1262f, { { 290, 610, 2150, 3300, 4200 } } },
        { "oo", 0, 0, 0.269f, { { 300, 870, 2240, 3300, 4200 } } },
        { "oe", 0, 0, 0.25f, { { 400, 1500, 2300, 3300, 4200 } } },
        { "o", 0, 0, 0.2922f, { { 500, 900, 2400, 3300, 4200 } } },
        { "or", 0, 0, 0.19f, { { 570, 840, 2410, 3300, 4200 } } },
        { "er", 0, 0, 0.5701f, { { 490, 1350, 1690, 3300, 4200 } } },
        { "a", 0, 0, 0.6387f, {} },
        { "u", 0, 0, 0.5741f, { { 640, 1190, 2390, 3300, 4200 } } },
        { "ah", 0, 0, 0.4369f, { { 730, 1090, 2440, 3300, 4200 } } },
        { "ae", 0, 0, 0.629f, { { 660, 1720, 2410, 3300, 4200 } } },
        { "eh", 0, 0, 0.5892f, { { 530, 1840, 2480, 3300, 4200 } } },
        { "i", 0, 0, 0.5347f, { { 390, 1990, 2550, 3300, 4200 } } },
        { "ee", 0, 0, 0.37f, { { 270, 2290, 3010, 3500, 4200 } } },
        { "y", 0, 0, 0.2231f, { { 250, 2300, 3100, 3600, 4300 } } },
        { "m", 0, 0, 0.1824f, { { 250, 1200, 2200, 3300, 4200 } } },
        { "n", 0, 0, 0.2185f, { { 250, 1700, 2600, 3300, 4200 } } },
        { "l", 0, 0, 0.1694f, { { 350, 1100, 2500, 3300, 4200 } } },
        { "r", 0, 0, 0.1671f, { { 400, 1100, 1500, 3300, 4200 } } },
        { "ng", 0, 0, 0.2977f, { { 250, 2000, 2800, 3400, 4200 } } },
        { "b", 14, 0, 0.0f, {} },
        { "p", 44, 0, 0.0f, {} },
        { "pf", 123, 0, 0.0f, {} },
        { "wh", 160, 0, 0.0f, {} },
        { "f", 96, 0, 0.0f, {} },
        { "v", 0, 0, 0.3f, {} },
        { "th", 109, 0, 0.0f, {} },
        { "dh", 90, 0, 0.0f, {} },
        { "d", 23, 0, 0.0f, {} },
        { "t", 63, 0, 0.0f, {} },
        { "ts", 109, 0, 0.0f, {} },
        { "s", 109, 0, 0.0f, {} },
        { "z", 0, 0, 0.3f, {} },
        { "j", 90, 0, 0.0f, {} },
        { "ch", 120, 0, 0.0f, {} },
        { "hc", 123, 0, 0.0f, {} },
        { "sh", 130, 0, 0.0f, {} },
        { "zh", 0, 0, 0.0f, {} },
        { "g", 40, 0, 0.0f, {} },
        { "k", 80, 0, 0.0f, {} },
        { "hk", 130, 0, 0.0f, {} },
        { "h", 109, 0, 0.0f, {} },
        { "START", 0, 0, 0.0f, {} },
    };
    std::array<VocalSynth::Phoneme, VocalSynth::kPhonemes> table {};
    for (int i = 0; i < VocalSynth::kPhonemes; ++i) {
        const Row& row = rows[i];
        VocalSynth::Phoneme& p = table[static_cast<std::size_t>(i)];
        p.name = row.name;
        p.durationMs = row.duration;
        p.pitch = row.pitch;
        p.voicedGain = row.gain;
        p.extra = 0.0f;
        if (i == 7)
            p.k = kRowA;
        else if (i == 25 || i == 32)
            p.k = kRowVZ;
        else if (VocalSynth::isVoicedWithSet(i))
            p.k = reflectionsOf(row.formants);
    }
    return table;
}

} // namespace

const std::array<VocalSynth::Phoneme, VocalSynth::kPhonemes>& VocalSynth::phoneme()
{
    static const std::array<Phoneme, kPhonemes> table = makeTable();
    return table;
}

bool VocalSynth::isStopping(int p) noexcept
{
    return p == 0 || (p >= 20 && p <= 24) || (p >= 26 && p <= 31) || (p >= 33 && p <= 36) || (p >= 38 && p <= 41);
}

bool VocalSynth::isVowelLike(int p) noexcept
{
    return (p >= 1 && p <= 19) || p == 25 || p == 32 || p == 37 || p == 42;
}

bool VocalSynth::isVoicedWithSet(int p) noexcept
{
    return (p >= 1 && p <= 19) || p == 25 || p == 32;
}

int VocalSynth::onsetOf(int p) noexcept
{
    switch (p) {
    case 20:
    case 25:
    case 27:
    case 28:
        return 2; // "oo"
    case 31:
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
    case 38:
    case 39:
        return 14; // "y"
    default:
        return -1;
    }
}
