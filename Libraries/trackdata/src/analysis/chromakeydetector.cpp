#include "trackdata/analysis/chromakeydetector.h"

#include "trackdata/analysis/fftwplanner.h"
#include "trackdata/trackdatalogging.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

KeyDetectionKit::~KeyDetectionKit() = default;

int createKeyDetectionKit(std::unique_ptr<KeyDetectionKit>& instance, int sampleRate, int channels, double, bool)
{
    instance.reset();
    if (channels != 1 || sampleRate < ChromaKeyDetector::kLowestRate || sampleRate > ChromaKeyDetector::kHighestRate)
        return 1;
    instance = std::make_unique<ChromaKeyDetector>(sampleRate);
    return 0;
}

namespace
{

constexpr double kTargetRate = 5512.5;
constexpr double kResolutionHz = 2.7;
constexpr double kLowestHz = 82.0; // E2
constexpr double kHighestHz = 2000.0;
constexpr const char* kRoots[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

// Temperley's key profiles from the Kostka-Payne corpus, tonic first: the
// share of segments in which each scale degree sounds. Tones outside the
// scale weigh far less than in the probe-tone ratings of Krumhansl and
// Kessler, whose flat profiles let a minor cadence (with the major dominant
// and its leading tone) correlate almost as well with the parallel major.
constexpr double kMajorProfile[12]
    = { 0.748, 0.060, 0.488, 0.082, 0.670, 0.460, 0.096, 0.715, 0.104, 0.366, 0.057, 0.400 };
constexpr double kMinorProfile[12]
    = { 0.712, 0.084, 0.474, 0.618, 0.049, 0.460, 0.105, 0.747, 0.404, 0.067, 0.133, 0.330 };
// The corpus is of classical music, whose minor keys raise the seventh
// degree towards the tonic (the leading tone of the major dominant). Popular
// and dance music in minor mostly keep it natural: the subtonic chord (bVII)
// is one of its commonest, and against the profile above its tones read as
// the relative major's dominant. A minor key is matched against both forms,
// the natural one giving the subtonic the leading tone's share, and takes the
// better.
constexpr double kNaturalMinorProfile[12]
    = { 0.712, 0.084, 0.474, 0.618, 0.049, 0.460, 0.105, 0.747, 0.404, 0.067, 0.330, 0.133 };

// Four bins side by side.
using Lane = float __attribute__((vector_size(16)));
constexpr std::size_t kLaneWidth = 4;

// Puts the smaller of two values first, without a branch: the same choice
// as std::min and std::max, for one value or a lane of them.
template <typename T> inline void order(T& a, T& b)
{
    const T low = b < a ? b : a;
    b = a < b ? b : a;
    a = low;
}

// The median of nine values by a fixed net of exchanges (Paeth's), far
// cheaper than a general selection for the many it is asked for.
template <typename T> T medianOfNine(T (&p)[9])
{
    order(p[1], p[2]), order(p[4], p[5]), order(p[7], p[8]);
    order(p[0], p[1]), order(p[3], p[4]), order(p[6], p[7]);
    order(p[1], p[2]), order(p[4], p[5]), order(p[7], p[8]);
    order(p[0], p[3]), order(p[5], p[8]), order(p[4], p[7]);
    order(p[3], p[6]), order(p[1], p[4]), order(p[2], p[5]);
    order(p[4], p[7]), order(p[4], p[2]), order(p[6], p[4]);
    order(p[4], p[2]);
    return p[4];
}

// The exchanges of Batcher's odd-even merge sort of 32 values that touch
// only the first 17: with the other 15 the largest values, none of theirs
// ever moves anything, so these sort 17.
struct Exchange {
    std::uint8_t low;
    std::uint8_t high;
};

template <std::size_t Values> constexpr std::size_t batcherExchanges(Exchange* out)
{
    constexpr std::size_t kWidth = 32;
    static_assert(Values <= kWidth, "a net of 32 holds the values");
    std::size_t count = 0;
    for (std::size_t p = 1; p < kWidth; p *= 2)
        for (std::size_t k = p; k >= 1; k /= 2)
            for (std::size_t j = k % p; j + k < kWidth; j += 2 * k)
                for (std::size_t i = 0; i < k && i + j + k < kWidth; ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < Values) {
                        if (out)
                            out[count]
                                = Exchange { static_cast<std::uint8_t>(i + j), static_cast<std::uint8_t>(i + j + k) };
                        ++count;
                    }
    return count;
}

template <std::size_t Values> struct SortingNet {
    static constexpr std::size_t kSize = batcherExchanges<Values>(nullptr);
    std::array<Exchange, kSize> exchanges {};
    constexpr SortingNet() { batcherExchanges<Values>(exchanges.data()); }
};

// The median of a lane of kFloorBins values each: the value the selection
// of std::nth_element gives where none is a NaN (whose order no net keeps).
template <std::size_t Values> void sortLanes(Lane (&v)[Values])
{
    static constexpr SortingNet<Values> kNet;
    for (const Exchange& e : kNet.exchanges)
        order(v[e.low], v[e.high]);
}

// The triad on C: root, third (minor or major) and fifth.
std::array<double, 12> triad(bool minor)
{
    std::array<double, 12> notes {};
    for (const int step : { 0, minor ? 3 : 4, 7 })
        notes[static_cast<std::size_t>(step)] = 1.0;
    return notes;
}

double spread(const std::array<double, 12>& chroma)
{
    double mean = 0.0;
    for (double c : chroma)
        mean += c;
    mean /= 12.0;
    if (!(mean > 0.0) || !std::isfinite(mean))
        return 0.0;
    double variance = 0.0;
    for (double c : chroma)
        variance += (c - mean) * (c - mean);
    return std::sqrt(variance / 12.0) / mean;
}

double correlation(const std::array<double, 12>& chroma, const double* profile, int root)
{
    double meanC = 0.0;
    double meanP = 0.0;
    for (int i = 0; i < 12; ++i) {
        meanC += chroma[i];
        meanP += profile[i];
    }
    meanC /= 12.0;
    meanP /= 12.0;
    double cross = 0.0;
    double varC = 0.0;
    double varP = 0.0;
    for (int i = 0; i < 12; ++i) {
        const double c = chroma[(i + root) % 12] - meanC;
        const double p = profile[i] - meanP;
        cross += c * p;
        varC += c * c;
        varP += p * p;
    }
    // A flat side (no variance) has no shape to correlate: 0, not 0/0.
    return varC > 0.0 && varP > 0.0 ? cross / std::sqrt(varC * varP) : 0.0;
}

// The key with the same scale: the relative minor of a major key (a minor
// third below), the relative major of a minor one.
int relativeKey(int key)
{
    return key >= 12 ? (key + 3) % 12 : (key + 9) % 12 + 12;
}

} // namespace

double ChromaKeyDetector::endAgreement(const std::array<double, 12>& opening, const std::array<double, 12>& closing)
{
    // Not above zero, or a flat chroma on either side: no likeness.
    const double likeness = correlation(closing, opening.data(), 0);
    return likeness > 0.0 ? std::min(likeness, 1.0) : 0.0;
}

ChromaKeyDetector::ChromaKeyDetector(int sampleRate)
    : m_factor(std::max(1, static_cast<int>(std::lround(sampleRate / kTargetRate))))
{
    // Triangular taps (two cascaded moving averages): zeros at every multiple
    // of the decimated rate, where the aliases would land on low notes.
    for (int i = 1; i <= m_factor; ++i)
        m_taps.push_back(static_cast<float>(i));
    for (int i = m_factor - 1; i >= 1; --i)
        m_taps.push_back(static_cast<float>(i));
    const float norm = static_cast<float>(m_factor) * static_cast<float>(m_factor);
    for (float& tap : m_taps)
        tap /= norm;

    const double rate = static_cast<double>(sampleRate) / m_factor;
    m_frameSize = 256;
    while (static_cast<double>(m_frameSize) < rate / kResolutionHz)
        m_frameSize *= 2;
    m_hop = m_frameSize / 2;
    m_hopSeconds = static_cast<double>(m_hop) / rate;
    m_frame.reserve(m_frameSize);
    m_window.resize(m_frameSize);
    for (std::size_t i = 0; i < m_frameSize; ++i)
        m_window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / m_frameSize));

    const std::size_t bins = m_frameSize / 2 + 1;
    m_pitchClass.assign(bins, -1);
    m_binWeight.assign(bins, 0.0f);
    const double highest = std::min(kHighestHz, 0.45 * rate);
    for (std::size_t k = 1; k < bins; ++k) {
        const double hz = static_cast<double>(k) * rate / static_cast<double>(m_frameSize);
        if (hz < kLowestHz || hz > highest)
            continue;
        const double midi = 12.0 * std::log2(hz / 440.0) + 69.0;
        const double nearest = std::round(midi);
        const double c = std::cos(M_PI * (midi - nearest));
        m_pitchClass[k] = static_cast<std::int8_t>(static_cast<int>(nearest) % 12);
        m_binWeight[k] = static_cast<float>(c * c);
        m_noiseResponse[static_cast<std::size_t>(m_pitchClass[k])] += c * c;
        m_firstBin = std::min(m_firstBin, k);
        m_endBin = std::max(m_endBin, k + 1);
    }
    if (m_endBin < m_firstBin)
        m_firstBin = m_endBin;
    // The floor of the lowest and the highest notes is taken from the bins
    // beside them too, not from their own peaks repeated.
    m_firstBin -= std::min(m_firstBin, kFloorBins / 2);
    m_endBin = std::min(bins, m_endBin + kFloorBins / 2);
    for (std::vector<float>& magnitudes : m_recent)
        magnitudes.assign(m_endBin - m_firstBin, 0.0f);

    const std::lock_guard<std::mutex> lock(fftwPlannerMutex());
    m_fftIn = fftwf_alloc_real(m_frameSize);
    auto* out = fftwf_alloc_complex(bins);
    m_fftOut = out;
    m_plan = fftwf_plan_dft_r2c_1d(static_cast<int>(m_frameSize), m_fftIn, out, FFTW_ESTIMATE);
}

