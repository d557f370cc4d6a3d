#include "trackdata/analysis/pulseanalysis.h"

#include "trackdata/analysis/autocorrelation.h"
#include "trackdata/analysis/tempooctave.h"
#include "trackdata/trackdatalogging.h"

#include <algorithm>
#include <cmath>

namespace PulseAnalysis
{

namespace
{

constexpr double kWindowSeconds = 6.5;
// The onsets' local mean is taken over this much either side and removed:
// what stays are the onsets that stand out of their surroundings.
constexpr double kMeanSeconds = 0.2;
// The periods a family is judged at, and those that show a beat.
// Three octaves, [40, 320): every family has three members in it.
constexpr float kSlowestFamilyBpm = 40.0f;
constexpr float kFastestFamilyBpm = 320.0f;
constexpr float kSlowestBeatBpm = 60.0f;
constexpr float kFastestBeatBpm = 240.0f;
constexpr float kBinBpm = 0.25f;
// The share of the main beat's contrast a part must reach for the tempo to
// be judged on it.
constexpr float kShareOfMainBeat = 1.0f / 3.0f;
// The meter is judged with the family's member in this octave (around 120
// BPM) over one bar of four of its beats.
constexpr float kSlowestCountedBeat = 84.85f;
constexpr float kFastestCountedBeat = 169.7f;
constexpr int kBeatsPerBar = 4;
// How much more the bar of a slower reading must recur before it overrules
// the meter chosen: a tenth of the onsets, beyond the wobble of one lag.
constexpr double kBarMargin = 0.1;
// How much more the bar of a reading a fifth or a fourth away must recur
// than the family's own: in music with offbeat hats or bass every lag of
// such a reading lands on a half beat, and the two bars recur nearly alike;
// a near tie keeps the family the windows voted for.
constexpr double kMeterMargin = 1.03;
// How much more a bar of 3/4 recurs than its half, and how much its thirds
// recur beside its half, for a family's beat to be half of that bar.
constexpr double kTripleMargin = 1.5;
constexpr double kTripleThirds = 1.25;
// How little a family's counted beat may recur beside twice its length for
// it to be the half beat of a beat in threes, which no hit plays.
constexpr double kHalfBeatShare = 0.25;

// A window whose onsets hold less than this share of the energy of the
// track's loud ones (the energy nine windows in ten lie below) holds no
// music: the silence of a master, which its quieter copies fill with
// dither. Each window's recurrence is measured against its own energy, so
// such a window voted as strongly as one with music, and the dither of a
// long silence after a short tune outvoted the tune. It counts as the
// silence it stands for. Onsets are log rises over the floors, which hardly
// depend on the music's level: a soft passage's stay far above this.
constexpr double kQuietWindowShare = 0.05;
constexpr double kLoudWindowsShare = 0.9;

// The normalised recurrence of one window at any (fractional) lag.
class Recurrence
{
public:
    Recurrence(std::vector<float> correlation, std::size_t length)
        : m_r(std::move(correlation))
    {
        const float energy = m_r.empty() ? 0.0f : m_r[0];
        for (std::size_t lag = 0; lag < m_r.size(); ++lag) {
            // Unbiased: a long lag overlaps less of the window.
            const double overlap = static_cast<double>(length)
                / static_cast<double>(std::max<std::size_t>(1, length - std::min(lag, length - 1)));
            m_r[lag] = energy > 0.0f ? static_cast<float>(m_r[lag] / energy * overlap) : 0.0f;
        }
    }
    // A recurrence already normalised (a mean of windows').
    explicit Recurrence(std::vector<float> normalised)
        : m_r(std::move(normalised))
    {
    }
    float at(double lag) const
    {
        if (!(lag >= 0.0) || lag + 1.0 >= static_cast<double>(m_r.size()))
            return 0.0f;
        const auto i = static_cast<std::size_t>(lag);
        const float f = static_cast<float>(lag - static_cast<double>(i));
        return m_r[i] * (1.0f - f) + m_r[i + 1] * f;
    }

private:
    std::vector<float> m_r;
};

struct Family {
    std::vector<float> bins; // BPM of each bin, inside the octave
};

// The members of a family between two tempi.
template <typename F> void forMembers(float bpm, float slowest, float fastest, F&& f)
{
    while (bpm / 2.0f >= slowest)
        bpm /= 2.0f;
    for (; bpm < fastest; bpm *= 2.0f)
        if (bpm >= slowest)
            f(bpm);
}

float familyScore(const Recurrence& r, float bpm, double framesPerSecond, float slowest, float fastest)
{
    float sum = 0.0f;
    forMembers(bpm, slowest, fastest, [&](float member) { sum += r.at(60.0 * framesPerSecond / member); });
    return sum;
}

// How far the family stands out of the families of every bin of the octave.
float familyContrast(const Recurrence& r, float bpm, const std::vector<float>& bins, double framesPerSecond)
{
    double mean = 0.0;
    for (float b : bins)
        mean += familyScore(r, b, framesPerSecond, kSlowestFamilyBpm, kFastestFamilyBpm);
    mean /= static_cast<double>(std::max<std::size_t>(1, bins.size()));
    return familyScore(r, bpm, framesPerSecond, kSlowestFamilyBpm, kFastestFamilyBpm) - static_cast<float>(mean);
}

// How many of the windows voting for the family hear another beat (bpm) as
// a beat too.
struct Hearing {
    int voters = 0;
    int heard = 0;
    bool most() const { return 2 * heard > voters; }
};

Hearing hearingAmongVoters(const std::vector<Recurrence>& windows, const std::vector<bool>& voting, float bpm,
    const std::vector<float>& bins, double framesPerSecond, float beatContrast)
{
    Hearing hearing;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        if (!voting[w])
            continue;
        ++hearing.voters;
        hearing.heard += familyContrast(windows[w], bpm, bins, framesPerSecond) >= beatContrast ? 1 : 0;
    }
    return hearing;
}

// The windows far quieter than the loud ones, as silence (kQuietWindowShare).
void silenceQuietWindows(std::vector<Recurrence>& windows, const std::vector<double>& energies, std::size_t lags)
{
    if (energies.empty())
        return;
    std::vector<double> sorted = energies;
    const auto loud
        = sorted.begin() + static_cast<std::ptrdiff_t>(kLoudWindowsShare * static_cast<double>(sorted.size() - 1));
    std::nth_element(sorted.begin(), loud, sorted.end());
    const double least = kQuietWindowShare * *loud;
    for (std::size_t w = 0; w < windows.size(); ++w)
        if (energies[w] < least)
            windows[w] = Recurrence(std::vector<float>(lags, 0.0f), lags);
}

// The counted beat of a family: its member around 120 BPM.
float countedBeat(float bpm)
{
    while (bpm < kSlowestCountedBeat)
        bpm *= 2.0f;
    while (bpm >= kFastestCountedBeat)
        bpm /= 2.0f;
    return bpm;
}

// The mean recurrence of the voting windows at one lag (frames).
double recurrenceAt(const std::vector<Recurrence>& windows, const std::vector<bool>& voting, double lag)
{
    double sum = 0.0;
    int count = 0;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        if (!voting[w])
            continue;
        sum += static_cast<double>(windows[w].at(lag));
        ++count;
    }
    return count ? sum / count : 0.0;
}

