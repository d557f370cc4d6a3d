#pragma once
// Loads tracks onto a track deck on a thread of its own ("TrackDeckLoad"), so
// that the interface and the engine never wait for a file. Two jobs, each
// asked for by a record and answered with the same record: reader creation
// (check the path, get the track data, prove a reader opens, give a track
// without a valid grid the default 120 BPM grid) and deck loading (the
// track into the deck's DSP). Requests run one at a time in posting order;
// each gets a serial, and a rejection drops the answers of the requests
// made before it, never those of a later request.

#include "library/track/itrackdata.h"

#include "ulvo/freezedetector.h"
#include "ulvo/refcounted.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ITrackDataFactory;
class ulvoFileFactory;
class TrackDeck;

class TrackDeckControlLoadWorker : public QThread
{
    Q_OBJECT

public:
    enum class PreparationError : std::int32_t {
        SUCCESS = 0,
        FAILED_TO_OPEN_LOCAL_FILE = 1,
        FILE_TOO_BIG = 2,
        FILE_DOES_NOT_EXIST = 3,
        FAILED_TO_CREATE_READER = 4,
        FAILED_TO_LOAD_TO_TRACKDECK = 5,
        FAILED_TO_READ_TRACKDATA = 6,
        READER_CREATION_TIMEOUT = 7,
        NUM_PREPARATION_ERRORS = 8,
    };
    Q_ENUM(PreparationError)

    // Status of a record.
    static constexpr std::int32_t kPending = 0;
    static constexpr std::int32_t kSucceeded = 1;
    static constexpr std::int32_t kFailed = 2;

    // A network file larger than this (decimal 250 MB) is not loaded.
    static constexpr qint64 kMaxFileSizeForNetworkFiles = 250000000;
    // The freeze probe of the thread.
    static constexpr const char* kProbeName = "File load";
    static constexpr int kProbeLimitMs = 60000;
    // The thread's name (at most 15 bytes, as the system keeps it).
    static constexpr const char* kThreadName = "TrackDeckLoad";

    // Written on the worker thread before the answer, read on the idle
    // thread after it: the queued delivery orders the two.
    class PreparationInfo : public ulvo::refcounted
    {
    public:
        std::int32_t status = kPending;
        PreparationError error = PreparationError::SUCCESS;
        ulvo::refptr<ITrackData> trackData;
        // Given by the worker when the request is made (0 before).
        std::uint64_t serial = 0;
        // The requester's own number of the load this record serves; the
        // worker only carries it.
        std::uint64_t request = 0;
    };
    class ReaderPreparationInfo : public PreparationInfo
    {
    public:
        explicit ReaderPreparationInfo(QString p = {})
            : path(std::move(p))
        {
        }
        QString path;
    };
    class TrackDeckLoadInfo : public PreparationInfo
    {
    public:
        ulvo::refptr<TrackDeck> trackDeck;
        // The control's count of deck-load requests when this one was made.
        std::uint64_t sequence = 0;
    };

    // The size of a "net:" file when it opens for reading, none otherwise.
    using NetworkFileSize = std::function<std::optional<qint64>(const QString& path)>;

    explicit TrackDeckControlLoadWorker(const ulvo::refptr<ITrackDataFactory>& factory);
    ~TrackDeckControlLoadWorker() override;

    // Before the thread starts: how "net:" files are measured. By default
    // through the file factory the track data's decoders read with
    // (peerFilesOpenedThrough), so a peer's file is measured and decoded
    // over the same file service.
    void setNetworkFileSize(NetworkFileSize size);
    // Without a file service: refused (nullopt), never opened as a local path.
    static std::optional<qint64> openedNetworkFileSize(const QString& path);
    // A peer's file opened through `files` when it opens network paths (the
    // file service's factory): its length once open, nullopt with a warning
    // when the peer or the file is gone (the service bounds the wait) or
    // when `files` opens no network paths.
    static NetworkFileSize peerFilesOpenedThrough(std::shared_ptr<ulvoFileFactory> files);

    // Idle thread: give the request the next serial, then post it.
    void requestReaderCreation(const ulvo::refptr<ReaderPreparationInfo>& info);
    void requestLoadToTrackDeck(const ulvo::refptr<TrackDeckLoadInfo>& info);
    // Idle thread: what the deck's next load takes (loader threads and
    // stretcher) is prepared on the worker's thread, in turn with the loads
    // (nothing of what it has).
    void requestNextLoadAhead(const ulvo::refptr<TrackDeck>& deck);
    // Idle thread: the answers of every request made so far and not yet
    // answered are dropped. A later request is answered.
    void rejectWork();
    // Any thread: whether the answer of the request with `serial` is
    // dropped; a record never requested (serial 0) is not.
    bool isRejected(std::uint64_t serial) const noexcept
    {
        return serial != 0 && serial <= m_rejectedThrough.load(std::memory_order_acquire);
    }

    // Any thread: whether the path may be loaded. A "net:" path is measured
    // through `networkFileSize`; a local path must be absolute and name an
    // existing regular file (anything else does not exist as a file).
    static PreparationError isLoadingPermitted(const QString& path, const NetworkFileSize& networkFileSize);
    static PreparationError isLoadingPermitted(const QString& path);

    // The plain jobs the slots run (any thread; the record is filled in).
    static void prepareReader(
        ITrackDataFactory* factory, const NetworkFileSize& networkFileSize, ReaderPreparationInfo& info);
    static void loadIntoDeck(TrackDeckLoadInfo& info);

signals:
    void notifyReaderCreation(ulvo::refptr<ReaderPreparationInfo> preparationInfo);
    void notifyLoadTrackToTrackDeck(ulvo::refptr<TrackDeckLoadInfo> preparationInfo);
    void finishedReaderCreation(ulvo::refptr<ReaderPreparationInfo> preparationInfo);
    void finishedLoadTrackToTrackDeck(ulvo::refptr<TrackDeckLoadInfo> preparationInfo);
    // A deck load whose answer was dropped: the deck may hold a track that
    // its control no longer wants.
    void rejectedLoadTrackToTrackDeck(ulvo::refptr<TrackDeckLoadInfo> preparationInfo);

private slots:
    void initProbe();
    void deinitProbe();
    void createReader(ulvo::refptr<ReaderPreparationInfo> info);
    void loadTrackToTrackDeck(ulvo::refptr<TrackDeckLoadInfo> info);

private:
    const ulvo::refptr<ITrackDataFactory> m_factory;
    NetworkFileSize m_networkFileSize;
    // Written on the idle thread only; read there and on the worker's
    // thread (whether a newer request waits).
    std::atomic<std::uint64_t> m_lastSerial { 0 };
    std::atomic<std::uint64_t> m_rejectedThrough { 0 };
    ulvoFreezeDetector::ProbePtr m_probe;
};

Q_DECLARE_METATYPE(ulvo::refptr<TrackDeckControlLoadWorker::ReaderPreparationInfo>)
Q_DECLARE_METATYPE(ulvo::refptr<TrackDeckControlLoadWorker::TrackDeckLoadInfo>)