ChromaKeyDetector::~ChromaKeyDetector()
{
    const std::lock_guard<std::mutex> lock(fftwPlannerMutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(m_plan));
    fftwf_free(m_fftIn);
    fftwf_free(m_fftOut);
}

void ChromaKeyDetector::process(const float* const* channels, std::size_t frames)
{
    if (channels && channels[0] && frames > 0)
        decimate(channels[0], frames);
}

void ChromaKeyDetector::decimate(const float* samples, std::size_t frames)
{
    m_history.insert(m_history.end(), samples, samples + frames);
    const std::size_t taps = m_taps.size();
    const std::size_t factor = static_cast<std::size_t>(m_factor);
    std::size_t start = 0;
    while (start + taps <= m_history.size()) {
        const float* x = m_history.data() + start;
        float y = 0.0f;
        for (std::size_t j = 0; j < taps; ++j)
            y += m_taps[j] * x[j];
        m_frame.push_back(std::isfinite(y) ? y : 0.0f);
        if (m_frame.size() == m_frameSize)
            analyseFrame();
        start += factor;
    }
    m_history.erase(m_history.begin(), m_history.begin() + static_cast<std::ptrdiff_t>(start));
}

void ChromaKeyDetector::analyseFrame()
{
    for (std::size_t i = 0; i < m_frameSize; ++i)
        m_fftIn[i] = m_frame[i] * m_window[i];
    fftwf_execute(static_cast<fftwf_plan>(m_plan));
    const auto* spectrum = static_cast<const fftwf_complex*>(m_fftOut);
    std::vector<float>& magnitudes = m_recent[m_heard % kHarmonicFrames];
    for (std::size_t k = m_firstBin; k < m_endBin; ++k)
        magnitudes[k - m_firstBin] = std::sqrt(spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]);
    ++m_heard;
    while (m_frames.size() + kHarmonicFrames / 2 < m_heard)
        keepHarmonicPart(m_frames.size());
    // Keep the second half: frames overlap by half.
    std::copy(m_frame.begin() + static_cast<std::ptrdiff_t>(m_hop), m_frame.end(), m_frame.begin());
    m_frame.resize(m_frameSize - m_hop);
}