// The counted beat of a family as the music plays it (frames): its member
// around 120 BPM, or twice as long where that member is the half beat of a
// beat in threes (a shuffle, 12/8), which falls between the triplets: the
// half beat hardly recurs where the beat does. Counted at the half beat, the
// bar of such a beat held half its lags off the grid and lost to the reading
// 3/2 as fast, whose every lag lies on it. The longer beat must be one a
// beat can have.
double playedBeat(
    const std::vector<Recurrence>& windows, const std::vector<bool>& voting, float bpm, double framesPerSecond)
{
    const float counted = countedBeat(bpm);
    const double beat = 60.0 * framesPerSecond / counted;
    if (counted / 2.0f < kSlowestBeatBpm)
        return beat;
    const double atDouble = recurrenceAt(windows, voting, 2.0 * beat);
    return atDouble > 0.0 && recurrenceAt(windows, voting, beat) < kHalfBeatShare * atDouble ? 2.0 * beat : beat;
}

// How much of the onsets recur at every beat of a bar of four counted beats
// (of two where the beat is played twice as long; `beat` in frames): a
// pattern that repeats each bar and each beat holds, one whose bar is a bar
// and a half of the music does not.
double barRecurrence(const std::vector<Recurrence>& windows, const std::vector<bool>& voting, float bpm, double beat,
    double framesPerSecond)
{
    const double bar = kBeatsPerBar * 60.0 * framesPerSecond / countedBeat(bpm);
    const auto beats = static_cast<int>(std::lround(bar / beat));
    double sum = 0.0;
    for (int k = 1; k <= beats; ++k)
        sum += recurrenceAt(windows, voting, k * beat);
    return sum / beats;
}

