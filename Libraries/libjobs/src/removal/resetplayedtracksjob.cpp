#include "libjobs/removal/resetplayedtracksjob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"

#include "library/libraryaccess/operationlocks.h"

#include "librarian/database.h"
#include "librarian/database/writescope.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/errorcode.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace
{

// The program's own libraries, the filesystem mirror and the iTunes mirror.
constexpr auto kResetDatabaseTypes = static_cast<librarian::EDatabaseType>(
    librarian::NormalDatabase | librarian::FilesystemDatabase | librarian::ITunesDatabase);

// The tracks of every library reset, one collection; `unread` counts the
// libraries whose read failed (left out: never taken for one with none).
std::shared_ptr<librarian::TrackCollection> readTracks(librarian::Librarian& library, std::size_t& unread)
{
    const std::shared_ptr<librarian::TrackCollection> all
        = library.createTrackCollection(librarian::TrackCollectionWholeDatabase, true);
    std::vector<std::string> folders;
    for (const std::shared_ptr<librarian::Device>& device : library.getDevices())
        if (const std::shared_ptr<librarian::TrackCollection> tracks
            = device->getAllTracks(kResetDatabaseTypes, folders))
            all->addTracksFromTrackCollection(*tracks);
    unread = folders.size();
    return all;
}

void warnNotReset(const librarian::Track& track, librarian::EErrorCode code)
{
    qCWarning(log_libjobs).noquote() << "Failed to reset the played state of"
                                     << QString::fromStdString(track.getAbsoluteFilePath()) << "error code" << code;
}

// Played tracks, cleared and written per library in one
// transaction (each track still saved by itself inside it), so that a
// large collection does not wait for the disk once per track. Only the
// played state is written, over the row as stored now: a track may be the
// library's live record, read long before (the window's), and a title or
// rating stored since stays.
class PendingResets
{
public:
    explicit PendingResets(RefusedItems& refused)
        : m_refused(refused)
    {
    }

    void add(std::shared_ptr<librarian::Track> track)
    {
        std::shared_ptr<librarian::Database> database = track->getDatabase().lock();
        if (!database) {
            warnNotReset(*track, librarian::DatabaseGone);
            m_refused.add();
            return;
        }
        m_tracks[std::move(database)].push_back(std::move(track));
    }

    void write()
    {
        for (auto& [database, tracks] : m_tracks)
            write(*database, tracks);
        m_tracks.clear();
    }

private:
    void write(librarian::Database& database, const std::vector<std::shared_ptr<librarian::Track>>& tracks)
    {
        // The window's saves merge under this lock, before the transaction
        // as theirs is taken.
        const std::lock_guard<std::mutex> saves(ulvoLibraryAccess::trackSaveLock());
        librarian::WriteScope scope(database);
        if (const librarian::EErrorCode begun = scope.begun(); begun != librarian::Ok) {
            for (const auto& track : tracks)
                warnNotReset(*track, begun);
            m_refused.add(tracks.size());
            return;
        }
        std::size_t saved = 0;
        for (const auto& track : tracks) {
            // Cleared under the lock too: the record may be the window's,
            // whose saves change it there.
            track->_trackPlayed.setValue(false);
            const librarian::EErrorCode updated = track->saveOnly({ &track->_trackPlayed }, true);
            // A track removed since it was listed has nothing left to reset.
            if (updated == librarian::TrackNotFound)
                continue;
            if (updated != librarian::Ok) {
                warnNotReset(*track, updated);
                m_refused.add();
            } else {
                ++saved;
            }
        }
        if (const librarian::EErrorCode committed = scope.commit(); committed != librarian::Ok) {
            qCWarning(log_libjobs) << "Failed to reset played states, error code" << committed;
            m_refused.add(saved);
        }
    }

    RefusedItems& m_refused;
    std::map<std::shared_ptr<librarian::Database>, std::vector<std::shared_ptr<librarian::Track>>> m_tracks;
};

} // namespace

ResetPlayedTracksJob::ResetPlayedTracksJob(std::shared_ptr<librarian::Librarian> librarian)
    : m_librarian(std::move(librarian))
{
}

void ResetPlayedTracksJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    if (!m_librarian) {
        setStatus(Status_Failed);
        return;
    }
    DrivesInUseInterface* drives = resourceLockInterface();
    if (drives)
        drives->jobUsingAllDrives(self);
    LibraryJobs::reportProgressMessage(*this, self, QStringLiteral("Resetting played state..."));
    LibraryJobs::reportProgress(*this, self, LibraryJobs::kIndeterminateProgress);

    const std::atomic<bool>& abort = shouldAbort(self);
    std::size_t unread = 0;
    const std::shared_ptr<librarian::TrackCollection> collection = readTracks(*m_librarian, unread);
    const std::size_t size = collection ? collection->size() : 0;
    RefusedItems refused(QStringLiteral("Resetting played state"), QStringLiteral("%1 tracks could not be reset"));
    PendingResets pending(refused);
    for (std::size_t i = 0; i < size; ++i) {
        if (i % kProgressStep == 0) {
            pending.write();
            LibraryJobs::reportProgressMessage(*this, self, LibraryJobs::remainingMessage(size - i, "file", "files"));
            LibraryJobs::reportProgress(*this, self, static_cast<float>(i) / static_cast<float>(size));
        }
        if (abort)
            break;
        std::shared_ptr<librarian::Track> track = collection->getTrackAt(i);
        if (!track || !track->_trackPlayed.getValue())
            continue;
        if (track->_isExternalTrack.getValue())
            if (std::shared_ptr<librarian::Track> origin = track->getReferencedTrack(*m_librarian))
                track = std::move(origin);
        pending.add(std::move(track));
    }
    // What was handled before an abort is written too.
    pending.write();

    if (drives)
        drives->jobDoneUsingAllDrives(self);
    if (refused.end(*this, abort) == Status_Success && unread > 0) {
        // The tracks of a library that could not be read stay played.
        setError(QStringLiteral("Resetting played state"),
            unread == 1 ? QStringLiteral("1 library could not be read")
                        : QStringLiteral("%1 libraries could not be read").arg(static_cast<qulonglong>(unread)));
        setStatus(Status_Failed);
    }
}
