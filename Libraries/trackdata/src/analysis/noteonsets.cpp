#include "trackdata/analysis/noteonsets.h"

#include "trackdata/analysis/fftwplanner.h"
#include "trackdata/analysis/resolutionfloor.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace
{

// The bands: a semitone each from A1 up to the top of most instruments'
// partials that carry a note's attack. Below a few hundred hertz the bins
// are wider than a semitone and neighbouring bands merge.
constexpr double kLowestBandHz = 55.0;
constexpr double kHighestBandHz = 8000.0;
// The centre of the lowest of the onset envelope's nine octave bands.
constexpr double kLowestOctaveHz = 32.5;
constexpr int kOctaveBands = 9;
// Below this a band is silent, whatever the track's peak.
constexpr float kLeastBandLevel = 1.0e-9f;
// A frame whose bins hold less than this many times the power of a 16-bit
// file's own noise holds no more than that noise: it rises by nothing, as
// the silence of a loud copy does.
constexpr double kOnlyNoise = 2.0;
// A band rises from no lower than this many times the spread of what that
// noise leaves there: the residue, rarely more than three spreads above its
// mean, then rises by at most a factor of two, where a struck note rises by
// four (kLeastNoteRise).
constexpr float kNoiseSpreads = 3.0f;
// How alike the noise's residues of neighbouring bins are: the window's
// overlap correlates them (measured over white noise).
constexpr double kNeighbourLikeness = 0.37;

using Lane = float __attribute__((vector_size(16)));
using LaneBits = std::int32_t __attribute__((vector_size(16)));

// Each sample times its window value, or 0 where the sample is not a finite
// number: four at a time (a lane whose magnitude's bits lie above those of
// the largest float is no finite number), the rest one by one.
void windowed(const float* frame, const float* window, float* out, std::size_t size)
{
    constexpr std::int32_t kMagnitude = 0x7fffffff;
    constexpr std::int32_t kLargest = 0x7f7fffff;
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        Lane x;
        Lane w;
        std::memcpy(&x, frame + i, sizeof x);
        std::memcpy(&w, window + i, sizeof w);
        LaneBits bits;
        std::memcpy(&bits, &x, sizeof bits);
        const LaneBits finite = (bits & kMagnitude) <= kLargest;
        const Lane product = x * w;
        LaneBits kept;
        std::memcpy(&kept, &product, sizeof kept);
        kept &= finite;
        std::memcpy(out + i, &kept, sizeof kept);
    }
    for (; i < size; ++i)
        out[i] = std::isfinite(frame[i]) ? frame[i] * window[i] : 0.0f;
}

} // namespace