// The bar recurrence a reading's meter is weighed by, its beat counted as
// it is played. A bar of two beats twice the counted one holds only lags of a
// beat and a half and of three beats of a reading 4/3 or 2/3 as fast, which
// recur wherever the music repeats in bars: it counts a margin less.
double meterScore(
    const std::vector<Recurrence>& windows, const std::vector<bool>& voting, float bpm, double framesPerSecond)
{
    const double counted = 60.0 * framesPerSecond / countedBeat(bpm);
    const double played = playedBeat(windows, voting, bpm, framesPerSecond);
    const double bar = barRecurrence(windows, voting, bpm, played, framesPerSecond);
    return played > counted ? bar - kBarMargin : bar;
}

// Whether the family's counted beat, as it is played (playedBeat), is half a
// bar of 3/4 whose beats are 3/2 as fast: two such beats (the bar of three)
// recur clearly more than one (its half: only hats on the eighths fall there
// again), and its thirds recur too, at least half as much as its half. In
// 4/4 the thirds of two beats fall between the hits; a half-time beat whose
// bar is two counted beats (drum & bass read at half) recurs at its half,
// not at its thirds; a shuffle's beat, played as the counted beat's double,
// recurs at its half too.
bool halfBarOfTriple(
    const std::vector<Recurrence>& windows, const std::vector<bool>& voting, float bpm, double framesPerSecond)
{
    const double bar = 2.0 * playedBeat(windows, voting, bpm, framesPerSecond);
    const double thirds
        = (recurrenceAt(windows, voting, bar / 3.0) + recurrenceAt(windows, voting, 2.0 * bar / 3.0)) / 2.0;
    const double half = recurrenceAt(windows, voting, bar / 2.0);
    const double whole = recurrenceAt(windows, voting, bar);
    qCDebug(log_vantor_analysis) << "pulse triple thirds" << thirds << "half" << half << "bar" << whole;
    return half > 0.0 && whole > kTripleMargin * half && thirds >= kTripleThirds * half;
}

// The family itself or one a fifth or a fourth away (3/2, 2/3, 4/3, 3/4):
// syncopated kicks, dotted bass lines and triplet figures recur at such
// periods too, but only the right beat has its whole bar recur, clearly
// more than the family's own bar to replace it. The reading 3/2 as fast is
// taken too where the family's beat is half a bar of 3/4 (halfBarOfTriple).
float meterOf(const std::vector<Recurrence>& windows, const std::vector<bool>& voting, float bpm,
    const Range<float>& octave, double framesPerSecond)
{
    float chosen = bpm;
    const double family = meterScore(windows, voting, bpm, framesPerSecond);
    double best = family;
    for (const float ratio : { 1.5f, 2.0f / 3.0f, 4.0f / 3.0f, 0.75f }) {
        const float other = foldIntoRange(bpm * ratio, octave);
        const double score = meterScore(windows, voting, other, framesPerSecond);
        qCDebug(log_vantor_analysis) << "pulse meter" << other << score << "against" << best;
        if (ratio == 1.5f && halfBarOfTriple(windows, voting, bpm, framesPerSecond)) {
            best = std::max(score, family);
            chosen = other;
        } else if (score > best && score > kMeterMargin * family) {
            best = score;
            chosen = other;
        }
    }
    return chosen;
}

// The family is known to a bin: its tempo may lie half a bin from the bin's,
// a share of it that its counted beat and every reading taken from it carry
// too, and over a bar that is a frame or more at the onsets' rate, while a
// recurring hit is sharp. The recurrence of a bar is its peak within that
// share of the lag.
double barPeak(const std::vector<Recurrence>& windows, const std::vector<bool>& voting, double lag, float binBpm)
{
    const double reach = lag * 0.5 * static_cast<double>(kBinBpm) / static_cast<double>(binBpm);
    double peak = recurrenceAt(windows, voting, lag);
    for (double d = 0.5; d <= reach; d += 0.5) {
        peak = std::max(peak, recurrenceAt(windows, voting, lag - d));
        peak = std::max(peak, recurrenceAt(windows, voting, lag + d));
    }
    return peak;
}