void ChromaKeyDetector::keepHarmonicPart(std::size_t index)
{
    // The frames around `index`, those before the first and after the last
    // heard standing in for the missing ones.
    static_assert(kHarmonicFrames == 9, "the median across time is taken by a net for nine");
    constexpr std::size_t half = kHarmonicFrames / 2;
    std::array<const float*, kHarmonicFrames> around {};
    for (std::size_t j = 0; j < kHarmonicFrames; ++j) {
        const std::size_t wanted = index + j >= half ? index + j - half : 0;
        around[j] = m_recent[std::min(wanted, m_heard - 1) % kHarmonicFrames].data();
    }
    const std::vector<float>& here = m_recent[index % kHarmonicFrames];
    const std::size_t bins = here.size();
    // The median across time of every bin, a lane of bins at a time.
    m_lasting.resize(bins);
    std::size_t lane = 0;
    for (; lane + kLaneWidth <= bins; lane += kLaneWidth) {
        Lane acrossTime[kHarmonicFrames];
        for (std::size_t j = 0; j < kHarmonicFrames; ++j)
            std::memcpy(&acrossTime[j], around[j] + lane, sizeof(Lane));
        const Lane median = medianOfNine(acrossTime);
        std::memcpy(m_lasting.data() + lane, &median, sizeof(Lane));
    }
    for (; lane < bins; ++lane) {
        float acrossTime[kHarmonicFrames];
        for (std::size_t j = 0; j < kHarmonicFrames; ++j)
            acrossTime[j] = around[j][lane];
        m_lasting[lane] = medianOfNine(acrossTime);
    }
    // The floor changes slowly across the spectrum: it is taken every few
    // bins (the median of the bins around) and held between; a lane of
    // floors at a time, sorted by a net.
    constexpr std::size_t reach = kFloorBins / 2;
    const std::size_t floors = (bins + kFloorStride - 1) / kFloorStride;
    m_floors.resize(floors);
    const auto aroundBin
        = [&](std::size_t b, std::size_t j) { return here[std::min(bins - 1, b + j >= reach ? b + j - reach : 0)]; };
    for (std::size_t first = 0; first < floors; first += kLaneWidth) {
        Lane acrossFrequency[kFloorBins];
        bool unordered = false;
        for (std::size_t j = 0; j < kFloorBins; ++j) {
            for (std::size_t l = 0; l < kLaneWidth; ++l) {
                const float value = aroundBin(std::min(first + l, floors - 1) * kFloorStride, j);
                acrossFrequency[j][l] = value;
                unordered = unordered || std::isnan(value);
            }
        }
        sortLanes(acrossFrequency);
        for (std::size_t l = 0; l < kLaneWidth && first + l < floors; ++l)
            m_floors[first + l] = acrossFrequency[reach][l];
        if (!unordered)
            continue;
        for (std::size_t l = 0; l < kLaneWidth && first + l < floors; ++l) {
            std::array<float, kFloorBins> values {};
            for (std::size_t j = 0; j < kFloorBins; ++j)
                values[j] = aroundBin((first + l) * kFloorStride, j);
            std::nth_element(values.begin(), values.begin() + reach, values.end());
            m_floors[first + l] = values[reach];
        }
    }
    float frame[12] = {};
    float tone[12] = {};
    for (std::size_t b = 0; b < bins; ++b) {
        const float floor = m_floors[b / kFloorStride];
        const std::int8_t pitchClass = m_pitchClass[m_firstBin + b];
        if (pitchClass < 0)
            continue;
        const float lasting = m_lasting[b];
        // Soft mask: the share of the bin that lasts (a tone) rather than
        // spreads across the spectrum (a hit, hiss, noise).
        const float lastingPower = lasting * lasting;
        const float total = lastingPower + floor * floor;
        const float harmonic = total > 0.0f ? here[b] * lastingPower / total : 0.0f;
        frame[pitchClass] += m_binWeight[m_firstBin + b] * harmonic;
        // The tone's own share: the lasting power above the floor.
        const float floorPower = floor * floor;
        if (lastingPower > floorPower)
            tone[pitchClass] += m_binWeight[m_firstBin + b] * here[b] * (lastingPower - floorPower) / lastingPower;
    }
    std::array<float, 12> kept {};
    for (int pc = 0; pc < 12; ++pc) {
        m_chroma[pc] += frame[pc];
        m_toneChroma[pc] += tone[pc];
        kept[pc] = frame[pc];
    }
    m_frames.push_back(kept);
}

