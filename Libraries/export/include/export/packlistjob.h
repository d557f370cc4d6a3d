#pragma once
// Packs one playlist or crate with every list below it into the library on a
// drive: the base packs the tracks of the whole tree; once all of them are in
// the drive's database the list copier recreates the tree there, each list
// with its own packed tracks in the source order. A list is never created
// while packing still runs, nor after a packing that stopped.

#include "export/abstractpackingjob.h"

#include "libjobs/imports/listcopier.h"

#include "library/models/insertlistoptions.h"

#include "librarian/listtype.h"

#include <QModelIndex>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace librarian
{
enum EDatabaseType : int;
} // namespace librarian

class PackListJob : public AbstractPackingJob
{
public:
    // Called on the job's thread once the destination list exists, with the
    // drop target's index and the copied list's name.
    using ListCopiedCallback = std::function<void(const QModelIndex&, const QString&)>;

    // `sourceDevicePath` empty: the tracks are read through the normal
    // libraries of every drive but the destination's. `option` places the
    // copy before, into or after the list at `destinationListPath`.
    static PackListJob* create(std::shared_ptr<librarian::Librarian> librarian,
        ulvo::refptr<LibrarianController> controller, librarian::EListType listType,
        librarian::EDatabaseType sourceDatabaseType, const QString& destinationPath, const QString& sourceDevicePath,
        std::vector<std::string> sourceListPath, std::vector<std::string> destinationListPath,
        const QModelIndex& destinationIndex, ListCopiedCallback listCopiedCallback, StateMap* stateMap,
        const LibraryPreferences& preferences, InsertListOptions::Option option = InsertListOptions::Into);

    PackListJob(std::shared_ptr<librarian::Librarian> librarian, ulvo::refptr<LibrarianController> controller,
        librarian::EListType listType, librarian::EDatabaseType sourceDatabaseType, const QString& destinationPath,
        const QString& sourceDevicePath, std::vector<std::string> sourceListPath,
        std::vector<std::string> destinationListPath, const QModelIndex& destinationIndex,
        ListCopiedCallback listCopiedCallback, StateMap* stateMap, const LibraryPreferences& preferences,
        InsertListOptions::Option option);
    ~PackListJob() override;

    // The code the list copier ended with (0 also when it never ran).
    int listCopyResult() const { return m_listCopyResult.load(); }

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;
    int onTrackPacked(
        const std::shared_ptr<librarian::Track>& packedTrack, qint64 sourceUniversalId, int position) override;

private:
    bool retrieveTracksOfSourceList();
    void onListCopied(const std::string& name);
    void onUnableToCreateList();

    const librarian::EListType m_listType;
    const QString m_sourceDevicePath;
    const std::vector<std::string> m_sourceListPath;
    const std::vector<std::string> m_destinationListPath;
    const QModelIndex m_destinationIndex;
    const ListCopiedCallback m_listCopiedCallback;
    ListCopier::Connections m_sourceConnections;
    ListCopier::DestinationTracks m_universalIdToDestinationTrack;
    std::unique_ptr<ListCopier> m_listCopier;
    std::atomic<int> m_listCopyResult { 0 };
    // The list the copier made, told once its transaction is committed.
    std::string m_copiedList;
};
