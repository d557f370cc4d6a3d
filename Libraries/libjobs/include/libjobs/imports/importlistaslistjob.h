#pragma once
// Imports every track of a list of another database into the library and
// recreates the list, with the imported tracks in the source order, as a
// playlist or crate of a destination library. The list is made also after an
// abort, with the tracks imported until then.

#include "libjobs/imports/listcopier.h"
#include "libjobs/imports/transfertrackstomaindatabasejob.h"

#include "library/models/insertlistoptions.h"

#include "librarian/databaseinterruptor.h"
#include "librarian/listtype.h"
#include "librarian/tracks/trackcolumn.h"

#include <QAbstractItemModel>
#include <QModelIndex>
#include <QPointer>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace librarian
{
class Database;
class List;
} // namespace librarian

class ImportListAsListJob : public TransferTracksToMainDatabaseJob
{
public:
    // `sorting`: the order in which the source's tracks are imported.
    // `destinationListPath` and `option` place the copy (see ListCopier).
    // The model index and the list model the request came from stay with
    // the job; the model is held weakly.
    ImportListAsListJob(StateMap* stateMap, const LibraryPreferences& preferences,
        std::shared_ptr<librarian::Librarian> librarian, std::shared_ptr<librarian::Database> destinationDatabase,
        std::shared_ptr<librarian::List> sourceList, librarian::TrackOrdering sorting,
        librarian::EListType destinationListType, std::vector<std::string> destinationListPath,
        InsertListOptions::Option option, const QModelIndex& modelIndex = {}, QAbstractItemModel* listsModel = nullptr);
    ~ImportListAsListJob() override;

    void requestAbort() override;

    void onTrackImported(const ThreadWeaver::JobPointer& self, const std::shared_ptr<librarian::Track>& sourceTrack,
        const std::shared_ptr<librarian::Track>& importedTrack) override;

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    const std::shared_ptr<librarian::List> m_sourceList;
    const librarian::TrackOrdering m_sorting;
    std::unique_ptr<ListCopier> m_listCopier;
    ListCopier::DestinationTracks m_sourceToImported;
    int m_importedCount = 0;
    const QModelIndex m_modelIndex;
    const QPointer<QAbstractItemModel> m_listsModel;
    // Stops the source list's read on an abort (the copier has its own).
    librarian::DatabaseInterruptor m_interruptor;
};
