#pragma once
// Converts one drive's library into the drive layout of the older ZVX7000
// controller: its legacy database below "<drive>/KESTROMDJ2/", the packed
// files moved into "ZDJ_MUSIC/<letter>/...", a memo per track, crates,
// playlists and the history; then the drive's own library (its m.db) is
// pointed at the moved files.
//
// Run order: open (or wipe a foreign database), clear the drive's tracks
// from the analysis queue, estimate, keep the history, the tracks, remove
// the legacy tracks nothing claims, repoint the library (or roll back on
// abort), crates, playlists, the history again, save and close.
//
// What the older controller already holds is kept: after an abort no old
// legacy track is removed, the rollback moves every file back before it
// cleans "ZDJ_MUSIC", and only what this run added is deleted. No file is
// replaced: a move goes to a numbered name when its target exists, by a
// rename that refuses to replace. The drive lock (the job controller's and
// the legacy database's own) is held for the whole run and released
// however it ends; an exception of the legacy database ends the run Failed.
//
// Crash-safe as the drive tools are: the legacy database is copied aside
// before the first write and put back by the next run when a run was cut
// short (legacy/drivesnapshot.h); each move is journaled before it is made
// and undone by the next run when the library still names the old place
// (zvxmovejournal.h). A workspace that fails its check is made anew, saying
// so, and one that fails it after the run fails the run with the database
// before it kept. Every file written keeps the drive's rule
// (legacy/drivetargets.h): a target behind a link out of the drive is
// refused with its reason and the track counted as refused. A track whose
// file is missing fails the run (the rest is converted); one whose file an
// earlier run moved without repointing the library is repointed. A legacy
// database that takes no more tracks fails the run too: the tracks that did
// not fit are counted, everything converted (and every record the database
// held) is kept. A drive library that cannot be read whole (its tracks, or
// one of them) fails the run before any legacy track is removed: what the
// run did is undone and the database before it kept.
//
// Everything runs on the job's thread; requestAbort may come from any thread.

#include "jobs/framework/drivelocks.h"
#include "jobs/framework/job.h"
#include "jobs/framework/progress.h"

#include "state/statemap.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QbeDriver;
class StateMap;

namespace Legacy
{
class Container;
class Database;
class DriveSnapshot;
class DriveTargets;
class Track;
} // namespace Legacy

namespace zvxconvert
{
class MoveJournal;
} // namespace zvxconvert

namespace librarian
{
class Database;
class Device;
class Librarian;
class List;
class PerformanceData;
class Track;
class TrackCollection;
} // namespace librarian

class ZvxConverterJob : public QObject, public Job, public ulvoWeaver::ProgressInterface
{
    Q_OBJECT

public:
    ZvxConverterJob(StateMap* stateMap, std::shared_ptr<librarian::Librarian> librarian,
        std::shared_ptr<librarian::Device> device, int keyDisplayMode, std::shared_ptr<QbeDriver> qbeDriver,
        QObject* parent = nullptr);
    ~ZvxConverterJob() override;

    void requestAbort() override;
    // The job's own progress interface ignores what it is told: progress goes
    // to the interface the job controller attaches.
    void setProgress(const ThreadWeaver::JobPointer&, float) override { }
    void setProgressMessage(const ThreadWeaver::JobPointer&, const QString&) override { }

    // The drive's root path (UTF-8); empty without a device.
    std::string getDevicePath() const;

    // What the run did, for the tool and the tests (read after the run).
    int incompatibleTrackCount() const { return m_incompatibleTracks; }
    int unanalyzedTrackCount() const { return m_unanalyzedTracks; }
    int missingTrackCount() const { return m_missingTracks; }
    int refusedTrackCount() const { return m_refusedTracks; }
    // Tracks left out because the legacy database was full (the run fails).
    int notFittedTrackCount() const { return m_notFittedTracks; }
    int repointedTrackCount() const { return m_repointedTracks; }
    int movedFileCount() const { return static_cast<int>(m_moves.size() - m_movesUndone); }
    int convertedTrackCount() const { return m_convertedTracks; }
    int crateCount() const { return m_cratesWritten; }
    int playlistCount() const { return m_playlistsWritten; }
    std::uint64_t totalSteps() const { return m_totalSteps; }

    // Removes the empty folders of a tree, and the tree itself when it held
    // no file.
    static void cleanupDirectory(const QString& folder);