void ChromaKeyDetector::finish()
{
    while (m_frames.size() < m_heard)
        keepHarmonicPart(m_frames.size());
}

std::array<double, 12> ChromaKeyDetector::relativeToNoise(const std::array<double, 12>& chroma) const
{
    std::array<double, 12> result {};
    for (std::size_t pc = 0; pc < result.size(); ++pc)
        result[pc] = m_noiseResponse[pc] > 0.0 ? chroma[pc] / m_noiseResponse[pc] : 0.0;
    return result;
}

std::array<double, 12> ChromaKeyDetector::tonalChroma() const
{
    return relativeToNoise(m_chroma);
}

double ChromaKeyDetector::tonalContrast() const
{
    return spread(tonalChroma());
}

std::array<double, 12> ChromaKeyDetector::toneChroma() const
{
    return relativeToNoise(m_toneChroma);
}

double ChromaKeyDetector::toneContrast() const
{
    return spread(toneChroma());
}

double ChromaKeyDetector::toneFit() const
{
    const std::array<double, 12> chroma = toneChroma();
    double best = -1.0;
    for (int root = 0; root < 12; ++root)
        best = std::max({ best, correlation(chroma, kMajorProfile, root), correlation(chroma, kMinorProfile, root),
            correlation(chroma, kNaturalMinorProfile, root) });
    return best;
}

