#pragma once
// Analyses one track from its audio file on the calling thread: reads it in
// blocks of 16384 mono frames through the reader registry (a thread of the
// run's own reads the next blocks while one is analysed), feeds them to an
// Analysis and reports progress and results as signals. Every run ends with exactly one of detectionFinished,
// detectionStopped or detectionError, followed by finished(). Only regular
// files are opened: a folder, a FIFO or a device fails the run at once; so
// does a track shorter than one beat at the fastest tempo of the range. A
// file that ends early is analysed on what it holds; one whose read fails
// part-way (the reader's readFailure) fails the run, before the last block.

#include "trackdata/analysis/analysis.h"
#include "trackdata/analysis/analysispreferences.h"
#include "trackdata/analysis/blockreadahead.h"
#include "trackdata/analysis/statuscallback.h"
#include "trackdata/loudness/stopanalysisflag.h"
#include "trackdata/readers/audioformatreader.h"

#include "ulvo/refcounted.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <boost/shared_array.hpp>

#include <cstdint>
#include <memory>

class ulvoFileFormats;

class BeatDetectionRunner : public QObject, public virtual ulvo::refcounted, public StatusCallbackInterface
{
    Q_OBJECT

public:
    static constexpr std::size_t kNumSamplesPerBlock = 16384;
    // The share of the progress given to the block loop; the tempo estimate
    // adds the rest.
    static constexpr float kBlockProgressShare = 0.96f;
    // Sample rates the analysis takes.
    static constexpr std::uint32_t kLowestSampleRate = 1000;
    static constexpr std::uint32_t kHighestSampleRate = 768000;

    // Reads the file of each run's path through the registry (it is kept for
    // the readers' clones). The stop flag is shared with whoever may stop the
    // analysis. Switches denormal floats off for the constructing thread.
    BeatDetectionRunner(std::shared_ptr<const ulvoFileFormats> formats, std::shared_ptr<StopAnalysisFlag> stopFlag,
        QObject* parent = nullptr);
    ~BeatDetectionRunner() override;

    // False while the stop flag is set; otherwise adds the step to the
    // progress and reports it.
    bool onProgress(float step) override;

    // The analysis of the last run (none before the first).
    const Analysis* analysis() const { return m_analysis.get(); }
    // Why the last run failed; empty after a run that did not.
    const QString& errorText() const { return m_errorText; }

public slots:
    void process(const QString& path, const AnalysisPreferences& analysisPreferences, int overviewSize);
    // Seen at the next block boundary.
    void stopBeatDetection();

signals:
    void finished();
    void detectionStarted();
    void detectionFinished(double bpm);
    void detectionStopped();
    void detectionProgress(double progress);
    void detectionError();
    void trackDataChunkProcessed(QByteArray trackDataChunk);
    void beatDataChunkProcessed(QByteArray beatDataChunk);
    void overviewWaveChunkProcessed(QByteArray overviewWaveChunk);
    void highResolutionWaveChunkProcessed(QByteArray highResolutionWaveChunk);

private:
    enum class BlockOutcome { Done, Last, Stopped, Failed };

    std::shared_ptr<ulvoAudioFormatReader> createReader(const QString& path) const;
    BlockOutcome processBlock(BlockReadAhead& readAhead, bool isLast);
    bool stopRequested();
    // The fewest frames a track needs to be analysed.
    std::uint64_t minimumFrames(const AnalysisPreferences& preferences) const;
    void emitTrackData(float maxRms, int key);
    void fail(const QString& text);
    // Fails the run with the reader's reason for stopping part-way.
    void failOnRead(const QString& path);

    std::shared_ptr<const ulvoFileFormats> m_formats;
    std::shared_ptr<ulvoAudioFormatReader> m_reader;
    QString m_errorText;
    std::unique_ptr<Analysis> m_analysis;
    bool m_stopRequest = false;
    std::shared_ptr<StopAnalysisFlag> m_stopFlag;
    std::uint64_t m_decoded = 0;
    double m_sampleRate = 0.0;
    std::uint64_t m_frames = 0;
    // Progress of the blocks read, and the steps the analysis reported.
    float m_blockProgress = 0.0f;
    float m_stepProgress = 0.0f;
};