// A beat three quarters as long as the counted one, read against it: a
// syncopated figure (kicks three sixteenths apart, 3+3+2) recurs at the
// shorter lags of that beat, so its bar can win on the beats alone; but
// the pattern repeats with the bar of four slower beats, and a bar of three
// of them (four of the faster) recurs less. The slower beat is taken when
// its bar recurs clearly more than the faster beat's bar does, and when it is a
// beat itself, heard in most of the windows that have the faster one:
// onsets that recur at every lag (a tone's ripple) tell no bar.
float barOfSyncopation(const std::vector<Recurrence>& windows, const std::vector<bool>& voting, float bpm,
    const Range<float>& octave, const std::vector<float>& bins, double framesPerSecond, float beatContrast)
{
    const float counted = countedBeat(bpm);
    const float slower = 0.75f * counted;
    if (slower < kSlowestCountedBeat)
        return bpm;
    const double fasterBar = barPeak(windows, voting, kBeatsPerBar * 60.0 * framesPerSecond / counted, bpm);
    const double slowerBar = barPeak(windows, voting, kBeatsPerBar * 60.0 * framesPerSecond / slower, bpm);
    qCDebug(log_vantor_analysis) << "pulse bar" << slower << slowerBar << "against" << counted << fasterBar;
    if (!(slowerBar > fasterBar + kBarMargin))
        return bpm;
    const float folded = foldIntoRange(slower, octave);
    return hearingAmongVoters(windows, voting, folded, bins, framesPerSecond, beatContrast).most() ? folded : bpm;
}

// The reading a fourth above the family (4/3 as fast): a beat divided in
// three, with a figure that recurs every two or four of its triplets, is
// voted for at the family of that figure (the triplets are the sixteenths of
// a reading 3/4 as fast), but the pattern repeats with the bar of four of
// its own beats, three of the voted family's. That bar must recur clearly
// more than the family's bar of four, and most windows with the family's
// beat must hear the faster one as a beat too. 0 where it is not.
float barOfAFourthAbove(const std::vector<Recurrence>& windows, const std::vector<bool>& voting, float bpm,
    const Range<float>& octave, const std::vector<float>& bins, double framesPerSecond, float beatContrast)
{
    const float counted = countedBeat(bpm);
    const float faster = counted * 4.0f / 3.0f;
    const double countedBar = barPeak(windows, voting, kBeatsPerBar * 60.0 * framesPerSecond / counted, bpm);
    const double fasterBar = barPeak(windows, voting, kBeatsPerBar * 60.0 * framesPerSecond / faster, bpm);
    const float folded = foldIntoRange(faster, octave);
    const Hearing hearing = hearingAmongVoters(windows, voting, folded, bins, framesPerSecond, beatContrast);
    qCDebug(log_vantor_analysis) << "pulse bar a fourth above" << faster << fasterBar << "against" << counted
                                 << countedBar << "heard" << hearing.heard << "of" << hearing.voters;
    return fasterBar > countedBar + kBarMargin && hearing.most() ? folded : 0.0f;
}

// The contrast of the track's main beat: the upper quartile of its windows
// with a beat, which the drums of the main part reach throughout.
float mainBeatContrast(std::vector<float> contrasts)
{
    if (contrasts.empty())
        return 0.0f;
    const auto upper = contrasts.begin() + static_cast<std::ptrdiff_t>(contrasts.size() * 3 / 4);
    std::nth_element(contrasts.begin(), upper, contrasts.end());
    return *upper;
}

