#pragma once
// Brings dropped or chosen files and folders into the library: finds the
// track that already describes each file (or creates a record read from its
// tags, or from a deck-set state file), writes new records in batches and
// places the tracks at the end of a collection, into a list at a position,
// into a device's prepare list or into a crate given by its path.
//
// Design notes:
// - Paths are kept as the file system spells them. A file is looked up under
//   the path it was reached by, then under its canonical path (links
//   resolved); a new record is stored under the canonical path, so a file is
//   one track whichever way it is reached, and a track keeps the path it was
//   first added under. The file-system mirror is asked first, then every
//   library.
// - Within each folder files come in natural name order ("02" before "10"),
//   folders in the order given; tracks are placed in that order.
// - A batch is written when 50 tracks already known to a library or 1 000
//   new records are pending, when more than a second has passed since the
//   last write, and after the last file.
// - The files are looked up a few hundred at a time ahead of their turn (one
//   statement per library for the lot), and the tags of those no library
//   knows are read meanwhile on up to four threads of the job's own; the
//   job's thread alone writes, in file order, so what is stored does not
//   depend on which thread read a file. A file that shares its path (in any
//   spelling) with an earlier one of the run is looked up again at its turn.
// - Every file passed over is named once in the log with why; hidden files
//   only in one summary line. A file that should have been added but was not
//   (a name that is not UTF-8, a record the library refused) is counted as
//   failed, and the job then ends Failed; the report says what happened to
//   each file. Tracks the library refuses to put in the asked list are
//   counted too and also make the job end Failed. A new file whose tags (or
//   deck set) cannot be read is added under its file name, warned about with
//   its path and counted (filesWithoutTags); one whose header gives audio no
//   playable file has (no channel or 65 535 of them, no rate) is no track:
//   it is counted as failed.
// - An abort stops before the next file or write phase; what earlier batches
//   wrote and placed stays, and a collection is marked complete regardless.

#include "jobs/framework/job.h"

#include "library/libraryaccess/librarianpointers.h"

#include "librarian/databaseinterruptor.h"

#include "ulvo/filelisting.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace librarian
{
class Librarian;
class List;
class TrackCollection;
} // namespace librarian

// What one run did with the files it was given.
#include "libjobs/adding/paddecksutils.h"

struct AddTracksReport {
    struct Entry {
        QString path; // bytes that are not UTF-8 and control characters written "\xNN"
        QString reason;
    };
    // New records stored, and tracks moved or referenced into the target.
    std::size_t added = 0;
    // Files whose track the target already held.
    std::size_t alreadyPresent = 0;
    // Hidden files and folders, passed over by rule.
    std::size_t hidden = 0;
    // Passed over by the walk: unreadable folders, FIFOs, links, other types.
    std::vector<Entry> skipped;
    // Should have been added but were not.
    std::vector<Entry> failed;
    // Set packages unpacked: the installed state file and what became of it
    // ("installed", "already installed", "renamed NAME").
    std::vector<Entry> deckSets;
};

class AddTracksJob : public Job
{
public:
    // `recursive`: every matching file below every URL; otherwise the URLs
    // must be exactly one folder, whose own matching files are taken. The
    // three folders receive unpacked deck sets.
    AddTracksJob(QList<QUrl> urls, bool recursive, std::shared_ptr<librarian::Librarian> librarian,
        QString importedAudioPath, QString samplerSetsPath, QString drumDecksPath);

