#include "trackdata/analysis/beatdetectionrunner.h"

#include "trackdata/analysis/filefault.h"

#include "trackdata/loudness/trackdatachunk.h"
#include "trackdata/readers/fileformats.h"
#include "trackdata/trackdatalogging.h"

#include "ulvo/formatting.h"
#include "ulvo/key.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cmath>

BeatDetectionRunner::BeatDetectionRunner(
    std::shared_ptr<const ulvoFileFormats> formats, std::shared_ptr<StopAnalysisFlag> stopFlag, QObject* parent)
    : QObject(parent)
    , m_formats(std::move(formats))
    , m_stopFlag(stopFlag ? std::move(stopFlag) : std::make_shared<StopAnalysisFlag>())
{
    AnalysisPreferences::registerMetaType();
    ulvoUtils::intrinsics::denormalization::disable();
}

BeatDetectionRunner::~BeatDetectionRunner() = default;

bool BeatDetectionRunner::onProgress(float step)
{
    if (m_stopFlag->get())
        return false;
    m_stepProgress += step;
    emit detectionProgress(m_blockProgress + m_stepProgress);
    return true;
}

void BeatDetectionRunner::stopBeatDetection()
{
    m_stopRequest = true;
}

std::shared_ptr<ulvoAudioFormatReader> BeatDetectionRunner::createReader(const QString& path) const
{
    std::shared_ptr<ulvoAudioFormatReader> reader;
    // Opening a FIFO would wait for a writer, a device could be read forever.
    const auto isRegularFile = [](const QString& file) { return QFileInfo(file).isFile(); };
    if (m_formats && isRegularFile(path))
        reader = m_formats->createReaderFor(path);
    if (reader && reader->isValid() && reader->numFrames() > 0 && reader->sampleRate() >= kLowestSampleRate
        && reader->sampleRate() <= kHighestSampleRate)
        return reader;
    qCWarning(log_vantor_analysis) << "std::unique_ptr<ulvoAudioFormatReader> BeatDetectionRunner::createReader(const "
                                      "QString &)"
                                   << "Failed to create a reader for file at: " << path;
    return nullptr;
}

void BeatDetectionRunner::fail(const QString& text)
{
    m_errorText = text;
    emit detectionError();
    emit finished();
}

void BeatDetectionRunner::failOnRead(const QString& path)
{
    const ReadFailure& failure = m_reader->readFailure();
    const QString detail = QStringLiteral("%1 of %2 frames read: %3")
                               .arg(m_decoded)
                               .arg(m_frames)
                               .arg(QString::fromStdString(failure.reason));
    qCWarning(log_vantor_analysis).noquote() << "Reading" << path << "stopped part-way:" << detail;
    fail(failure.cause == ReadFailure::Cause::Data ? fileFaultText(FileFault::Undecodable, path, detail)
                                                   : readFailedText(path, detail));
}

void BeatDetectionRunner::emitTrackData(float maxRms, int key)
{
    emit trackDataChunkProcessed(TrackDataChunk(m_sampleRate, m_frames, maxRms, key).serialize());
}

