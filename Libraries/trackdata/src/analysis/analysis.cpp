#include "trackdata/analysis/analysis.h"

#include "trackdata/trackdatalogging.h"

#include <cmath>

namespace
{

// Lengths beyond 32 bits of samples cannot come from an int; negative ones become 0.
int nonNegative(int length)
{
    return length < 0 ? 0 : length;
}

void zeroNonFinite(float* samples, std::uint64_t count)
{
    for (std::uint64_t i = 0; i < count; ++i)
        if (!std::isfinite(samples[i]))
            samples[i] = 0.0f;
}

// None when the track is at the beat detection's rate already. Where the
// converter cannot be set up, the beat detection runs at the track's rate.
std::unique_ptr<BeatRateConverter> converterToBeatRate(double sampleRate)
{
    const int from = static_cast<int>(std::lround(sampleRate));
    const int to = static_cast<int>(Analysis::kBeatDetectionRate);
    if (from == to || !(sampleRate > 0.0 && sampleRate < 1.0e7))
        return nullptr;
    auto converter = std::make_unique<BeatRateConverter>(from, to);
    if (converter->valid())
        return converter;
    qCWarning(log_vantor_analysis) << "The beat detection runs at" << from << "Hz: no converter to" << to << "Hz";
    return nullptr;
}

} // namespace

Analysis::Analysis(double sampleRate, int length, const AnalysisPreferences& preferences, int overviewPoints)
    : m_beatRate(converterToBeatRate(sampleRate))
    , m_waveformWindows(m_beatRate ? std::make_unique<RmsWindows>(static_cast<float>(sampleRate)) : nullptr)
    , m_beatDetection(std::make_unique<BeatDetection>(static_cast<float>(m_beatRate ? kBeatDetectionRate : sampleRate),
          static_cast<float>(preferences.minimumTempo), static_cast<float>(preferences.maximumTempo)))
    , m_keyDetection(preferences.keyDetection)
    , m_sampleRate(sampleRate)
    , m_length(nonNegative(length))
{
    m_beatGrid = ulvo::refptr<BeatGrid>(new BeatGrid(m_sampleRate, static_cast<double>(m_length),
        BeatGrid::kDefaultDownBeatLocation, BeatGrid::kStandardTempo, true));
    initAnalyzer(overviewPoints);
}

Analysis::~Analysis() = default;

void Analysis::initAnalyzer(int overviewPoints)
{
    m_loudness = ulvo::refptr<LoudnessAnalyzer>(new LoudnessAnalyzer(static_cast<float>(m_sampleRate)));
    m_waveform = ulvo::refptr<WaveformAnalyzer>(new WaveformAnalyzer(m_sampleRate,
        static_cast<unsigned long long>(m_length), kBandCount, kWindowsPerWaveformPoint * detectionWinLen(),
        static_cast<unsigned long>(overviewPoints < 0 ? 0 : overviewPoints)));
    if (m_keyDetection) {
        const int rate = static_cast<int>(std::lround(m_sampleRate));
        if (createKeyDetectionKit(m_keyDetector, rate, 1, 0.0, false) != 0 || !m_keyDetector) {
            m_keyDetector.reset();
            m_keyDetection = false;
        } else {
            m_keyText = std::make_unique<std::array<char, kKeyTextSize>>();
        }
    }
}