    // Before the run: the legacy database takes at most `limit` tracks, fewer
    // than the controller's own limit (the tool's --track-limit, a drive that
    // is treated as nearly full).
    void setLegacyTrackLimit(int limit) { m_legacyTrackLimit = limit; }

signals:
    void incompatibleTracks(int incompatibleTracks, int unanalyzedTracks, int missingTracks);
    void unloadDecks(QMap<QString, QString> unloadTracks);
    void unloadDecksByDrive(QString drivePath);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;
    // After each track of the track step that got its legacy record; the
    // number of such tracks so far. The tool stops a run in the middle here.
    virtual void onTrackConverted(int converted) { static_cast<void>(converted); }

private:
    struct Move {
        std::shared_ptr<librarian::Track> track;
        QString from;
        QString to;
    };

    void convert();
    // What a run cut short left (the database before it, its moves); false when the run cannot go on.
    bool recoverCutShortRun();
    // After an error of the legacy database: the database before the run goes back.
    void dropUnsavedDatabase();
    bool openDatabase();
    // Removes the database's own folders so that a new one starts empty.
    void removeDatabaseFolders();
    // An earlier run's place of a track whose file is gone (empty when none).
    QString movedEarlier(const librarian::Track& track, const QString& path) const;
    bool repoint(const std::shared_ptr<librarian::Track>& track, const QString& to);
    QString musicFolderFor(const librarian::Track& track, const QString& dir) const;
    // Counts a track refused by the drive's rule, with the first reason.
    void refuse(const std::shared_ptr<librarian::Track>& track, const QString& why);
    bool removeExistingQbe();
    void removeAllTracksFromAnalysisQueue(const librarian::TrackCollection& tracks);
    void estimate(const librarian::TrackCollection& tracks);
    void getHistory();
    // False when a track of the drive's library could not be read: the
    // legacy tracks it would claim are then no longer told apart.
    bool processTracks(const librarian::TrackCollection& tracks);
    void processTrack(const std::shared_ptr<librarian::Track>& track);
    void copyTrackMetaData(const std::shared_ptr<librarian::Track>& track, Legacy::Track& record);
    QString relocate(const std::shared_ptr<librarian::Track>& track, const QString& dir);
    void convertMemo(const std::shared_ptr<librarian::Track>& track,
        const std::shared_ptr<librarian::PerformanceData>& performanceData, std::shared_ptr<Legacy::Track>& record);
    void removeOldQbeTracks();
    void updateDatabase();
    void resetQbeDatabase();
    bool updateSolvaneDatabase();
    void processCrates();
    Legacy::Container* processCrate(const std::shared_ptr<librarian::List>& list, Legacy::Container* parent);
    void processPlaylists();
    void reWriteHistory();
    void saveDatabase();
    unsigned legacyIdOf(const librarian::Track& track, const char* missWarning) const;

    bool aborted();
    bool abortRequested() const;
    void fail(const QString& message);
    void progress(std::uint64_t numerator);
    void message(const QString& text);
    void lockResource(const QString& path);
    void releaseResource(const QString& path);
    bool isRemovableDriveRoot() const;

    ulvo::refptr<Property> m_removeFromAnalysisQueue;
    const int m_keyDisplayMode;
    std::uint64_t m_trackCount = 0;
    std::uint64_t m_reserveSteps = 0;
    std::uint64_t m_playlistCount = 0;
    std::uint64_t m_crateCount = 0;
    std::uint64_t m_totalSteps = 1;
    int m_incompatibleTracks = 0;
    int m_unanalyzedTracks = 0;
    int m_missingTracks = 0;
    int m_refusedTracks = 0;
    int m_notFittedTracks = 0;
    int m_legacyTrackLimit = -1;
    int m_repointedTracks = 0;
    QString m_firstRefusal;
    int m_convertedTracks = 0;
    int m_cratesWritten = 0;
    int m_playlistsWritten = 0;
    const std::shared_ptr<librarian::Librarian> m_librarian;
    const std::shared_ptr<librarian::Device> m_device;
    std::shared_ptr<librarian::Database> m_libraryDatabase;
    std::vector<Move> m_moves;
    std::size_t m_movesUndone = 0;
    std::vector<std::wstring> m_addedTrackPaths;
    QVector<unsigned> m_oldTrackIds;
    std::vector<std::wstring> m_historyTrackPaths;
    QStringList m_destinationPaths;
    QVector<qint64> m_excludedTrackIds;
    QString m_drive;
    QString m_rootPath;
    std::unique_ptr<Legacy::Database> m_legacyDatabase;
    std::unique_ptr<Legacy::DriveTargets> m_targets;
    std::unique_ptr<Legacy::DriveSnapshot> m_snapshot;
    std::unique_ptr<zvxconvert::MoveJournal> m_journal;
    QMap<std::string, unsigned> m_trackIdsByPath;
    DriveLocks m_driveLocks;
    StateMap* const m_stateMap;
    const std::shared_ptr<QbeDriver> m_qbeDriver;
    ThreadWeaver::JobPointer m_self;
    bool m_legacyFull = false;
};