NoteOnsets::NoteOnsets(float sampleRate)
    : m_sampleRate(sampleRate > 0.0f && std::isfinite(sampleRate) ? sampleRate : 44100.0)
{
    // About 46 ms a frame at any rate: a semitone apart from 500 Hz up.
    while (static_cast<double>(m_frameSize) < 0.045 * m_sampleRate && m_frameSize < (std::size_t(1) << 16))
        m_frameSize *= 2;
    while (static_cast<double>(m_frameSize) > 0.09 * m_sampleRate && m_frameSize > 256)
        m_frameSize /= 2;
    m_hop = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(m_sampleRate / kFramesPerSecond)));
    m_window.resize(m_frameSize);
    double windowEnergy = 0.0;
    for (std::size_t i = 0; i < m_frameSize; ++i) {
        m_window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / (m_frameSize - 1)));
        windowEnergy += static_cast<double>(m_window[i]) * static_cast<double>(m_window[i]);
    }
    // White noise's power in a bin is its power a sample times the window's energy.
    m_binFloor = static_cast<float>(ResolutionFloor::removedPower(windowEnergy, 1.0));
    m_binNoise = ResolutionFloor::noisePower(windowEnergy, 1.0);
    // What that noise leaves of a bin holding it alone, its power spread
    // exponentially about its mean: above the power taken out, the
    // magnitude's mean and standard deviation.
    const double taken = ResolutionFloor::kTimes;
    const double leftMean = std::sqrt(m_binNoise) * std::exp(-taken) * 0.5 * std::sqrt(M_PI);
    const double leftSpread = std::sqrt(m_binNoise * std::exp(-taken) - leftMean * leftMean);

    // The centre bin of every semitone, each once.
    const double binHz = m_sampleRate / static_cast<double>(m_frameSize);
    const double highest = std::min(kHighestBandHz, 0.45 * m_sampleRate);
    std::vector<std::size_t> centres;
    for (double hz = kLowestBandHz; hz < highest; hz *= std::pow(2.0, 1.0 / 12.0)) {
        const auto bin = static_cast<std::size_t>(std::lround(hz / binHz));
        if (centres.empty() || bin > centres.back())
            centres.push_back(bin);
    }
    for (std::size_t i = 1; i + 1 < centres.size(); ++i) {
        Band band;
        band.firstBin = centres[i - 1];
        const double rise = static_cast<double>(centres[i] - centres[i - 1]);
        const double fall = static_cast<double>(centres[i + 1] - centres[i]);
        for (std::size_t k = centres[i - 1]; k <= centres[i + 1]; ++k)
            band.weights.push_back(
                static_cast<float>(k <= centres[i] ? static_cast<double>(k - centres[i - 1]) / rise
                                                   : static_cast<double>(centres[i + 1] - k) / fall));
        double weights = 0.0;
        double squares = 0.0;
        for (std::size_t j = 0; j < band.weights.size(); ++j) {
            const double w = band.weights[j];
            const double next = j + 1 < band.weights.size() ? band.weights[j + 1] : 0.0;
            weights += w;
            squares += w * w + 2.0 * kNeighbourLikeness * w * next;
        }
        band.noise = static_cast<float>(weights * leftMean);
        band.noiseLevel = static_cast<float>(weights * std::sqrt(m_binNoise) * 0.5 * std::sqrt(M_PI));
        band.least = kNoiseSpreads * static_cast<float>(std::sqrt(squares) * leftSpread);
        m_bands.push_back(std::move(band));
        const double octave = std::round(std::log2(static_cast<double>(centres[i]) * binHz / kLowestOctaveHz));
        m_octaveOf.push_back(static_cast<std::uint8_t>(std::clamp(octave, 0.0, kOctaveBands - 1.0)));
    }
    m_magnitudes.resize(m_bands.empty() ? 0 : m_bands.back().firstBin + m_bands.back().weights.size());
    m_recent.assign(kRiseFrames, std::vector<float>());
    m_levels.resize(m_bands.size());
    m_recentAttack.assign(kRiseFrames, std::vector<float>());
    m_attackLevels.resize(m_bands.size());
    // The first frame is centred on the track's first sample.
    m_pending.assign(m_frameSize / 2, 0.0f);

    const std::lock_guard<std::mutex> lock(fftwPlannerMutex());
    m_fftIn = fftwf_alloc_real(m_frameSize);
    auto* out = fftwf_alloc_complex(m_frameSize / 2 + 1);
    m_fftOut = out;
    m_plan = fftwf_plan_dft_r2c_1d(static_cast<int>(m_frameSize), m_fftIn, out, FFTW_ESTIMATE);
}

NoteOnsets::~NoteOnsets()
{
    const std::lock_guard<std::mutex> lock(fftwPlannerMutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(m_plan));
    fftwf_free(m_fftIn);
    fftwf_free(m_fftOut);
}

void NoteOnsets::process(const float* samples, std::uint64_t count)
{
    if (!samples || count == 0 || m_bands.empty())
        return;
    m_pending.insert(m_pending.end(), samples, samples + count);
    while (m_next + m_frameSize <= m_pending.size()) {
        analyseFrame(m_pending.data() + m_next);
        m_next += m_hop;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_next));
    m_next = 0;
}