bool ChromaKeyDetector::tonal() const
{
    return tonalContrast() >= kLeastTonalContrast
        || (toneContrast() >= kLeastToneContrast && toneFit() >= kLeastToneFit);
}

std::array<double, 12> ChromaKeyDetector::endChroma(bool opening) const
{
    std::vector<double> levels;
    levels.reserve(m_frames.size());
    for (const std::array<float, 12>& frame : m_frames) {
        double level = 0.0;
        for (float c : frame)
            level += static_cast<double>(c);
        levels.push_back(level);
    }
    std::vector<double> positive;
    for (double level : levels)
        if (level > 0.0)
            positive.push_back(level);
    std::array<double, 12> sum {};
    if (positive.empty() || !(m_hopSeconds > 0.0))
        return sum;
    const auto middle = positive.begin() + static_cast<std::ptrdiff_t>(positive.size() / 2);
    std::nth_element(positive.begin(), middle, positive.end());
    const double sounding = kSoundingLevel * *middle;
    const auto wanted = static_cast<std::size_t>(std::max(1.0, std::round(kEndSeconds / m_hopSeconds)));
    std::size_t taken = 0;
    const std::size_t n = m_frames.size();
    for (std::size_t i = 0; i < n && taken < wanted; ++i) {
        const std::size_t f = opening ? i : n - 1 - i;
        if (!(levels[f] > sounding))
            continue;
        for (std::size_t pc = 0; pc < sum.size(); ++pc)
            sum[pc] += static_cast<double>(m_frames[f][pc]);
        ++taken;
    }
    return relativeToNoise(sum);
}

