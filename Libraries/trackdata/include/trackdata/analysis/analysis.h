#pragma once
// Every analysis of one track over one stream of mono samples: the beat
// detection, the loudness, the two waveforms and the musical key. The
// results come out as the beat grid blob, waveform chunks, the tempo, the
// maximum RMS and the key name; they depend only on the samples and the
// preferences. The beat detection runs at 44.1 kHz whatever the track's
// rate, so that copies of one recording at other rates agree; the waveforms,
// the loudness, the key and the grid stay at the track's own rate.

#include "trackdata/analysis/analysispreferences.h"
#include "trackdata/analysis/beatdetection.h"
#include "trackdata/analysis/beatrateconverter.h"
#include "trackdata/analysis/keydetection.h"
#include "trackdata/analysis/rmsdetection.h"
#include "trackdata/analysis/rmswindows.h"
#include "trackdata/analysis/statuscallback.h"
#include "trackdata/analysis/waveformanalyzer.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/loudness/loudnessanalyzer.h"

#include "ulvo/refcounted.h"

#include <QByteArray>
#include <QString>

#include <boost/shared_array.hpp>

#include <array>
#include <cstdint>
#include <memory>

class Analysis : public ulvo::refcounted, public RmsInterface
{
public:
    static constexpr int kBandCount = RmsDetection::kBandCount;
    // RMS windows per high-resolution waveform point.
    static constexpr int kWindowsPerWaveformPoint = 6;
    // Window values reach the waveform divided by this.
    static constexpr float kRmsNormalization = 6.0f;
    static constexpr std::size_t kKeyTextSize = 2048;
    // The rate the beat detection runs at.
    static constexpr double kBeatDetectionRate = 44100.0;

    Analysis(double sampleRate, int length, const AnalysisPreferences& preferences, int overviewPoints);
    ~Analysis() override;

    // One block of mono samples; `position` is the number of samples given
    // before. Samples that are not finite numbers are set to 0 first. The
    // last block ends the analysis; when the samples end before the length
    // given at construction (a short read), the track ends there.
    void process(const boost::shared_array<float>& samples, std::uint64_t position, std::uint64_t count, bool last,
        StatusCallbackInterface& statusCallback);

    void keyEstimation();
    static QString formatKey(const QByteArray& text);
    void insertRMS(std::int64_t position, float* rms) override;
    static void normalizeRms(float* rms);

    QByteArray beatAnalysisDataChunk() const;
    QByteArray highResolutionWaveChunk();
    QByteArray overviewWaveChunk();

    // The RMS window in the track's samples.
    std::uint32_t detectionWinLen() const
    {
        return m_waveformWindows ? m_waveformWindows->windowSize() : m_beatDetection->getWindowSize();
    }
    float getEstimatedBpm() const { return static_cast<float>(m_estimatedTempo); }
    float getMaxRms() const { return m_loudness->maxRms(); }
    QString getEstimatedKey() const { return m_estimatedKey; }
    bool keyDetectionOn() const { return m_keyDetection; }
    // The length of the track in samples: as given, or as decoded after a short read.
    int length() const { return m_length; }
    const BeatDetection& beatDetection() const { return *m_beatDetection; }
    ulvo::refptr<BeatGrid> beatGrid() const { return m_beatGrid; }

private:
    void initAnalyzer(int overviewPoints);
    // Feeds the beat detection at its own rate.
    void detectBeats(const std::vector<float>& samples);

    // Only for a track at another rate than the beat detection's: the
    // samples brought to that rate, and the track's own windows that the
    // waveform is made of.
    std::unique_ptr<BeatRateConverter> m_beatRate;
    std::unique_ptr<RmsWindows> m_waveformWindows;
    std::uint64_t m_beatPosition = 0;
    std::unique_ptr<BeatDetection> m_beatDetection;
    ulvo::refptr<BeatGrid> m_beatGrid;
    ulvo::refptr<LoudnessAnalyzer> m_loudness;
    ulvo::refptr<WaveformAnalyzer> m_waveform;
    std::unique_ptr<KeyDetectionKit> m_keyDetector;
    std::unique_ptr<std::array<char, kKeyTextSize>> m_keyText;
    QString m_estimatedKey;
    bool m_keyDetection;
    double m_sampleRate;
    int m_length;
    double m_estimatedTempo = BeatGrid::kStandardTempo;
};
