#include "engine/deck/trackdeckcontrolloadworker.h"

#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckbinding.h"

#include "library/track/itrackdatafactory.h"
#include "network/nfs/ulvonfs.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/readers/audioformatreader.h"
#include "trackdata/readers/fileformats.h"

#include "ulvo/filefactory.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <exception>
#include <utility>

namespace
{
Q_LOGGING_CATEGORY(log_loadworker, "ulvo.vantor.engine.trackdeck")

// The file factory the factory's track data decode through, if any.
std::shared_ptr<ulvoFileFactory> decodersFilesOf(const ulvo::refptr<ITrackDataFactory>& factory)
{
    const std::shared_ptr<ulvoFileFormats> formats = factory ? factory->fileFormats() : nullptr;
    return formats ? formats->fileFactory() : nullptr;
}
} // namespace

TrackDeckControlLoadWorker::TrackDeckControlLoadWorker(const ulvo::refptr<ITrackDataFactory>& factory)
    : QThread(nullptr)
    , m_factory(factory)
    , m_networkFileSize(peerFilesOpenedThrough(decodersFilesOf(factory)))
{
    setObjectName(QString::fromLatin1(kThreadName));
    qRegisterMetaType<ulvo::refptr<ReaderPreparationInfo>>("ulvo::refptr<ReaderPreparationInfo>");
    qRegisterMetaType<ulvo::refptr<TrackDeckLoadInfo>>("ulvo::refptr<TrackDeckLoadInfo>");
    connect(this, &TrackDeckControlLoadWorker::notifyReaderCreation, this, &TrackDeckControlLoadWorker::createReader,
        Qt::QueuedConnection);
    connect(this, &TrackDeckControlLoadWorker::notifyLoadTrackToTrackDeck, this,
        &TrackDeckControlLoadWorker::loadTrackToTrackDeck, Qt::QueuedConnection);
    moveToThread(this);
    connect(this, &QThread::started, this, &TrackDeckControlLoadWorker::initProbe, Qt::DirectConnection);
    connect(this, &QThread::finished, this, &TrackDeckControlLoadWorker::deinitProbe, Qt::DirectConnection);
}

TrackDeckControlLoadWorker::~TrackDeckControlLoadWorker()
{
    quit();
    wait();
}

void TrackDeckControlLoadWorker::setNetworkFileSize(NetworkFileSize size)
{
    m_networkFileSize = size ? std::move(size) : NetworkFileSize(&TrackDeckControlLoadWorker::openedNetworkFileSize);
}

std::optional<qint64> TrackDeckControlLoadWorker::openedNetworkFileSize(const QString& path)
{
    // A "net:" path must never be opened as a path of this computer.
    qCWarning(log_loadworker) << "Files of peers cannot be opened without the file service:" << path;
    return std::nullopt;
}

TrackDeckControlLoadWorker::NetworkFileSize TrackDeckControlLoadWorker::peerFilesOpenedThrough(
    std::shared_ptr<ulvoFileFactory> files)
{
    if (!files)
        return &TrackDeckControlLoadWorker::openedNetworkFileSize;
    return [files = std::move(files)](const QString& path) -> std::optional<qint64> {
        if (!files->opensNetworkPaths())
            return openedNetworkFileSize(path);
        // Opening asks the peer; the file service bounds the wait, and a peer
        // that is not known gives no file at all.
        const ulvo::refptr<ulvoFile> file = files->createFile(path.toStdString(), false);
        if (!file || !file->open(ulvoFile::in | ulvoFile::binary)) {
            qCWarning(log_loadworker) << "The peer's file cannot be opened (the peer or the file is gone):" << path;
            return std::nullopt;
        }
        const qint64 size = file->length();
        file->close();
        if (size < 0) {
            qCWarning(log_loadworker) << "The peer's file has no size:" << path;
            return std::nullopt;
        }
        return size;
    };
}

void TrackDeckControlLoadWorker::requestReaderCreation(const ulvo::refptr<ReaderPreparationInfo>& info)
{
    if (info)
        info->serial = m_lastSerial.fetch_add(1, std::memory_order_acq_rel) + 1;
    emit notifyReaderCreation(info);
}

void TrackDeckControlLoadWorker::requestLoadToTrackDeck(const ulvo::refptr<TrackDeckLoadInfo>& info)
{
    if (info)
        info->serial = m_lastSerial.fetch_add(1, std::memory_order_acq_rel) + 1;
    emit notifyLoadTrackToTrackDeck(info);
}

void TrackDeckControlLoadWorker::requestNextLoadAhead(const ulvo::refptr<TrackDeck>& deck)
{
    if (!deck)
        return;
    QMetaObject::invokeMethod(
        this, [deck] { deck->prepareNextLoad(); }, Qt::QueuedConnection);
}

void TrackDeckControlLoadWorker::rejectWork()
{
    // Only the idle thread writes, and serials only grow: a rejection never
    // takes one back.
    m_rejectedThrough.store(m_lastSerial.load(std::memory_order_relaxed), std::memory_order_release);
}

TrackDeckControlLoadWorker::PreparationError TrackDeckControlLoadWorker::isLoadingPermitted(const QString& path)
{
    return isLoadingPermitted(path, &TrackDeckControlLoadWorker::openedNetworkFileSize);
}