void Analysis::process(const boost::shared_array<float>& samples, std::uint64_t position, std::uint64_t count,
    bool last, StatusCallbackInterface& statusCallback)
{
    float* block = samples.get();
    if (!block)
        count = 0;
    zeroNonFinite(block, count);
    m_loudness->process(block, static_cast<unsigned long>(count));
    if (m_beatRate) {
        m_waveformWindows->process(block, count, position, this);
        detectBeats(m_beatRate->convert(block, static_cast<std::size_t>(count)));
        if (last)
            detectBeats(m_beatRate->flush());
    } else {
        m_beatDetection->processRMSOnBufferFromPosition(
            block, static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(position), this);
    }
    if (m_keyDetection && count > 0) {
        const float* channels[1] = { block };
        m_keyDetector->process(channels, static_cast<std::size_t>(count));
    }
    if (!last)
        return;
    const std::uint64_t decoded = position + count;
    if (decoded < static_cast<std::uint64_t>(m_length)) {
        m_length = static_cast<int>(decoded);
        m_waveform->shortenTrack(decoded);
    }
    float bpm = 0.0f;
    float downbeat = 0.0f;
    // Without a beat the grid says none: the standard grid, not valid.
    const bool beat = m_beatDetection->estimateBeatGrid(bpm, downbeat, statusCallback);
    m_estimatedTempo = beat ? bpm : 0.0;
    // The downbeat in the track's samples.
    const double downbeatAt = m_beatRate ? static_cast<double>(downbeat) * m_sampleRate / kBeatDetectionRate
                                         : static_cast<double>(downbeat);
    m_beatGrid = ulvo::refptr<BeatGrid>(new BeatGrid(m_sampleRate, static_cast<double>(m_length),
        beat ? downbeatAt : BeatGrid::kDefaultDownBeatLocation, beat ? m_estimatedTempo : BeatGrid::kStandardTempo,
        beat));
    m_waveform->finalize();
    if (m_keyDetection)
        keyEstimation();
}

void Analysis::detectBeats(const std::vector<float>& samples)
{
    if (samples.empty())
        return;
    m_beatDetection->processRMSOnBufferFromPosition(samples.data(), static_cast<std::uint32_t>(samples.size()),
        static_cast<std::uint32_t>(m_beatPosition), nullptr);
    m_beatPosition += samples.size();
}

void Analysis::keyEstimation()
{
    if (!m_keyDetector || !m_keyText)
        return;
    char* text = m_keyText->data();
    text[0] = '\0';
    if (m_keyDetector->getKey(text, kKeyTextSize) != 0)
        text[0] = '\0';
    text[kKeyTextSize - 1] = '\0';
    m_estimatedKey = formatKey(QByteArray(text));
}

QString Analysis::formatKey(const QByteArray& text)
{
    QString name = QString::fromUtf8(text);
    if (name.isEmpty())
        return name;
    name = name.toUpper();
    name.replace(':', ' ');
    name.remove(' ');
    name.remove(QStringLiteral("MAJ"), Qt::CaseInsensitive);
    name.replace(QStringLiteral("MIN"), QStringLiteral("m"), Qt::CaseInsensitive);
    struct Spelling {
        const char* from;
        const char* to;
    };
    static constexpr Spelling kMinor[]
        = { { "Gbm", "F#m" }, { "Dbm", "C#m" }, { "Abm", "G#m" }, { "Ebm", "D#m" }, { "A#m", "Bbm" } };
    static constexpr Spelling kMajor[]
        = { { "Gb", "F#" }, { "C#", "Db" }, { "G#", "Ab" }, { "D#", "Eb" }, { "A#", "Bb" } };
    const bool minor = name.endsWith('m');
    for (const Spelling& s : minor ? kMinor : kMajor) {
        if (name.compare(QLatin1String(s.from), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(s.to);
    }
    return name;
}

void Analysis::normalizeRms(float* rms)
{
    for (int band = 0; band < kBandCount; ++band)
        rms[band] /= kRmsNormalization;
}

void Analysis::insertRMS(std::int64_t position, float* rms)
{
    normalizeRms(rms);
    m_waveform->insertRMS(static_cast<unsigned long>(position), rms);
}

QByteArray Analysis::beatAnalysisDataChunk() const
{
    return m_beatGrid->serialize();
}

QByteArray Analysis::highResolutionWaveChunk()
{
    return m_waveform->nextHighResDataChunk();
}

QByteArray Analysis::overviewWaveChunk()
{
    return m_waveform->nextOverviewDataChunk();
}