void BeatDetectionRunner::process(const QString& path, const AnalysisPreferences& analysisPreferences, int overviewSize)
{
    QElapsedTimer timer;
    timer.start();
    ulvoUtils::intrinsics::denormalization::disable();
    m_blockProgress = 0.0f;
    m_stepProgress = 0.0f;
    m_errorText.clear();
    emit detectionStarted();
    m_analysis.reset();
    m_reader = createReader(path);
    if (!m_reader) {
        fail(fileFaultText(FileFault::NoReader, path));
        return;
    }
    m_sampleRate = static_cast<double>(m_reader->sampleRate());
    // The length comes from the file's header: it is bounded to what an int
    // holds, and a file that ends early ends the track where it ends.
    m_frames = static_cast<std::uint64_t>(std::min<std::int64_t>(m_reader->numFrames(), INT_MAX));
    m_analysis
        = std::make_unique<Analysis>(m_sampleRate, static_cast<int>(m_frames), analysisPreferences, overviewSize);
    emitTrackData(TrackDataChunk::kMaxRmsDefaultValue, TrackDataChunk::kNoKey);
    if (m_frames < minimumFrames(analysisPreferences)) {
        fail(fileFaultText(FileFault::TooShort, path));
        return;
    }
    const std::uint64_t blocks = ((m_frames - 1) >> 14) + 1;
    m_decoded = 0;
    BlockOutcome outcome = BlockOutcome::Done;
    {
        // The reading ends (and leaves the reader) before a failure is told.
        BlockReadAhead readAhead(*m_reader, m_frames, kNumSamplesPerBlock);
        for (std::uint64_t i = 0; i < blocks && outcome == BlockOutcome::Done; ++i) {
            outcome = processBlock(readAhead, i == blocks - 1);
            if (outcome == BlockOutcome::Stopped || outcome == BlockOutcome::Failed)
                break;
            // The analysis' own steps stay counted, so the progress never falls
            // back and ends at 1 once the tempo estimate reported its share.
            m_blockProgress = blocks > 1 ? static_cast<float>(i) * kBlockProgressShare / static_cast<float>(blocks - 1)
                                         : kBlockProgressShare;
            emit detectionProgress(m_blockProgress + m_stepProgress);
        }
    }
    if (outcome == BlockOutcome::Stopped)
        return;
    if (outcome == BlockOutcome::Failed) {
        failOnRead(path);
        return;
    }
    if (m_decoded < minimumFrames(analysisPreferences)) {
        fail(fileFaultText(FileFault::TooLittleDecoded, path));
        return;
    }
    m_frames = static_cast<std::uint64_t>(m_analysis->length());
    emitTrackData(m_analysis->getMaxRms(), Key::getIndex(m_analysis->getEstimatedKey(), Key::Alphabetical));
    QCoreApplication::processEvents();
    emit detectionFinished(m_analysis->getEstimatedBpm());
    emit finished();
    qCDebug(log_vantor_analysis) << "Analyzed" << path << "in" << timer.elapsed() / 1000.0 << "seconds";
}

std::uint64_t BeatDetectionRunner::minimumFrames(const AnalysisPreferences& preferences) const
{
    // A track shorter than one beat at the fastest tempo asked for holds no
    // tempo: whatever the detector made of it would be invented.
    const std::int32_t fastest
        = preferences.maximumTempo > 0 ? preferences.maximumTempo : AnalysisPreferences().maximumTempo;
    const auto beat = static_cast<std::uint64_t>(std::ceil(m_sampleRate * 60.0 / fastest));
    return std::max<std::uint64_t>(m_analysis->detectionWinLen() + std::uint64_t(1), beat);
}

bool BeatDetectionRunner::stopRequested()
{
    QCoreApplication::processEvents();
    if (!m_stopRequest && !m_stopFlag->get())
        return false;
    m_stopRequest = false;
    emit detectionStopped();
    emit finished();
    return true;
}

BeatDetectionRunner::BlockOutcome BeatDetectionRunner::processBlock(BlockReadAhead& readAhead, bool isLast)
{
    if (stopRequested())
        return BlockOutcome::Stopped;
    const BlockReadAhead::Block* block = readAhead.next();
    if (!block)
        return BlockOutcome::Last;
    const std::size_t size = block->size;
    const std::size_t read = block->read;
    if (read == 0)
        qCWarning(log_vantor_analysis) << "size_t BeatDetectionRunner::readBlock(size_t)"
                                       << "Received no samples at position" << block->position;
    else if (read != size)
        qCDebug(log_vantor_analysis) << "size_t BeatDetectionRunner::readBlock(size_t)"
                                     << "Failed to read file, expected" << size << ", but received:" << read
                                     << ", at position:" << block->position;
    // A read that failed part-way is no end of the track: nothing of it
    // is finished as if it were whole.
    if (read < size && m_reader->readFailure()) {
        m_decoded += read;
        return BlockOutcome::Failed;
    }
    if (read < size)
        isLast = true;
    m_analysis->process(block->samples, block->position, read, isLast, *this);
    m_decoded += read;
    const QByteArray beatData = m_analysis->beatAnalysisDataChunk();
    if (!beatData.isEmpty())
        emit beatDataChunkProcessed(beatData);
    const QByteArray overview = m_analysis->overviewWaveChunk();
    if (!overview.isEmpty())
        emit overviewWaveChunkProcessed(overview);
    const QByteArray highResolution = m_analysis->highResolutionWaveChunk();
    if (!highResolution.isEmpty())
        emit highResolutionWaveChunkProcessed(highResolution);
    if (stopRequested())
        return BlockOutcome::Stopped;
    return isLast ? BlockOutcome::Last : BlockOutcome::Done;
}
