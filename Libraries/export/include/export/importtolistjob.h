#pragma once
// Packing dropped tracks into a list of a drive's library: once every track is
// packed, all of them are appended to the list at a path of that drive in one
// step (the list as the drive holds it then), so a drop cut short adds no
// entry and its re-run adds the whole drop once. A list that is gone, or
// refuses the tracks, fails the packing with the list layer's code.
//
// A drop onto a playlist folder (or beside every playlist) asks for a new
// playlist instead: makeTargetList() has the target path name it, and the
// playlist is made (" 2", " 3" … when the name is taken) in the same
// transaction as its entries, so a drop cut short leaves no playlist;
// findOrMakeTargetList() takes the list of that path where there is one.
//
// Only playlist folders hold lists: the missing levels above a new playlist
// are made as folders, and a drop below a plain playlist, or onto a folder
// in place of a playlist, is refused with its reason before any copy.

#include "export/abstractpackingjob.h"

#include "librarian/listtype.h"

#include <QList>
#include <QRegExp>
#include <QUrl>
#include <QVector>

#include <string>
#include <vector>

namespace librarian
{
enum EDatabaseType : int;
class Device;
} // namespace librarian

class ImportUniversalTrackIdsToListJob : public AbstractPackingJob
{
public:
    // The library folder on the drive of `path` (a drive root or the folder
    // itself).
    static QString libraryFolderOf(const QString& path);

    // Tracks of the program's libraries by universal id; `targetListPath`
    // empty packs them into no list.
    static ImportUniversalTrackIdsToListJob* create(std::shared_ptr<librarian::Librarian> librarian,
        ulvo::refptr<LibrarianController> controller, librarian::EListType listType,
        librarian::EDatabaseType databaseType, const QString& destinationPath, const QVector<qint64>& universalIds,
        std::vector<std::string> targetListPath, StateMap* stateMap, const LibraryPreferences& preferences);

    ImportUniversalTrackIdsToListJob(std::shared_ptr<librarian::Librarian> librarian,
        ulvo::refptr<LibrarianController> controller, librarian::EListType listType,
        librarian::EDatabaseType databaseType, const QString& destinationPath, std::vector<std::string> targetListPath,
        StateMap* stateMap, const LibraryPreferences& preferences);

    // The target path names a playlist to make, not one to find.
    void makeTargetList() { m_makeTargetList = true; }
    // The list at the target path is found, or made (with the levels above
    // it) in the same transaction as its entries, so a drop cut short
    // leaves no list and two drops at once share one.
    void findOrMakeTargetList()
    {
        m_makeTargetList = true;
        m_uniqueTargetName = false;
    }

    // The first code the list layer refused a track with (0 when none).
    int listErrorCode() const { return m_listErrorCode.load(); }

protected:
    int onTrackPacked(
        const std::shared_ptr<librarian::Track>& packedTrack, qint64 sourceUniversalId, int position) override;
    int onPackingStarted() override;
    int onPackingFinished() override;

private:
    int refuse(int code);
    int makeListWithEntries(librarian::Librarian& librarian, const std::shared_ptr<librarian::Device>& device);

    std::vector<std::shared_ptr<librarian::Track>> m_packed;
    const std::vector<std::string> m_targetListPath;
    const librarian::EListType m_targetListType;
    const librarian::EDatabaseType m_targetDatabaseType;
    bool m_makeTargetList = false;
    bool m_uniqueTargetName = true;
    std::atomic<int> m_listErrorCode { 0 };
};

// Files and folders (searched down to every sub-folder) packed into the list.
class ImportFilesToListJob : public ImportUniversalTrackIdsToListJob
{
public:
    // The audio files a drop packs.
    static QRegExp audioFileFilter();

    static ImportFilesToListJob* create(std::shared_ptr<librarian::Librarian> librarian,
        ulvo::refptr<LibrarianController> controller, librarian::EListType listType,
        librarian::EDatabaseType databaseType, const QString& destinationPath, const QList<QUrl>& urls,
        const QRegExp& filter, std::vector<std::string> targetListPath, StateMap* stateMap,
        const LibraryPreferences& preferences);

    using ImportUniversalTrackIdsToListJob::ImportUniversalTrackIdsToListJob;

protected:
    // "%1 remaining".
    void onTracksRemainingChanged(unsigned long remaining) override;
};