// The windows of the parts whose beat is far fainter than the track's main
// one: runs of at least `shortest` windows below `held`. Chords keeping time
// in an intro or a breakdown have a beat, but the tempo and its octave are
// judged where the drums play it. A lone window below it is the edge of the
// music (its lead-in, its tail), not a part.
std::vector<bool> faintParts(const std::vector<float>& contrasts, float held, std::size_t shortest)
{
    std::vector<bool> faint(contrasts.size(), false);
    std::size_t run = 0;
    for (std::size_t w = 0; w <= contrasts.size(); ++w) {
        if (w < contrasts.size() && contrasts[w] < held) {
            ++run;
            continue;
        }
        if (run >= shortest)
            std::fill(faint.begin() + static_cast<std::ptrdiff_t>(w - run),
                faint.begin() + static_cast<std::ptrdiff_t>(w), true);
        run = 0;
    }
    return faint;
}

void join(std::vector<PulseSpan>& spans, std::uint64_t begin, std::uint64_t end)
{
    if (!spans.empty() && begin <= spans.back().end)
        spans.back().end = std::max(spans.back().end, end);
    else
        spans.push_back(PulseSpan { begin, end });
}

} // namespace

std::vector<float> standingOut(const std::vector<float>& onsets, std::size_t radius)
{
    std::vector<double> sums(onsets.size() + 1, 0.0);
    for (std::size_t i = 0; i < onsets.size(); ++i)
        sums[i + 1] = sums[i] + static_cast<double>(onsets[i]);
    std::vector<float> out(onsets.size(), 0.0f);
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        const std::size_t lo = i > radius ? i - radius : 0;
        const std::size_t hi = std::min(onsets.size(), i + radius + 1);
        const double mean = (sums[hi] - sums[lo]) / static_cast<double>(hi - lo);
        out[i] = static_cast<float>(std::max(0.0, static_cast<double>(onsets[i]) - mean));
    }
    return out;
}

std::vector<PulseSpan> withEntries(const std::vector<PulseSpan>& spans, double sampleRate)
{
    const auto hop = static_cast<std::uint64_t>(kHopSeconds * (sampleRate > 0.0 ? sampleRate : 0.0));
    std::vector<PulseSpan> entered = spans;
    std::uint64_t floor = 0;
    for (PulseSpan& span : entered) {
        span.begin = span.begin > floor + hop ? span.begin - hop : std::min(floor, span.begin);
        floor = span.end;
    }
    return entered;
}

bool inside(const std::vector<PulseSpan>& spans, std::uint64_t position)
{
    const auto it = std::upper_bound(
        spans.begin(), spans.end(), position, [](std::uint64_t p, const PulseSpan& s) { return p < s.end; });
    return it != spans.end() && it->begin <= position;
}

// How many windows hear a beat of `bpm`.
std::size_t beatWindowsOf(const std::vector<Recurrence>& windows, float bpm, const std::vector<float>& bins,
    double framesPerSecond, float beatContrast)
{
    std::size_t heard = 0;
    for (const Recurrence& r : windows)
        heard += familyContrast(r, bpm, bins, framesPerSecond) >= beatContrast ? 1 : 0;
    return heard;
}

// A reading that hardly a window hears as a beat (a sparse one drop read at
// 4/3, whose dotted figure recurs but whose bar does not) gives way to the
// reading a fifth or a fourth away that most windows hear, where one is
// heard for long enough to be a beat; a track with no beat hears none.
float heardReading(const std::vector<Recurrence>& windows, float bpm, const Range<float>& octave,
    const std::vector<float>& bins, double framesPerSecond, double trackSeconds, float beatContrast)
{
    // As the beat is counted found below: the windows overlap, each stands
    // for its share of the track.
    const auto enough = static_cast<std::size_t>(
        std::ceil(std::min(kShortestBeat, trackSeconds / 2.0) * static_cast<double>(windows.size()) / trackSeconds));
    std::size_t heard = beatWindowsOf(windows, bpm, bins, framesPerSecond, beatContrast);
    if (heard >= enough)
        return bpm;
    float chosen = bpm;
    for (const float ratio : { 0.75f, 4.0f / 3.0f, 2.0f / 3.0f, 1.5f }) {
        const float other = foldIntoRange(bpm * ratio, octave);
        const std::size_t count = beatWindowsOf(windows, other, bins, framesPerSecond, beatContrast);
        if (count >= enough && count > heard) {
            heard = count;
            chosen = other;
        }
    }
    return chosen;
}