    // The tracks are appended to the collection, whose type also selects the
    // database type the tracks are looked for and written in.
    void setTrackCollectionToAppendTracksTo(std::shared_ptr<librarian::TrackCollection> collection);
    // The list receives the tracks at the position (-1 appends).
    void setListToAddTracksTo(std::shared_ptr<librarian::List> list, int position = -1);
    // Without a list: the crate of this path (created when missing); every
    // ";" in a title becomes U+037E.
    void setCratePathToAddTracksTo(const std::vector<std::string>& cratePath);
    void setIgnoreAlbumArt(bool ignore) { m_ignoreAlbumArt = ignore; }
    // Kept with the job; adding does not consult it.
    void setImportSeratoData(bool import) { m_importSeratoData = import; }
    // Read tags of new tracks also when the target is the file-system mirror.
    void setImportMetadataForFilesystem(bool import) { m_importMetadataForFilesystem = import; }
    // Extensions (".mp3") of the files collected; every file when empty.
    void setSupportedFileTypes(QStringList types) { m_supportedFileTypes = std::move(types); }
    // A prepare-list target means the default device's prepare list rather
    // than that of the device holding the files.
    void setAddToDefaultPreparelist(bool useDefault) { m_addToDefaultPreparelist = useDefault; }
    // Threads that read new files' tags ahead of the job's own (default: up
    // to four, one fewer than the processors it may run on; 0: the job reads).
    void setTagReaders(int threads) { m_tagReaders = threads; }

    void requestAbort() override;

    // The files found, as reached (in the order they are added).
    const QStringList& trackList() const { return m_trackList; }
    const AddTracksReport& report() const { return m_report; }
    const std::vector<long long>& universalIdsOfAddedTracks() const { return m_universalIdsOfAddedTracks; }
    // The new files added without what their tags or deck sets hold.
    std::size_t filesWithoutTags() const { return m_filesWithoutTags; }
    std::shared_ptr<librarian::List> listToAddTracksTo() const { return m_list; }
    const std::vector<std::string>& cratePathToAddTracksTo() const { return m_cratePath; }
    bool importSeratoData() const { return m_importSeratoData; }

    // Fills a new record from a deck-set state file (".jclipset" clip set,
    // else drum set): path, file name, dates, type, tempo, artist and title.
    // True when the set's node and its children were found; what was set
    // before a failure stays set.
    static bool fillTrackFromDeckSetJson(
        librarian::Librarian& librarian, librarian::Track& track, const std::string& path);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    class Run;

    void collectFiles(const ThreadWeaver::JobPointer& self);
    // Logs and reports what the walk passed over.
    void reportPassedOver(const ulvoUtils::file::CollectedFiles& collected);
    void reportFailure(const QString& path, const QString& reason);
    // Tags, art or the deck set's contents into a new record; false when
    // nothing could be read.
    // False when the file's tags could not be read; `notPlayable`: they were,
    // and give audio no playable file has.
    [[nodiscard]] bool fillTrackDataForFile(
        const LibrarianTrackPointer& track, const QString& path, bool& notPlayable) const;
    // Unpacks a ".clipset"/".drumset" into the user's set and audio folders.
    PadDecksUtils::PackageImport importDeckSet(const QString& packedFile) const;

    const QList<QUrl> m_urls;
    const bool m_recursive;
    const std::shared_ptr<librarian::Librarian> m_librarian;
    const QString m_importedAudioPath;
    const QString m_samplerSetsPath;
    const QString m_drumDecksPath;
    librarian::DatabaseInterruptor m_interruptor;

    std::shared_ptr<librarian::TrackCollection> m_trackCollection;
    std::shared_ptr<librarian::List> m_list;
    int m_position = -1;
    std::vector<std::string> m_cratePath;
    bool m_ignoreAlbumArt = false;
    bool m_importSeratoData = false;
    bool m_importMetadataForFilesystem = false;
    QStringList m_supportedFileTypes;
    bool m_addToDefaultPreparelist = true;
    int m_tagReaders = -1;

    QStringList m_trackList;
    // Each file of m_trackList with its links resolved.
    QStringList m_canonicalPaths;
    AddTracksReport m_report;
    std::vector<long long> m_universalIdsOfAddedTracks;
    std::size_t m_filesWithoutTags = 0;
    // Added tracks the library refused to put in the asked list.
    std::size_t m_tracksNotPlaced = 0;
};