TrackDeckControlLoadWorker::PreparationError TrackDeckControlLoadWorker::isLoadingPermitted(
    const QString& path, const NetworkFileSize& networkFileSize)
{
    if (ulvoNfs::isNetworkPath(path)) {
        const std::optional<qint64> size = networkFileSize ? networkFileSize(path) : std::nullopt;
        if (!size)
            return PreparationError::FAILED_TO_OPEN_LOCAL_FILE;
        if (*size > kMaxFileSizeForNetworkFiles)
            return PreparationError::FILE_TOO_BIG;
        return PreparationError::SUCCESS;
    }
    // Only a regular file named by an absolute path can be loaded: an empty
    // or relative path, a directory, a FIFO, a socket or a device does not
    // exist as one (a FIFO would hold this thread forever).
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isAbsolute() || !info.isFile())
        return PreparationError::FILE_DOES_NOT_EXIST;
    return PreparationError::SUCCESS;
}

void TrackDeckControlLoadWorker::prepareReader(
    ITrackDataFactory* factory, const NetworkFileSize& networkFileSize, ReaderPreparationInfo& info)
{
    const PreparationError permitted = isLoadingPermitted(info.path, networkFileSize);
    if (permitted != PreparationError::SUCCESS) {
        info.error = permitted;
        info.status = kFailed;
        return;
    }
    const auto fail = [&info] {
        info.status = kFailed;
        info.error = PreparationError::FAILED_TO_CREATE_READER;
    };
    try {
        info.trackData = factory ? factory->getTrackData(info.path) : ulvo::refptr<ITrackData>();
        if (!info.trackData) {
            fail();
            return;
        }
        // A reader of our own proves the file decodes; it goes at the end of this scope.
        const std::shared_ptr<ulvoAudioFormatReader> reader = info.trackData->newReader(true);
        if (!reader || reader->numChannels() == 0) {
            fail();
            return;
        }
        info.status = kSucceeded;
        const ulvo::refptr<BeatGrid> grid = info.trackData->beatGrid();
        if (!grid || !grid->isValid()) {
            ulvo::refptr<BeatGrid> standard(
                new BeatGrid(static_cast<double>(reader->sampleRate()), static_cast<double>(reader->numFrames()),
                    BeatGrid::kDefaultDownBeatLocation, BeatGrid::kStandardTempo, true));
            info.trackData->setBeatGrid(std::move(standard), true);
        }
    } catch (const std::exception& e) {
        qCWarning(log_loadworker) << "Reader creation failed for" << info.path << ":" << e.what();
        fail();
    } catch (...) {
        qCWarning(log_loadworker) << "Reader creation failed for" << info.path;
        fail();
    }
}

void TrackDeckControlLoadWorker::loadIntoDeck(TrackDeckLoadInfo& info)
{
    bool loaded = false;
    try {
        loaded = info.trackDeck && info.trackData && loadTrackFile(*info.trackDeck, info.trackData);
    } catch (const std::exception& e) {
        qCWarning(log_loadworker) << "The deck refused" << (info.trackData ? info.trackData->path() : QString()) << ":"
                                  << e.what();
    } catch (...) {
        qCWarning(log_loadworker) << "The deck refused" << (info.trackData ? info.trackData->path() : QString());
    }
    if (loaded) {
        info.status = kSucceeded;
    } else {
        info.status = kFailed;
        info.error = PreparationError::FAILED_TO_LOAD_TO_TRACKDECK;
    }
}

void TrackDeckControlLoadWorker::initProbe()
{
    m_probe = ulvoFreezeDetector::Controller::get()->createTimerProbe(QString::fromLatin1(kProbeName), kProbeLimitMs);
}

void TrackDeckControlLoadWorker::deinitProbe()
{
    m_probe.reset();
}

void TrackDeckControlLoadWorker::createReader(ulvo::refptr<ReaderPreparationInfo> info)
{
    if (!info)
        return;
    prepareReader(m_factory.get(), m_networkFileSize, *info);
    if (!isRejected(info->serial))
        emit finishedReaderCreation(info);
}

void TrackDeckControlLoadWorker::loadTrackToTrackDeck(ulvo::refptr<TrackDeckLoadInfo> info)
{
    if (!info)
        return;
    loadIntoDeck(*info);
    // Read before the answer goes to the main thread.
    const ulvo::refptr<TrackDeck> deck = info->status == kSucceeded ? info->trackDeck : ulvo::refptr<TrackDeck>();
    // A rejected load is told too, also when it failed: its track is still
    // connected to the control and locked against detection.
    if (!isRejected(info->serial))
        emit finishedLoadTrackToTrackDeck(info);
    else
        emit rejectedLoadTrackToTrackDeck(info);
    // Once the load is told, the next load's threads and stretcher are made ahead,
    // unless a newer request waits (it goes first) or the load was dropped.
    const std::uint64_t last = m_lastSerial.load(std::memory_order_acquire);
    if (deck && (info->serial == 0 || info->serial == last) && !isRejected(info->serial))
        deck->prepareNextLoad();
}
