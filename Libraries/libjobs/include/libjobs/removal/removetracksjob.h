#pragma once
// Removes tracks (by universal id) from the libraries. A removed track's
// references in libraries of another kind are handed over first: the first
// such reference becomes a full track and the later ones point at it. Once
// the library has removed the tracks, the job deletes the files that belong
// to the library alone: the track files the library copied (inside the
// library folder of their drive, with the folders left empty up to that
// folder) and the state files of drum sets (inside the drum decks folder).
// A user's own files are never deleted. After an abort only the tracks
// handled so far are removed. When the library refuses to remove a track or
// to hand its references over, the track and its files stay and the job ends
// Failed with an error that counts the refusals.

#include "jobs/framework/job.h"
#include "libjobs/libraryjobconventions.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace librarian
{
class Database;
class Librarian;
class Track;
} // namespace librarian

class RemoveTracksJob : public Job
{
public:
    RemoveTracksJob(std::vector<long long> universalIds, std::shared_ptr<librarian::Librarian> librarian);

    // The folder drum-set state files are kept in (the "DrumDecksPath"
    // location). Without it no drum-set file is deleted.
    void setDrumDecksPath(const QString& folder) { m_drumDecksPath = folder; }

    // Removes the directory when it lists no entries (hidden and system ones
    // not counted), then its parent the same way, and so on up to, but never
    // including, `boundary`; a directory outside `boundary` is left alone.
    static void removeDirectoryIfEmptyAndRemoveParentsIfEmptyAfterRemoval(
        const QString& directory, const QString& boundary);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    // A file to delete once the library no longer holds its track.
    struct PendingFile {
        long long universalId;
        QString path;
        // The library folder (copied tracks) or the drum decks folder.
        QString boundary;
    };

    // False when the track must stay: the library refused to hand its references over.
    bool collectFilesAndHandOverReferences(librarian::Librarian& librarian, long long universalId);
    enum class Handover {
        None, // no reference of another kind: the origin's files go with it
        Done, // a reference took the origin's place and uses its file
        Refused, // the library refused a step: the origin stays, so nothing is lost
    };
    // The first reference of another kind becomes the new origin, the later
    // ones are pointed at it.
    Handover handOverReferences(
        librarian::Librarian& librarian, const librarian::Track& origin, const QString& removedPath);
    bool wasCopied(const librarian::Track& track, const std::shared_ptr<librarian::Database>& database);
    void deletePendingFiles(librarian::Librarian& librarian) const;
    // Counts the tracks the library still holds after it refused to remove them.
    void countTracksStillHeld(librarian::Librarian& librarian, const std::vector<long long>& universalIds);

    std::vector<long long> m_universalIds;
    std::shared_ptr<librarian::Librarian> m_librarian;
    QString m_drumDecksPath;
    std::vector<PendingFile> m_drumSetFiles;
    std::vector<PendingFile> m_copiedFilePaths;
    // Asked once per run: the libraries that hold references at all, and
    // whether a library holds copied-track rows at all.
    std::vector<std::shared_ptr<librarian::Database>> m_referenceHolders;
    std::map<const librarian::Database*, bool> m_holdsCopies;
    // The handled tracks, held until the library removed them so that its
    // removal finds them without reading them again.
    std::vector<std::shared_ptr<librarian::Track>> m_handledTracks;
    RefusedItems m_refused { QStringLiteral("Removing tracks"),
        QStringLiteral("The library refused %1 changes: the tracks concerned and their files stay") };
};