// The recurrence of the voting windows at `lag` (frames), its largest
// within kLagReach of it: the family's bin tells the beat to a quarter of a
// BPM, which at four beats moves the lag by more than a frame.
constexpr double kLagReach = 0.015;
double peakAt(const std::vector<Recurrence>& windows, const std::vector<bool>& voting, double lag)
{
    double best = -INFINITY;
    for (int step = -3; step <= 3; ++step)
        best = std::max(best, recurrenceAt(windows, voting, lag * (1.0 + kLagReach * step / 3.0)));
    return best;
}

// Pulse::fasterBeatsAlike of the family of `bpm`, over the windows whose
// contrast reaches `beatContrast`.
float fasterBeatsAlike(const std::vector<Recurrence>& windows, const std::vector<float>& contrasts, float beatContrast,
    float bpm, double fps)
{
    std::vector<bool> voting(windows.size(), false);
    bool any = false;
    for (std::size_t w = 0; w < windows.size() && w < contrasts.size(); ++w) {
        voting[w] = contrasts[w] >= beatContrast;
        any = any || voting[w];
    }
    if (!any || !(bpm > 0.0f))
        return 0.0f;
    float slower = bpm;
    while (slower < TempoOctave::kDanceBand.min)
        slower *= 2.0f;
    while (slower >= TempoOctave::kDanceBand.max)
        slower /= 2.0f;
    const double beat = 60.0 * fps / (2.0 * static_cast<double>(slower));
    const double odd = peakAt(windows, voting, beat) + peakAt(windows, voting, 3.0 * beat);
    const double even = peakAt(windows, voting, 2.0 * beat) + peakAt(windows, voting, 4.0 * beat);
    qCDebug(log_vantor_analysis) << "faster beats alike at" << 2.0f * slower << "one and three" << odd << "two and four"
                                 << even;
    return even > 0.0 ? static_cast<float>(odd / even) : 0.0f;
}

Pulse analyse(const OnsetEnvelope& envelope, const Range<float>& octave)
{
    return analyse(envelope.strength(), envelope.samplesPerFrame(), envelope.framesPerSecond(), octave, kBeatContrast);
}