void NoteOnsets::analyseFrame(const float* frame)
{
    windowed(frame, m_window.data(), m_fftIn, m_frameSize);
    fftwf_execute(static_cast<fftwf_plan>(m_plan));
    const auto* spectrum = static_cast<const fftwf_complex*>(m_fftOut);
    const std::size_t firstBin = m_bands.front().firstBin;
    double power = 0.0;
    for (std::size_t k = 0; k < m_magnitudes.size(); ++k) {
        const float p = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
        power += k >= firstBin ? static_cast<double>(p) : 0.0;
        m_magnitudes[k] = std::sqrt(std::max(0.0f, p - m_binFloor));
    }
    const bool onlyNoise = power < kOnlyNoise * m_binNoise * static_cast<double>(m_magnitudes.size() - firstBin);
    float loudest = 0.0f;
    for (std::size_t b = 0; b < m_bands.size(); ++b) {
        const Band& band = m_bands[b];
        const float* magnitude = m_magnitudes.data() + band.firstBin;
        float sum = 0.0f;
        for (std::size_t j = 0; j < band.weights.size(); ++j)
            sum += band.weights[j] * magnitude[j];
        sum = std::max(0.0f, sum - band.noise);
        m_levels[b] = sum;
        loudest = std::max(loudest, sum);
    }
    m_peak = std::max(m_peak, loudest);
    const float floor = std::max(m_peak * kFloorBelowPeak, kLeastBandLevel);
    for (std::size_t b = 0; b < m_levels.size(); ++b) {
        const Band& band = m_bands[b];
        m_attackLevels[b] = std::log(m_levels[b] + std::max({ floor, band.least, band.noiseLevel }));
        m_levels[b] = std::log(m_levels[b] + std::max(floor, band.least));
    }

    const std::vector<float>& earlier = m_recent.front();
    const std::vector<float>& earlierAttack = m_recentAttack.front();
    float rise = 0.0f;
    float steepest = 0.0f;
    std::array<float, kOctaveBands> byOctave {};
    if (!earlier.empty() && !onlyNoise) {
        const std::size_t last = m_levels.size() - 1;
        for (std::size_t b = 0; b <= last; ++b) {
            const float before = std::max({ earlier[b > 0 ? b - 1 : 0], earlier[b], earlier[std::min(last, b + 1)] });
            const float up = std::max(0.0f, m_levels[b] - before);
            rise += up;
            const float attackBefore = std::max(
                { earlierAttack[b > 0 ? b - 1 : 0], earlierAttack[b], earlierAttack[std::min(last, b + 1)] });
            steepest = std::max(steepest, m_attackLevels[b] - attackBefore);
            byOctave[m_octaveOf[b]] += up;
        }
    }
    m_strength.push_back(rise);
    m_steepest.push_back(steepest);
    m_risingBand.push_back(
        static_cast<std::uint8_t>(std::max_element(byOctave.begin(), byOctave.end()) - byOctave.begin()));
    std::rotate(m_recent.begin(), m_recent.begin() + 1, m_recent.end());
    m_recent.back() = m_levels;
    std::rotate(m_recentAttack.begin(), m_recentAttack.begin() + 1, m_recentAttack.end());
    m_recentAttack.back() = m_attackLevels;
}

RmsEventCollection NoteOnsets::hits(float strikeOverMean) const
{
    RmsEventCollection hits;
    const std::size_t frames = m_strength.size();
    std::vector<double> sums(frames + 1, 0.0);
    for (std::size_t i = 0; i < frames; ++i)
        sums[i + 1] = sums[i] + static_cast<double>(m_strength[i]);
    std::array<std::uint64_t, kOctaveBands> previous {};
    for (std::size_t i = 0; i < frames; ++i) {
        const float rise = m_strength[i];
        if (!(rise > 0.0f))
            continue;
        const std::size_t from = i > kStrikeReach ? i - kStrikeReach : 0;
        const std::size_t to = std::min(frames, i + kStrikeReach + 1);
        bool largest = true;
        for (std::size_t j = from; j < to && largest; ++j)
            largest = j == i || (j < i ? m_strength[j] < rise : m_strength[j] <= rise);
        if (!largest)
            continue;
        const std::size_t lo = i > kMeanReach ? i - kMeanReach : 0;
        const std::size_t hi = std::min(frames, i + kMeanReach + 1);
        const double mean = (sums[hi] - sums[lo]) / static_cast<double>(hi - lo);
        if (!(static_cast<double>(rise) > static_cast<double>(strikeOverMean) * mean))
            continue;
        if (!(std::max(m_steepest[i], i + 1 < frames ? m_steepest[i + 1] : 0.0f) >= kLeastNoteRise))
            continue;
        const auto location = static_cast<std::uint64_t>(static_cast<double>(i) * samplesPerFrame());
        const std::uint8_t band = m_risingBand[i];
        const auto distance
            = static_cast<std::uint32_t>(std::min<std::uint64_t>(location - previous[band], UINT32_MAX));
        const float bpm = previous[band] > 0 && distance > 0
            ? static_cast<float>(60.0 * m_sampleRate / static_cast<double>(distance))
            : 0.0f;
        hits.insert(RmsEvent { location, band, rise, bpm, distance });
        previous[band] = location;
    }
    return hits;
}
