#include "libjobs/removal/removetracksjob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"
#include "libjobs/removal/deletionboundary.h"

#include "library/libraryaccess/operationlocks.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace
{

constexpr int kDrumSetTrackType = 2;

// Boundaries resolved once per folder.
class Boundaries
{
public:
    const DeletionBoundary& of(const QString& folder)
    {
        auto found = m_boundaries.find(folder);
        if (found == m_boundaries.end())
            found = m_boundaries.emplace(folder, DeletionBoundary(folder)).first;
        return found->second;
    }

private:
    std::map<QString, DeletionBoundary> m_boundaries;
};

} // namespace

RemoveTracksJob::RemoveTracksJob(std::vector<long long> universalIds, std::shared_ptr<librarian::Librarian> librarian)
    : m_universalIds(std::move(universalIds))
    , m_librarian(std::move(librarian))
{
}

void RemoveTracksJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    if (!m_librarian) {
        setStatus(Status_Failed);
        return;
    }
    librarian::Librarian& library = *m_librarian;
    m_refused.nameLibrariesInUse(m_librarian);
    m_referenceHolders = library.getDatabasesHoldingReferences();
    const std::atomic<bool>& abort = shouldAbort(self);
    const std::size_t count = m_universalIds.size();
    std::size_t handled = 0;
    // Tracks not handled keep their references' origin: they stay, as does a
    // track whose references the library refused to take over.
    std::vector<long long> removable;
    for (; handled < count; ++handled) {
        if (abort)
            break;
        if (collectFilesAndHandOverReferences(library, m_universalIds[handled]))
            removable.push_back(m_universalIds[handled]);
        else
            m_refused.add();
        LibraryJobs::reportProgress(*this, self, static_cast<float>(handled + 1) / static_cast<float>(count));
        LibraryJobs::reportProgressMessage(*this, self, LibraryJobs::remainingMessage(count - handled));
    }

    if (!removable.empty() && !library.removeTracks(removable)) {
        qCWarning(log_libjobs) << "Failed to delete tracks";
        countTracksStillHeld(library, removable);
    }
    m_handledTracks.clear();
    deletePendingFiles(library);
    LibraryJobs::reportProgress(*this, self, 1.0f);
    m_refused.end(*this, handled < count);
}

void RemoveTracksJob::countTracksStillHeld(librarian::Librarian& library, const std::vector<long long>& universalIds)
{
    std::size_t held = 0;
    for (const long long universalId : universalIds)
        if (library.getTrackByUniversalId(universalId))
            ++held;
    // A refusal the library does not show in its rows still failed the removal.
    m_refused.add(std::max<std::size_t>(held, 1));
}

bool RemoveTracksJob::collectFilesAndHandOverReferences(librarian::Librarian& library, long long universalId)
{
    const std::shared_ptr<librarian::Track> track = library.getTrackByUniversalId(universalId);
    if (!track)
        return true;
    m_handledTracks.push_back(track);
    const QString path = QString::fromStdString(track->getAbsoluteFilePath());
    if (track->getTrackType() == kDrumSetTrackType)
        m_drumSetFiles.push_back({ universalId, path, m_drumDecksPath });

    std::shared_ptr<librarian::Track> origin = track;
    if (track->_isExternalTrack.getValue()) {
        origin = track->getReferencedTrack(library);
        if (!origin) {
            qCWarning(log_libjobs).noquote() << "Failed to get track origin" << path;
            return true;
        }
    }
    const std::shared_ptr<librarian::Database> database = origin->getDatabase().lock();
    if (!database)
        return true;
    const bool copied = wasCopied(*origin, database);
    const Handover handover = handOverReferences(library, *origin, path);
    // A track that took the origin's place still uses the copied file.
    if (handover == Handover::None && copied)
        m_copiedFilePaths.push_back({ origin->getUniversalId(), QString::fromStdString(origin->getAbsoluteFilePath()),
            QString::fromStdString(database->getPathToDatabase()) });
    return handover != Handover::Refused;
}

bool RemoveTracksJob::wasCopied(const librarian::Track& track, const std::shared_ptr<librarian::Database>& database)
{
    auto holds = m_holdsCopies.find(database.get());
    if (holds == m_holdsCopies.end())
        holds = m_holdsCopies.emplace(database.get(), database->hasCopiedTracks()).first;
    bool copied = false;
    return holds->second && track.wasTrackFileCopied(copied) == librarian::Ok && copied;
}