int ChromaKeyDetector::bestKey() const
{
    if (!tonal())
        return -1;
    const std::array<double, 12> chroma = tonalChroma();
    // An end that holds no chord (drums alone, noise) tells nothing.
    const auto chordOf = [](const std::array<double, 12>& end) {
        return spread(end) >= kLeastTonalContrast ? std::optional<std::array<double, 12>>(end) : std::nullopt;
    };
    const std::optional<std::array<double, 12>> opening = chordOf(openingChroma());
    const std::optional<std::array<double, 12>> closing = chordOf(closingChroma());
    const std::array<double, 12> majorTonic = triad(false);
    const std::array<double, 12> minorTonic = triad(true);
    const auto tonicMatch = [&](const std::optional<std::array<double, 12>>& end, int key) {
        const bool minor = key >= 12;
        return end ? correlation(*end, (minor ? minorTonic : majorTonic).data(), key % 12) : 0.0;
    };
    std::array<double, 24> profileFit {};
    for (int key = 0; key < 24; ++key) {
        const int root = key % 12;
        profileFit[static_cast<std::size_t>(key)] = key >= 12
            ? std::max(correlation(chroma, kMinorProfile, root), correlation(chroma, kNaturalMinorProfile, root))
            : correlation(chroma, kMajorProfile, root);
    }
    const auto profileMatch = [&](int key) { return profileFit[static_cast<std::size_t>(key)]; };
    // How far the whole track fits the scale of the key an end's chord would
    // be the tonic of: the end that sounds like the piece's tonal centre fits
    // best. A minor key shares its scale with its relative major, and the
    // profile tells scales, not which of the two is the tonic: the better of
    // the two fits.
    const auto scaleFit = [&](const std::optional<std::array<double, 12>>& end) {
        int named = 0;
        for (int key = 1; key < 24; ++key)
            if (tonicMatch(end, key) > tonicMatch(end, named))
                named = key;
        return std::max(profileMatch(named), profileMatch(relativeKey(named)));
    };
    // Music mostly opens on its tonic or returns to it at the end, and often
    // does both: ends on the same chord confirm each other. When they differ
    // (a half cadence, a loop stopped on the subdominant, a loop opened off
    // the tonic), the end whose scale the whole track fits better keeps its
    // weight and the other weighs by how far it sounds like it. Ends that fit
    // alike (one chord at both ends, or a minor tonic and its relative
    // major) are trusted alike: both weigh by their likeness.
    double openingWeight = kOpeningWeight;
    double closingWeight = kClosingWeight;
    if (opening && closing) {
        const double agreement = endAgreement(*opening, *closing);
        const double openingFit = scaleFit(opening);
        const double closingFit = scaleFit(closing);
        if (!(openingFit > closingFit))
            openingWeight *= agreement;
        if (!(closingFit > openingFit))
            closingWeight *= agreement;
    }
    // The ends tell which key of a scale is home, not which scale the music
    // is in: they choose among the scales the whole track fits (nearly) best,
    // each with both of its keys. A key whose scale the track fits clearly
    // worse is not chosen for its ends: a piece that opens on its
    // subdominant and closes on its dominant is still in the scale of its
    // tonic, whose scale lacks neither chord's tones.
    const double bestFit = *std::max_element(profileFit.begin(), profileFit.end());
    std::array<bool, 24> candidate {};
    for (int key = 0; key < 24; ++key) {
        if (profileMatch(key) >= bestFit - kScaleFitMargin) {
            candidate[static_cast<std::size_t>(key)] = true;
            candidate[static_cast<std::size_t>(relativeKey(key))] = true;
        }
    }
    int best = -1;
    double bestScore = -INFINITY;
    for (int key = 0; key < 24; ++key) {
        if (!candidate[static_cast<std::size_t>(key)])
            continue;
        const double score
            = profileMatch(key) + closingWeight * tonicMatch(closing, key) + openingWeight * tonicMatch(opening, key);
        if (score > bestScore) {
            bestScore = score;
            best = key;
        }
    }
    return best;
}

int ChromaKeyDetector::getKey(char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return 1;
    finish();
    const int key = bestKey();
    qCDebug(log_vantor_analysis) << "key" << key << "tonal contrast" << tonalContrast() << "tones" << toneContrast()
                                 << "fitting" << toneFit();
    if (key < 0) {
        buffer[0] = '\0';
        return 0;
    }
    std::snprintf(buffer, size, "%s:%s", kRoots[key % 12], key < 12 ? "MAJ" : "MIN");
    return 0;
}
