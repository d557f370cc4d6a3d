#include "trackdata/analysis/steadypulse.h"

#include "trackdata/analysis/fftwplanner.h"
#include "trackdata/trackdatalogging.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace SteadyPulse
{

namespace
{

// The onsets are zero-padded to four times their length: a line falls
// within a few bins of where the harmonic is looked for.
constexpr std::size_t kPadding = 4;
// A line is the spectrum's peak within this many bins of the harmonic: a
// tempo between two of the families looked at, or one that wavers a little
// (a worn record's wow), spreads over a few.
constexpr std::ptrdiff_t kLineReach = 3;
// The spectrum's own level: its median in blocks of this width (Hz).
constexpr double kLevelBlockHz = 0.25;
// The families are looked at this far apart (BPM), their harmonics up to
// this frequency (Hz, the sixteenths of 240 BPM).
constexpr float kStepBpm = 0.05f;
constexpr double kHighestHarmonicHz = 16.0;
// The found family's tempo is then sought this far around it (BPM), this
// finely, where its harmonics' lines peak.
constexpr double kRefineReachBpm = 0.3;
constexpr double kRefineStepBpm = 0.002;
// The slowest member of a family that counts its harmonics.
constexpr double kSlowestMemberBpm = 40.0;
// A kick's pattern repeats by the bar, not by the beat where it skips some
// (a one drop on three, a half-time kick, a hip-hop kick on one and the
// "and" of three): its lines then lie at every harmonic of the bar, most of
// them between the beat's. Its bands are judged on the bar's harmonics too,
// a bar of four beats of the slowest tempo read (58 BPM) or more.
constexpr double kSlowestBarBpm = 14.5;
// Fewer onsets than this (seconds) tell no line.
constexpr double kShortestSeconds = 8.0;
constexpr double kMeanSeconds = 0.2;
// The median distance from the median of a normal spread, in its standard
// deviations.
constexpr float kMadToDeviation = 1.4826f;
// The bands of a kick and a bass line (up to about 180 Hz): a beat lifts
// them in time with the rest, while a pad whose swells keep time under
// loud noise lifts only the middle bands' onsets, its low notes' rises lost
// in the noise (its power may still swell in the band of its lowest notes).
constexpr int kLowestBands = 3;
// A kick's own bands (to about 90 Hz): a pad's lowest notes lie above
// them, while under loud noise a kick's power still rises there.
constexpr int kKickBands = 2;
// The families near one that count as it where the bands' lines of its
// higher harmonics are measured (a line's reach there spans fewer steps).
constexpr std::size_t kNearFamilies = 2;

// The bars of a beat alternate where its pattern repeats every other bar
// alone: the lines of a band's power then rise at the odd harmonics of two
// bars too. Their rise is judged among the families of two bars within
// kAlternationSteps steps of kAlternationStep (a share of its frequency) on
// either side, none nearer than kAlternationNear steps, where the lines'
// reach still counts their own.
constexpr int kAlternationSteps = 60;
constexpr double kAlternationStep = 0.002;
constexpr int kAlternationNear = 5;

struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};

// |X(k)|^2 of the onsets, zero-padded to `size` (a power of two).
std::vector<float> powerSpectrum(const std::vector<float>& onsets, std::size_t size)
{
    std::unique_ptr<float, FftwFree> time;
    std::unique_ptr<fftwf_complex, FftwFree> spectrum;
    fftwf_plan plan = nullptr;
    {
        const std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        time.reset(fftwf_alloc_real(size));
        spectrum.reset(fftwf_alloc_complex(size / 2 + 1));
        if (time && spectrum)
            plan = fftwf_plan_dft_r2c_1d(static_cast<int>(size), time.get(), spectrum.get(), FFTW_ESTIMATE);
    }
    if (!plan)
        return {};
    std::fill(time.get(), time.get() + size, 0.0f);
    std::copy(onsets.begin(), onsets.end(), time.get());
    fftwf_execute(plan);
    std::vector<float> power(size / 2 + 1);
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = spectrum.get()[k][0] * spectrum.get()[k][0] + spectrum.get()[k][1] * spectrum.get()[k][1];
    const std::lock_guard<std::mutex> lock(fftwPlannerMutex());
    fftwf_destroy_plan(plan);
    return power;
}

// Each bin's power against the spectrum's level around it: the medians of
// blocks, joined linearly between their centres.
std::vector<float> againstOwnLevel(const std::vector<float>& power, std::size_t block)
{
    const std::size_t blocks = power.size() / block;
    std::vector<float> medians(blocks);
    std::vector<float> scratch(block);
    for (std::size_t b = 0; b < blocks; ++b) {
        std::copy(power.begin() + static_cast<std::ptrdiff_t>(b * block),
            power.begin() + static_cast<std::ptrdiff_t>((b + 1) * block), scratch.begin());
        const auto middle = scratch.begin() + static_cast<std::ptrdiff_t>(block / 2);
        std::nth_element(scratch.begin(), middle, scratch.end());
        medians[b] = std::max(*middle, 1.0e-30f);
    }
    std::vector<float> ratio(blocks * block);
    for (std::size_t k = 0; k < ratio.size(); ++k) {
        const double position = (static_cast<double>(k) + 0.5) / static_cast<double>(block) - 0.5;
        const auto lower
            = static_cast<std::size_t>(std::clamp(std::floor(position), 0.0, static_cast<double>(blocks - 1)));
        const std::size_t upper = std::min(lower + 1, blocks - 1);
        const double f = std::clamp(position - static_cast<double>(lower), 0.0, 1.0);
        const double level = medians[lower] * (1.0 - f) + medians[upper] * f;
        ratio[k] = static_cast<float>(power[k] / level);
    }
    return ratio;
}

// The onsets' spectrum against its own level (`ratio`), and the peak of
// that within a line's reach of each bin (`peak`).
struct Lines {
    std::vector<float> ratio;
    std::vector<float> peak;
    double binHz = 0.0;
};

// What a series holds: onsets, of which what stands out of their mean
// around counts, or a band's power, taken as it is.
enum class Series { Onsets, Power };

// Empty for too short a track.
Lines linesOf(const std::vector<float>& strength, double framesPerSecond, Series series = Series::Onsets)
{
    Lines lines;
    if (!(framesPerSecond > 0.0))
        return lines;
    const std::size_t frames = std::min(strength.size(), static_cast<std::size_t>(kLongestSeconds * framesPerSecond));
    if (static_cast<double>(frames) < kShortestSeconds * framesPerSecond)
        return lines;
    std::vector<float> onsets(strength.begin(), strength.begin() + static_cast<std::ptrdiff_t>(frames));
    if (series == Series::Onsets)
        onsets = PulseAnalysis::standingOut(onsets, static_cast<std::size_t>(kMeanSeconds * framesPerSecond));
    double mean = 0.0;
    for (const float o : onsets)
        mean += static_cast<double>(o);
    mean /= static_cast<double>(onsets.size());
    for (float& o : onsets)
        o = static_cast<float>(static_cast<double>(o) - mean);

    std::size_t size = 2;
    while (size < kPadding * frames)
        size *= 2;
    const std::vector<float> power = powerSpectrum(onsets, size);
    const double binHz = framesPerSecond / static_cast<double>(size);
    const auto block = static_cast<std::size_t>(std::max(1.0, kLevelBlockHz / binHz));
    if (power.size() < 2 * block)
        return lines;
    lines.binHz = binHz;
    lines.ratio = againstOwnLevel(power, block);
    lines.peak.assign(lines.ratio.size(), 0.0f);
    for (std::size_t k = 0; k < lines.ratio.size(); ++k)
        for (std::ptrdiff_t d = -kLineReach; d <= kLineReach; ++d) {
            const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(k) + d;
            if (j >= 0 && j < static_cast<std::ptrdiff_t>(lines.ratio.size()))
                lines.peak[k] = std::max(lines.peak[k], lines.ratio[static_cast<std::size_t>(j)]);
        }
    return lines;
}

// The excess of `of` over 1 at the harmonics of the family of `bpm` (from
// `fromHz` to kHighestHarmonicHz, or the first `most`) counted from its
// member no slower than `slowestBpm`, and their count.
double atHarmonics(const std::vector<float>& of, double binHz, double bpm, int& harmonics, int most = 1 << 20,
    double fromHz = 0.0, double slowestBpm = kSlowestMemberBpm)
{
    double slowest = bpm;
    while (slowest / 2.0 >= slowestBpm)
        slowest /= 2.0;
    const double hz = slowest / 60.0;
    double excess = 0.0;
    harmonics = 0;
    for (int h = 1; h * hz <= kHighestHarmonicHz && h <= most; ++h) {
        if (h * hz < fromHz)
            continue;
        const auto k = static_cast<std::size_t>(std::lround(h * hz / binHz));
        if (k >= of.size())
            break;
        excess += static_cast<double>(of[k]) - 1.0;
        ++harmonics;
    }
    return excess;
}

// How far the family of `bpm` rises: its lines' excess, summed over its
// harmonics and divided by the square root of their count.
float strengthOf(const Lines& lines, double bpm, double fromHz = 0.0, double slowestBpm = kSlowestMemberBpm)
{
    if (lines.peak.empty())
        return 0.0f;
    int harmonics = 0;
    const double excess = atHarmonics(lines.peak, lines.binHz, bpm, harmonics, 1 << 20, fromHz, slowestBpm);
    return harmonics ? static_cast<float>(excess / std::sqrt(static_cast<double>(harmonics))) : 0.0f;
}

// The tempo near `found` where the lines of `ratio` peak at its family's
// harmonics (as many as `found` has, wherever the last one falls): every
// family within a line's reach of each harmonic scores alike on their
// peaks.
float peakNear(const std::vector<float>& ratio, double binHz, double found)
{
    int count = 0;
    atHarmonics(ratio, binHz, found, count);
    double best = -1.0e30;
    double bpm = found;
    const auto steps = static_cast<int>(std::lround(kRefineReachBpm / kRefineStepBpm));
    for (int i = -steps; i <= steps; ++i) {
        const double at = found + i * kRefineStepBpm;
        int harmonics = 0;
        const double excess = atHarmonics(ratio, binHz, at, harmonics, count);
        if (excess > best) {
            best = excess;
            bpm = at;
        }
    }
    return static_cast<float>(bpm);
}

// The strength of each family of the octave, kStepBpm apart from its
// slowest tempo on.
std::vector<float> familyStrengths(
    const Lines& lines, const Range<float>& octave, double fromHz = 0.0, double slowestBpm = kSlowestMemberBpm)
{
    std::vector<float> strengths;
    if (lines.peak.empty() || !(octave.min > 0.0f) || !(octave.max > octave.min))
        return strengths;
    for (float bpm = octave.min; bpm < octave.max; bpm += kStepBpm)
        strengths.push_back(strengthOf(lines, static_cast<double>(bpm), fromHz, slowestBpm));
    return strengths;
}

// The family at `index` of familyStrengths(), stepped as it steps.
float familyAt(const Range<float>& octave, std::size_t index)
{
    float bpm = octave.min;
    for (std::size_t i = 0; i < index; ++i)
        bpm += kStepBpm;
    return bpm;
}

// The strongest of the families' `strengths` (familyStrengths of `lines`),
// at the tempo where its line peaks; none where no family has any.
Line strongestAmong(const Lines& lines, const Range<float>& octave, const std::vector<float>& strengths)
{
    Line line;
    const auto best = std::max_element(strengths.begin(), strengths.end());
    if (best == strengths.end() || !(*best > 0.0f))
        return line;
    line.strength = *best;
    line.bpm = peakNear(lines.ratio, lines.binHz,
        static_cast<double>(familyAt(octave, static_cast<std::size_t>(best - strengths.begin()))));
    return line;
}

Line strongestOf(const Lines& lines, const Range<float>& octave)
{
    return strongestAmong(lines, octave, familyStrengths(lines, octave));
}

// How far each family stands out among the band's others: its strength
// less their median, in units of their spread (the median distance from
// it, scaled to a standard deviation). Noise's families stand near their
// median; a beat's own stands far out, however loud the band's noise.
std::vector<float> standingOutAmongFamilies(std::vector<float> strengths)
{
    if (strengths.empty())
        return strengths;
    std::vector<float> scratch = strengths;
    const auto middle = scratch.begin() + static_cast<std::ptrdiff_t>(scratch.size() / 2);
    std::nth_element(scratch.begin(), middle, scratch.end());
    const float median = *middle;
    for (float& d : scratch)
        d = std::abs(d - median);
    std::nth_element(scratch.begin(), middle, scratch.end());
    const float spread = std::max(kMadToDeviation * *middle, 1.0e-6f);
    for (float& s : strengths)
        s = (s - median) / spread;
    return strengths;
}

// The excess of the lines over 1 at the odd harmonics of `hz` up to
// kHighestHarmonicHz, divided by the square root of their count.
float atOddHarmonics(const Lines& lines, double hz)
{
    double excess = 0.0;
    int count = 0;
    for (int h = 1; h * hz <= kHighestHarmonicHz; h += 2) {
        const auto k = static_cast<std::size_t>(std::lround(h * hz / lines.binHz));
        if (k >= lines.peak.size())
            break;
        excess += static_cast<double>(lines.peak[k]) - 1.0;
        ++count;
    }
    return count ? static_cast<float>(excess / std::sqrt(static_cast<double>(count))) : 0.0f;
}

// How far the odd harmonics of two bars of `bpm` (four beats a bar) stand
// out in `lines` among those of the families of two bars around it.
float alternationIn(const Lines& lines, float bpm)
{
    const double twoBarsHz = static_cast<double>(bpm) / 8.0 / 60.0;
    std::vector<float> strengths;
    for (int i = -kAlternationSteps; i <= kAlternationSteps; ++i)
        if (std::abs(i) > kAlternationNear)
            strengths.push_back(atOddHarmonics(lines, twoBarsHz * (1.0 + kAlternationStep * i)));
    strengths.push_back(atOddHarmonics(lines, twoBarsHz));
    return standingOutAmongFamilies(std::move(strengths)).back();
}

// How far the bands together must agree on a family, and how far it must
// stand out in one of the lowest bands.
struct Bars {
    float agreement = 0.0f;
    float inALowest = 0.0f;
    // Or else how far it must stand out in one band alone, on its harmonics
    // and on those from kSharpFromHz on alike (none by default).
    float sharplyInOneBand = std::numeric_limits<float>::infinity();
    // Or else how far it must stand out in the highest band, on its
    // harmonics (none by default).
    float inTheHighest = std::numeric_limits<float>::infinity();
    // How far the bands must agree where a kick's band stands out as far as
    // `kickAlone` (as far as `agreement` by default).
    float agreementWithAKick = std::numeric_limits<float>::infinity();
    float kickAlone = std::numeric_limits<float>::infinity();
};

// What the bands say together: each family's standing among a band's
// others (above kStandingOutInABand) summed over the bands, and the
// bands' spectra against their own levels summed, on one grid.
struct BandsTogether {
    explicit BandsTogether(int lowestBands, float carrying = kStandingOutInABand)
        : lowest(lowestBands)
        , carrying(carrying)
    {
    }

    // How many of the lowest bands count as low.
    int lowest = 0;
    // How far a family must stand out in a band for the band to carry it.
    float carrying = kStandingOutInABand;
    std::vector<float> agreement;
    std::vector<float> ratio;
    // How far each family stands out in the lowest bands, at the most.
    std::vector<float> inTheLowest;
    // How far each family stands out in the highest band.
    std::vector<float> inTheHighest;
    // The bands each family stands out in (above kStandingOutInABand).
    std::vector<std::uint16_t> carriers;
    // How far each family stands out in each band.
    std::vector<std::vector<float>> standings;
    double binHz = 0.0;

    // `alsoOn`: the band's strengths on other harmonics (a kick's band on
    // the bar's), where a family counts as far as it stands out on either.
    void add(int band, const Lines& lines, const std::vector<float>& strengths,
        const std::vector<float>& alsoOn = std::vector<float>())
    {
        binHz = lines.binHz;
        ratio.resize(std::max(ratio.size(), lines.ratio.size()), 0.0f);
        for (std::size_t k = 0; k < lines.ratio.size(); ++k)
            ratio[k] += lines.ratio[k];
        std::vector<float> standing = standingOutAmongFamilies(strengths);
        const std::vector<float> standingAlso = standingOutAmongFamilies(alsoOn);
        for (std::size_t i = 0; i < std::min(standing.size(), standingAlso.size()); ++i)
            standing[i] = std::max(standing[i], standingAlso[i]);
        standings.push_back(standing);
        agreement.resize(std::max(agreement.size(), standing.size()), 0.0f);
        inTheLowest.resize(std::max(inTheLowest.size(), standing.size()), -1.0e30f);
        carriers.resize(std::max(carriers.size(), standing.size()), 0);
        for (std::size_t i = 0; i < standing.size(); ++i) {
            agreement[i] += std::max(0.0f, standing[i] - kStandingOutInABand);
            if (standing[i] > carrying)
                carriers[i] = static_cast<std::uint16_t>(carriers[i] | (1u << band));
            if (band < lowest)
                inTheLowest[i] = std::max(inTheLowest[i], standing[i]);
        }
        if (band == OnsetEnvelope::kBandCount - 1)
            inTheHighest = standing;
    }

    // The index of the family the bands agree on most (none without families).
    std::optional<std::size_t> best() const
    {
        const auto most = std::max_element(agreement.begin(), agreement.end());
        if (most == agreement.end())
            return std::nullopt;
        return static_cast<std::size_t>(most - agreement.begin());
    }

    // `sharp`: the same bands on the harmonics from kSharpFromHz on.
    bool reaches(std::size_t family, const BandsTogether& sharp, const Bars& bars) const
    {
        return (agreement[family] >= bars.agreement
                   || (agreement[family] >= bars.agreementWithAKick && inTheLowest[family] >= bars.kickAlone))
            && (inTheLowest[family] > bars.inALowest || sharplyInOneBand(family, sharp) >= bars.sharplyInOneBand
                || (family < inTheHighest.size() && inTheHighest[family] >= bars.inTheHighest));
    }

    // How far the family stands out at the most in a band, on its harmonics
    // and (in `sharp`) on its sharp ones alike.
    float sharplyInOneBand(std::size_t family, const BandsTogether& sharp) const
    {
        float most = -1.0e30f;
        for (std::size_t band = 0; band < std::min(standings.size(), sharp.standings.size()); ++band)
            if (family < standings[band].size() && family < sharp.standings[band].size())
                most = std::max(most, std::min(standings[band][family], sharp.standings[band][family]));
        return most;
    }

    // The most the bands agree on a family within kNearFamilies of `family`.
    float near(std::size_t family) const
    {
        float most = 0.0f;
        for (std::size_t i = family > kNearFamilies ? family - kNearFamilies : 0;
             i < std::min(agreement.size(), family + kNearFamilies + 1); ++i)
            most = std::max(most, agreement[i]);
        return most;
    }

    // The pulse of `family`, at the tempo where the bands' lines together peak.
    Line lineOf(const Range<float>& octave, std::size_t family) const
    {
        return Line { peakNear(ratio, binHz, static_cast<double>(familyAt(octave, family))), kLeastStrength,
            carriers[family] };
    }
};

// The family `bands` agree on most where it reaches `bars` and the lines of
// its harmonics from kSharpFromHz on (`sharp`) agree as far as
// kLeastSharpAgreement: a hit rises within milliseconds, a pad's swell over
// a good part of a beat, which lifts no such harmonic.
Line agreed(const BandsTogether& bands, const BandsTogether& sharp, const Range<float>& octave, const Bars& bars,
    const char* what)
{
    const std::optional<std::size_t> best = bands.best();
    if (!best)
        return {};
    qCDebug(log_vantor_analysis) << "steady pulse in the bands'" << what << "together" << familyAt(octave, *best)
                                 << "agreement" << bands.agreement[*best] << "lowest" << bands.inTheLowest[*best]
                                 << "sharp" << sharp.near(*best) << "sharply in a band"
                                 << bands.sharplyInOneBand(*best, sharp) << "highest"
                                 << (*best < bands.inTheHighest.size() ? bands.inTheHighest[*best] : 0.0f);
    if (!bands.reaches(*best, sharp, bars) || sharp.near(*best) < kLeastSharpAgreement)
        return {};
    return bands.lineOf(octave, *best);
}

// The family the bands' power agrees on most where it reaches
// kLeastPowerAgreement and stands out above kPowerStandingOutInALowBand in
// one of a kick's bands, on the beat's harmonics or on the bar's, or else
// kPowerSharplyInOneBand in one band on its harmonics and its sharp ones
// alike (the hats' band, where a kick and bass are lost in the noise), or
// kPowerInTheHighestBand in the highest band on its harmonics. Where a
// kick's band stands out as far as kPowerKickStandingOutAlone, the bands
// need agree only as far as kLeastPowerAgreementWithAKick. It is carried by
// the bands it stands out in as far as kPowerCarriedInABand.
Line agreedInPower(const OnsetEnvelope& envelope, const Range<float>& octave)
{
    BandsTogether power(kKickBands, kPowerCarriedInABand);
    BandsTogether sharp(kKickBands);
    for (int band = 0; band < OnsetEnvelope::kBandCount; ++band) {
        const Lines lines = linesOf(envelope.bandPower(band), envelope.framesPerSecond(), Series::Power);
        if (lines.ratio.empty())
            continue;
        power.add(band, lines, familyStrengths(lines, octave),
            band < kKickBands ? familyStrengths(lines, octave, 0.0, kSlowestBarBpm) : std::vector<float>());
        sharp.add(band, lines, familyStrengths(lines, octave, kSharpFromHz));
    }
    return agreed(power, sharp, octave,
        Bars { kLeastPowerAgreement, kPowerStandingOutInALowBand, kPowerSharplyInOneBand, kPowerInTheHighestBand,
            kLeastPowerAgreementWithAKick, kPowerKickStandingOutAlone },
        "power");
}

// The strongest line of a band's onsets alone that reaches kLeastStrength
// and kLeastSharpStrength from kSharpFromHz on. Where several bands hear
// lines of different families (a bass figure's own period beside the
// drums' beat), the one the onsets' sum hears most; its tempo is where the
// lines of all bands together peak, whichever band heard it. Where none
// reaches it, the family that stands out furthest in the bands together:
// a mix's beat spreads over the kick's, the snare's and the hats' bands,
// none of which carries it alone under loud noise, while noise's families
// stand out in one band now and then, never in several at once. Where the
// onsets agree on none, their power may.
Line strongestInABand(const OnsetEnvelope& envelope, const Lines& sum, const Range<float>& octave)
{
    Line line;
    float heardInTheSum = -1.0f;
    BandsTogether onsets(kLowestBands);
    BandsTogether sharp(kLowestBands);
    for (int band = 0; band < OnsetEnvelope::kBandCount; ++band) {
        const Lines lines = linesOf(envelope.bandStrength(band), envelope.framesPerSecond());
        if (lines.ratio.empty())
            continue;
        const std::vector<float> strengths = familyStrengths(lines, octave);
        onsets.add(band, lines, strengths);
        sharp.add(band, lines, familyStrengths(lines, octave, kSharpFromHz));
        const Line inBand = strongestAmong(lines, octave, strengths);
        if (!(inBand.strength > 0.0f))
            continue;
        qCDebug(log_vantor_analysis) << "steady pulse in band" << band << inBand.bpm << "strength" << inBand.strength;
        if (inBand.strength < kLeastStrength)
            continue;
        const float sharpness = strengthOf(lines, static_cast<double>(inBand.bpm), kSharpFromHz);
        qCDebug(log_vantor_analysis) << "steady pulse in band" << band << "sharp" << sharpness;
        if (sharpness < kLeastSharpStrength)
            continue;
        const float heard = strengthOf(sum, static_cast<double>(inBand.bpm));
        if (heard > heardInTheSum) {
            heardInTheSum = heard;
            line = inBand;
        }
    }
    if (line.strength > 0.0f)
        return Line { peakNear(onsets.ratio, onsets.binHz, static_cast<double>(line.bpm)), line.strength };
    if (const Line inOnsets = agreed(onsets, sharp, octave, Bars { kLeastAgreement, kStandingOutInALowBand }, "onsets");
        inOnsets.strength > 0.0f)
        return inOnsets;
    return agreedInPower(envelope, octave);
}

} // namespace