RemoveTracksJob::Handover RemoveTracksJob::handOverReferences(
    librarian::Librarian& library, const librarian::Track& origin, const QString& removedPath)
{
    if (m_referenceHolders.empty())
        return Handover::None;
    std::vector<long long> references;
    if (library.findAllTracksReferencingTrackAndReturnListOfUniversalIds(origin, references, m_referenceHolders)
        != librarian::Ok)
        return Handover::None;
    const std::shared_ptr<librarian::Database> originDatabase = origin.getDatabase().lock();
    if (!originDatabase)
        return Handover::None;

    std::shared_ptr<librarian::Track> newOrigin;
    std::size_t next = 0;
    while (next < references.size() && !newOrigin) {
        std::shared_ptr<librarian::Track> reference = library.getTrackByUniversalId(references[next++]);
        if (!reference)
            continue;
        const std::shared_ptr<librarian::Database> database = reference->getDatabase().lock();
        if (!database) {
            qCWarning(log_libjobs).noquote() << "Track has no database" << removedPath;
            continue;
        }
        if (!database->isOfDatabaseType(originDatabase->getDatabaseType()))
            newOrigin = std::move(reference);
    }
    if (!newOrigin)
        return Handover::None;

    // The references may be the window's, read some time ago: only where
    // their origin is gets stored, so that what another save stored since
    // (a title, a rating) stays.
    const std::lock_guard<std::mutex> saves(ulvoLibraryAccess::trackSaveLock());
    newOrigin->_isExternalTrack.setValue(false);
    newOrigin->_uuidOfExternalDatabase.setNull();
    newOrigin->_idTrackInExternalDatabase.setNull();
    if (const librarian::EErrorCode saved
        = newOrigin->saveOnly({ &newOrigin->_isExternalTrack, &newOrigin->_uuidOfExternalDatabase,
                                  &newOrigin->_idTrackInExternalDatabase },
            true);
        saved != librarian::Ok) {
        qCWarning(log_libjobs).noquote() << "Failed to make a reference a full track" << removedPath << "error code"
                                         << saved;
        return Handover::Refused;
    }
    const std::shared_ptr<librarian::Database> newDatabase = newOrigin->getDatabase().lock();
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
        = newDatabase ? newDatabase->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return Handover::Done;
    const std::string uuid = connection->getUuid();
    Handover handover = Handover::Done;
    for (; next < references.size(); ++next) {
        const std::shared_ptr<librarian::Track> reference = library.getTrackByUniversalId(references[next]);
        if (!reference)
            continue;
        reference->_uuidOfExternalDatabase.setValue(uuid);
        reference->_idTrackInExternalDatabase.setValue(newOrigin->_id.getValue());
        if (const librarian::EErrorCode saved = reference->saveOnly(
                { &reference->_uuidOfExternalDatabase, &reference->_idTrackInExternalDatabase }, true);
            saved != librarian::Ok) {
            qCWarning(log_libjobs).noquote()
                << "Failed to point a reference at its new origin" << removedPath << "error code" << saved;
            handover = Handover::Refused;
        }
    }
    return handover;
}

void RemoveTracksJob::deletePendingFiles(librarian::Librarian& library) const
{
    Boundaries boundaries;
    // Only files whose track the library no longer holds are deleted.
    const auto stillHeld = [&library](const PendingFile& file) {
        if (!library.getTrackByUniversalId(file.universalId))
            return false;
        qCWarning(log_libjobs).noquote() << "Keeping the file of a track still in the library:" << file.path;
        return true;
    };

    for (const PendingFile& file : m_drumSetFiles) {
        if (!QFileInfo::exists(file.path) || stillHeld(file))
            continue;
        const DeletionBoundary& boundary = boundaries.of(file.boundary);
        const QString contained = boundary.containedPath(file.path);
        if (!boundary.isValid())
            qCWarning(log_libjobs).noquote() << "No drum decks folder, keeping drum set file:" << file.path;
        else if (contained.isEmpty())
            qCWarning(log_libjobs).noquote()
                << "Not deleting a drum set file outside the drum decks folder:" << file.path;
        else if (!QFile::remove(contained))
            qCWarning(log_libjobs).noquote() << "Failed to delete file:" << file.path;
    }

    for (const PendingFile& file : m_copiedFilePaths) {
        if (stillHeld(file))
            continue;
        if (!QFileInfo::exists(file.path)) {
            qCWarning(log_libjobs).noquote() << "Unable to remove file " + file.path + " - File doesn't exist.";
            continue;
        }
        const DeletionBoundary& boundary = boundaries.of(file.boundary);
        const QString contained = boundary.containedPath(file.path);
        if (contained.isEmpty()) {
            qCWarning(log_libjobs).noquote() << "Not deleting a copied file outside its library folder:" << file.path;
            continue;
        }
        if (!QFile::remove(contained)) {
            qCWarning(log_libjobs).noquote() << "Failed to remove file " + file.path;
            continue;
        }
        removeDirectoryIfEmptyAndRemoveParentsIfEmptyAfterRemoval(
            QFileInfo(contained).absolutePath(), boundary.folder());
    }
}

void RemoveTracksJob::removeDirectoryIfEmptyAndRemoveParentsIfEmptyAfterRemoval(
    const QString& directory, const QString& boundary)
{
    const DeletionBoundary limit(boundary);
    QString current = limit.containedPath(directory);
    while (!current.isEmpty() && QFileInfo(current).isDir()) {
        const QDir folder(current);
        if (!folder.entryList(QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Unsorted).isEmpty())
            return;
        // Fails when hidden or system entries remain; the parent then still
        // lists this folder and the walk ends there.
        QDir().rmdir(current);
        current = limit.containedPath(QFileInfo(current).absolutePath());
    }
}
