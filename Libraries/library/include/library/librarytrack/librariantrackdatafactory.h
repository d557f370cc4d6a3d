#pragma once
// The source of every track data of the program: one shared library track
// data per audio file while anybody holds it. A file is found in the library,
// else in the iTunes, Traktor and Rekordbox mirrors, the Serato mirror and the
// filesystem mirror; a mirror's track is moved into the library first. The
// factory owns the analysis manager (the analyser pool) that every track data
// uses.
//
// A file's key is its canonical path (symbolic links and "." resolved; the
// absolute path for a file that does not exist under any spelling), spelled
// as the file system spells it, so every way to one file shares one object. getTrackData() may be called from
// any thread; the library is searched and the track data built outside the
// cache lock, and of two callers racing for one file both get the first one
// cached.

#include "library/librarytrack/librariantrackdata.h"
#include "library/track/itrackdatafactory.h"

#include <QFileInfo>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace librarian
{
class Librarian;
class Track;
enum EDatabaseType : int;
} // namespace librarian

class AnalysisManager;
class LibrarianController;

// Everything a library track data is built from.
struct LibrarianTrackDataConstructionInfo {
    std::shared_ptr<librarian::Track> track;
    std::shared_ptr<librarian::Librarian> librarian;
    QString filePath;
    AnalysisManager* analysisManager = nullptr;
    std::shared_ptr<ulvoFileFormats> fileFormats;
    std::pair<double, double> tempoRange;
    ulvo::weakptr<LibrarianController> librarianController;
    LibrarianTrackDataEnums::HistoryHandling historyHandling = LibrarianTrackDataEnums::NoHistory;
};
Q_DECLARE_METATYPE(LibrarianTrackDataConstructionInfo)
using TrackDataPromisePointer = std::shared_ptr<std::promise<ITrackData*>>;
Q_DECLARE_METATYPE(TrackDataPromisePointer)

// Orders files by their cache key.
struct FileInfoPathLess {
    // The canonical path, or the absolute one when that has fewer than two
    // characters (a file that does not exist).
    static QString key(const QFileInfo& fileInfo);
    bool operator()(const QFileInfo& a, const QFileInfo& b) const { return key(a) < key(b); }
};

class LibrarianTrackDataFactory : public QObject, public ITrackDataFactory
{
    Q_OBJECT

public:
    LibrarianTrackDataFactory(std::shared_ptr<librarian::Librarian> librarian,
        std::shared_ptr<ulvoFileFormats> fileFormats, int numberOfAnalyzers, std::pair<double, double> tempoRange,
        LibrarianTrackDataEnums::HistoryHandling historyHandling, QObject* parent = nullptr);
    // The same over an analysis manager already made (tools and tests choose
    // its analyser program).
    LibrarianTrackDataFactory(std::shared_ptr<librarian::Librarian> librarian,
        std::shared_ptr<ulvoFileFormats> fileFormats, std::shared_ptr<AnalysisManager> analysisManager,
        std::pair<double, double> tempoRange, LibrarianTrackDataEnums::HistoryHandling historyHandling,
        QObject* parent = nullptr);
    ~LibrarianTrackDataFactory() override;

    // The track data of the file; null once the librarian is gone.
    ulvo::refptr<ITrackData> getTrackData(const QString& path) override;
    // Stores every live cached track data on this thread; true when every
    // save succeeded (also for an empty cache).
    bool saveCacheEntries() override;

    // Used for the track data made from now on.
    void setLibrarianController(const ulvo::refptr<LibrarianController>& controller);
    AnalysisManager* analysisManager() const { return _analysisManager.get(); }
    // Entries held, live or not yet swept.
    std::size_t cacheSize() const;

    // The live and still valid track data cached for the file; a no longer
    // valid one leaves the cache. The caller holds the cache lock.
    ulvo::refptr<ITrackData> findTrackDataInCache(const QFileInfo& fileInfo);
    void removeInvalidCacheEntries();
    ulvo::refptr<ITrackData> createTrackData(const LibrarianTrackDataConstructionInfo& info);

signals:
    void createTrackDataDeferred(LibrarianTrackDataConstructionInfo info, TrackDataPromisePointer promise);

private slots:
    // Builds a track data on the factory's thread and hands it over (with no
    // reference taken) through the promise.
    void onCreateTrackDataDeferred(LibrarianTrackDataConstructionInfo info, TrackDataPromisePointer promise);

private:
    // The file's track record (a copy), moved into the library when it lives
    // in a mirror only; null when no library knows the file.
    std::shared_ptr<librarian::Track> findTrack(librarian::Librarian& librarian, const std::string& path) const;
    std::shared_ptr<librarian::Track> moveMirrorTrack(librarian::Librarian& librarian,
        std::shared_ptr<librarian::Track> track, librarian::EDatabaseType mirror) const;

    // A call sweeps the cache once this many calls passed, or one per
    // kSweepShare entries held when that is more.
    static constexpr std::size_t kSweepEveryCalls = 1;
    static constexpr std::size_t kSweepShare = 64;

    std::shared_ptr<AnalysisManager> _analysisManager;
    std::atomic<std::size_t> _callsSinceSweep { 0 };
    std::map<QString, ulvo::weakptr<ITrackData>> _trackDataCache;
    const std::pair<double, double> _tempoRange;
    const std::weak_ptr<librarian::Librarian> _librarian;
    ulvo::weakptr<LibrarianController> _librarianController;
    mutable std::mutex _controllerMutex;
    mutable std::shared_mutex _cacheMutex;
    const LibrarianTrackDataEnums::HistoryHandling _historyHandling;
};