Line strongest(const std::vector<float>& strength, double framesPerSecond, const Range<float>& octave)
{
    return strongestOf(linesOf(strength, framesPerSecond), octave);
}

InTheSum inTheSum(const OnsetEnvelope& envelope, float bpm)
{
    const Lines sum = linesOf(envelope.strength(), envelope.framesPerSecond());
    InTheSum found;
    found.strength = strengthOf(sum, static_cast<double>(bpm));
    found.sharp = strengthOf(sum, static_cast<double>(bpm), kSharpFromHz);
    qCDebug(log_vantor_analysis) << "steady pulse in the sum at" << bpm << found.strength << "sharp" << found.sharp;
    return found;
}

bool barsAlternate(const OnsetEnvelope& envelope, float bpm)
{
    int alternating = 0;
    for (int band = kFirstDropBand; band <= kLastDropBand && band < OnsetEnvelope::kBandCount; ++band) {
        const Lines lines = linesOf(envelope.bandPower(band), envelope.framesPerSecond(), Series::Power);
        if (lines.peak.empty())
            continue;
        const float standing = alternationIn(lines, bpm);
        qCDebug(log_vantor_analysis) << "bars of" << bpm << "alternate in band" << band << standing;
        if (standing >= kAlternatingInABand)
            ++alternating;
    }
    return alternating >= kAlternatingBands;
}

Pulse pulse(const OnsetEnvelope& envelope, const Range<float>& octave, std::uint16_t* bands)
{
    Pulse pulse;
    const Lines sum = linesOf(envelope.strength(), envelope.framesPerSecond());
    Line line = strongestOf(sum, octave);
    qCDebug(log_vantor_analysis) << "steady pulse" << line.bpm << "strength" << line.strength;
    if (line.strength < kLeastStrength)
        line = strongestInABand(envelope, sum, octave);
    pulse.judged = true;
    pulse.found = line.strength >= kLeastStrength;
    if (!pulse.found)
        return pulse;
    qCDebug(log_vantor_analysis) << "steady pulse carried by the bands" << line.bands;
    if (bands)
        *bands = line.bands;
    pulse.bpm = line.bpm;
    pulse.voted = line.bpm;
    pulse.overTheWholeTrack = true;
    const auto end
        = static_cast<std::uint64_t>(static_cast<double>(envelope.strength().size()) * envelope.samplesPerFrame());
    pulse.beatSpans.push_back(PulseSpan { 0, end });
    pulse.spans = pulse.beatSpans;
    return pulse;
}

} // namespace SteadyPulse