Pulse analyse(const std::vector<float>& strength, double samplesPerFrame, double fps, const Range<float>& octave,
    float beatContrast)
{
    Pulse pulse;
    if (!(fps > 0.0) || !(samplesPerFrame > 0.0) || !(octave.min > 0.0f) || !(octave.max > octave.min))
        return pulse;
    const std::vector<float> onsets = standingOut(strength, static_cast<std::size_t>(kMeanSeconds * fps));
    const auto window = static_cast<std::size_t>(kWindowSeconds * fps);
    const auto hop = static_cast<std::size_t>(kHopSeconds * fps);
    const auto lags = static_cast<std::size_t>(
                          std::ceil(60.0 * fps / std::min(kSlowestFamilyBpm, kSlowestCountedBeat / kBeatsPerBar)))
        + 2;
    if (window < lags || hop == 0 || onsets.size() < lags * 2)
        return pulse;
    pulse.judged = true;

    std::vector<float> bins;
    for (float bpm = octave.min; bpm < octave.max; bpm += kBinBpm)
        bins.push_back(bpm);

    Autocorrelation autocorrelation(window);
    std::vector<Recurrence> windows;
    std::vector<std::size_t> starts;
    std::vector<double> energies;
    std::vector<float> correlation(lags);
    std::vector<float> centred(window);
    for (std::size_t start = 0;; start += hop) {
        const std::size_t count = std::min(window, onsets.size() - start);
        // Recurrence beyond chance: the window's mean is removed.
        double mean = 0.0;
        for (std::size_t i = 0; i < count; ++i)
            mean += static_cast<double>(onsets[start + i]);
        mean /= static_cast<double>(count);
        for (std::size_t i = 0; i < count; ++i)
            centred[i] = static_cast<float>(static_cast<double>(onsets[start + i]) - mean);
        autocorrelation.compute(centred.data(), count, correlation);
        windows.emplace_back(correlation, count);
        starts.push_back(start);
        energies.push_back(static_cast<double>(correlation[0]) / static_cast<double>(count));
        if (start + window >= onsets.size())
            break;
    }
    silenceQuietWindows(windows, energies, lags);

    // Every window votes first; then the windows with a beat of that family
    // vote again, alone.
    std::vector<bool> voting(windows.size(), true);
    float best = 0.0f;
    for (int round = 0; round < 2; ++round) {
        std::vector<double> scores(bins.size(), 0.0);
        for (std::size_t w = 0; w < windows.size(); ++w)
            if (voting[w])
                for (std::size_t b = 0; b < bins.size(); ++b)
                    scores[b] += familyScore(windows[w], bins[b], fps, kSlowestFamilyBpm, kFastestFamilyBpm);
        const auto top = std::max_element(scores.begin(), scores.end());
        if (top == scores.end() || !(*top > 0.0))
            return pulse;
        best = bins[static_cast<std::size_t>(top - scores.begin())];
        bool any = false;
        for (std::size_t w = 0; w < windows.size(); ++w) {
            voting[w] = familyContrast(windows[w], best, bins, fps) >= beatContrast;
            any = any || voting[w];
        }
        if (!any)
            break;
    }

    pulse.voted = best;
    pulse.framesPerSecond = fps;
    pulse.recurrence.resize(lags);
    for (std::size_t lag = 0; lag < lags; ++lag)
        pulse.recurrence[lag] = static_cast<float>(recurrenceAt(windows, voting, static_cast<double>(lag)));
    best = meterOf(windows, voting, best, octave, fps);
    best = barOfSyncopation(windows, voting, best, octave, bins, fps, beatContrast);
    if (best == pulse.voted)
        pulse.fourthAbove = barOfAFourthAbove(windows, voting, best, octave, bins, fps, beatContrast);
    best = heardReading(windows, best, octave, bins, fps, static_cast<double>(onsets.size()) / fps, beatContrast);

    std::vector<float> contrasts;
    std::vector<float> beatContrasts;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        contrasts.push_back(familyContrast(windows[w], best, bins, fps));
        qCDebug(log_vantor_analysis) << "pulse window" << starts[w] / fps << "s contrast" << contrasts.back();
        if (contrasts.back() >= beatContrast)
            beatContrasts.push_back(contrasts.back());
    }
    const std::vector<bool> faint = faintParts(contrasts, kShareOfMainBeat * mainBeatContrast(std::move(beatContrasts)),
        static_cast<std::size_t>(std::ceil(kShortestBeat / kHopSeconds)));
    double clarity = 0.0;
    int beatWindows = 0;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const float c = contrasts[w];
        if (c < beatContrast)
            continue;
        clarity += c;
        ++beatWindows;
        const auto begin = static_cast<std::uint64_t>(static_cast<double>(starts[w]) * samplesPerFrame);
        const auto end = static_cast<std::uint64_t>(
            static_cast<double>(std::min(starts[w] + window, onsets.size())) * samplesPerFrame);
        join(pulse.beatSpans, begin, end);
        if (!faint[w])
            join(pulse.spans, begin, end);
    }
    // The windows overlap: those with a beat stand for their share of the track.
    const double trackSeconds = static_cast<double>(onsets.size()) / fps;
    const double seconds = trackSeconds * beatWindows / static_cast<double>(windows.size());
    pulse.bpm = best;
    pulse.clarity = beatWindows ? static_cast<float>(clarity / beatWindows) : 0.0f;
    pulse.found = seconds >= std::min(kShortestBeat, trackSeconds / 2.0);
    pulse.fasterBeatsAlike = fasterBeatsAlike(windows, contrasts, beatContrast, best, fps);
    qCDebug(log_vantor_analysis) << "pulse family" << best << "clarity" << pulse.clarity << "beat seconds" << seconds;
    return pulse;
}

double barRecurrence(const Pulse& pulse, float bpm)
{
    if (pulse.recurrence.size() < 2 || !(pulse.framesPerSecond > 0.0) || !(bpm > 0.0f) || !std::isfinite(bpm))
        return 0.0;
    const Recurrence mean(pulse.recurrence);
    const float counted = countedBeat(bpm);
    const double lag = kBeatsPerBar * 60.0 * pulse.framesPerSecond / counted;
    const double reach = lag * 0.5 * static_cast<double>(kBinBpm) / static_cast<double>(counted);
    double peak = mean.at(lag);
    for (double d = 0.5; d <= reach; d += 0.5)
        peak = std::max({ peak, static_cast<double>(mean.at(lag - d)), static_cast<double>(mean.at(lag + d)) });
    return peak;
}

} // namespace PulseAnalysis
