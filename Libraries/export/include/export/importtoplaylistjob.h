#pragma once
// Packing dropped tracks into a playlist of a drive's library at a position:
// the packed tracks land one after the other from the insert position on, in
// the order the packing reports them; a track that was not packed takes no
// position. They are added in one step once all are packed: a drop cut short
// adds no entry. While the job runs it alone adds to the playlist.

#include "export/abstractpackingjob.h"

#include <QList>
#include <QRegExp>
#include <QUrl>
#include <QVector>

#include <memory>

class ImportUniversalTrackIdsToPlaylistJob : public AbstractPackingJob
{
public:
    // `insertPosition` -1 appends.
    static ImportUniversalTrackIdsToPlaylistJob* create(std::shared_ptr<librarian::Librarian> librarian,
        ulvo::refptr<LibrarianController> controller, const QString& destinationPath,
        const QVector<qint64>& universalIds, std::shared_ptr<librarian::List> targetPlaylist, int insertPosition,
        StateMap* stateMap, const LibraryPreferences& preferences);

    ImportUniversalTrackIdsToPlaylistJob(std::shared_ptr<librarian::Librarian> librarian,
        ulvo::refptr<LibrarianController> controller, const QString& destinationPath,
        std::shared_ptr<librarian::List> targetPlaylist, int insertPosition, StateMap* stateMap,
        const LibraryPreferences& preferences);

    int tracksAdded() const { return m_tracksAdded; }
    int listErrorCode() const { return m_listErrorCode.load(); }

protected:
    int onTrackPacked(
        const std::shared_ptr<librarian::Track>& packedTrack, qint64 sourceUniversalId, int position) override;
    int onPackingStarted() override;
    int onPackingFinished() override;

private:
    std::vector<std::shared_ptr<librarian::Track>> m_packed;
    const std::shared_ptr<librarian::List> m_targetPlaylist;
    const int m_insertPosition;
    int m_tracksAdded = 0;
    std::atomic<int> m_listErrorCode { 0 };
};

// Files packed into the playlist. A folder dropped onto a playlist packs
// nothing of it: only files named by the drop are taken.
class ImportFilesToPlaylistJob : public ImportUniversalTrackIdsToPlaylistJob
{
public:
    static ImportFilesToPlaylistJob* create(std::shared_ptr<librarian::Librarian> librarian,
        ulvo::refptr<LibrarianController> controller, const QString& destinationPath, const QList<QUrl>& urls,
        const QRegExp& filter, std::shared_ptr<librarian::List> targetPlaylist, int insertPosition, StateMap* stateMap,
        const LibraryPreferences& preferences);

    using ImportUniversalTrackIdsToPlaylistJob::ImportUniversalTrackIdsToPlaylistJob;

protected:
    void onTracksRemainingChanged(unsigned long remaining) override;
};
