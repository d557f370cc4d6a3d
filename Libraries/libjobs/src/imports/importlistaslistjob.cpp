#include "libjobs/imports/importlistaslistjob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include <utility>

namespace
{

// What the source list is read through: for a crate the library of its kind
// on every device, else its own library.
ListCopier::Connections sourceConnections(
    librarian::Librarian& library, const librarian::List& sourceList, const librarian::Database& sourceDatabase)
{
    ListCopier::Connections connections;
    if (sourceList.isType(librarian::Crate)) {
        for (const std::shared_ptr<librarian::Device>& device : library.getDevices())
            if (const auto database = device ? device->getDatabase(sourceDatabase.getDatabaseType()) : nullptr)
                if (auto connection = database->getDatabaseConnectionMetaData())
                    connections.push_back(std::move(connection));
    } else if (auto connection = sourceDatabase.getDatabaseConnectionMetaData()) {
        connections.push_back(std::move(connection));
    }
    return connections;
}

std::unique_ptr<ListCopier> makeListCopier(const std::shared_ptr<librarian::Librarian>& library,
    const std::shared_ptr<librarian::Database>& destinationDatabase, const std::shared_ptr<librarian::List>& sourceList,
    librarian::EListType destinationListType, std::vector<std::string> destinationListPath,
    InsertListOptions::Option option)
{
    if (!library || !destinationDatabase || !sourceList)
        return nullptr;
    const std::shared_ptr<librarian::Database> sourceDatabase = sourceList->getDatabase();
    const std::shared_ptr<librarian::Device> device = library->getDeviceOfDatabase(*destinationDatabase);
    if (!sourceDatabase || !device)
        return nullptr;
    std::vector<std::string> sourcePath;
    try {
        sourcePath = sourceList->getListPath();
    } catch (const librarian::exception&) {
        return nullptr;
    }
    return std::make_unique<ListCopier>(library, std::move(sourcePath), sourceList->getType(),
        sourceDatabase->getDatabaseType(), std::move(destinationListPath), destinationListType,
        destinationDatabase->getDatabaseType(), device->getPath(),
        sourceConnections(*library, *sourceList, *sourceDatabase), option, librarian::DatabaseInterruptor());
}

} // namespace

ImportListAsListJob::ImportListAsListJob(StateMap* stateMap, const LibraryPreferences& preferences,
    std::shared_ptr<librarian::Librarian> librarian, std::shared_ptr<librarian::Database> destinationDatabase,
    std::shared_ptr<librarian::List> sourceList, librarian::TrackOrdering sorting,
    librarian::EListType destinationListType, std::vector<std::string> destinationListPath,
    InsertListOptions::Option option, const QModelIndex& modelIndex, QAbstractItemModel* listsModel)
    : TransferTracksToMainDatabaseJob(stateMap, preferences, std::move(librarian))
    , m_sourceList(std::move(sourceList))
    , m_sorting(std::move(sorting))
    , m_listCopier(makeListCopier(
          m_librarian, destinationDatabase, m_sourceList, destinationListType, std::move(destinationListPath), option))
    , m_modelIndex(modelIndex)
    , m_listsModel(listsModel)
{
}

ImportListAsListJob::~ImportListAsListJob() = default;

void ImportListAsListJob::requestAbort()
{
    TransferTracksToMainDatabaseJob::requestAbort();
    m_interruptor.interrupt();
}

void ImportListAsListJob::onTrackImported(const ThreadWeaver::JobPointer& self,
    const std::shared_ptr<librarian::Track>& sourceTrack, const std::shared_ptr<librarian::Track>& importedTrack)
{
    if (sourceTrack && importedTrack)
        m_sourceToImported[sourceTrack->getUniversalId()] = importedTrack;
    ++m_importedCount;
    const std::size_t count = getUniversalIdsOfTracksToTransfer().size();
    reportProgress(self, static_cast<float>(m_importedCount) * (0.9f / static_cast<float>(count)));
    reportProgressMessage(self, LibraryJobs::remainingMessage(count - std::size_t(m_importedCount), "track", "tracks"));
}

void ImportListAsListJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    if (!m_librarian) {
        qCWarning(log_libjobs) << "Failed to create list copier";
        setStatus(Status_Failed);
        return;
    }
    const librarian::Librarian::ImportRunning importRunning(*m_librarian);
    if (!m_listCopier) {
        qCWarning(log_libjobs) << "Failed to create list copier";
        setStatus(Status_Failed);
        return;
    }
    DriveUse drives(*this, self);
    if (m_sourceList)
        if (const std::shared_ptr<librarian::Database> database = m_sourceList->getDatabase())
            if (const std::shared_ptr<librarian::Device> device = m_librarian->getDeviceOfDatabase(*database))
                drives.useDriveOf(device->getPath());
    if (shouldAbort(self)) {
        setStatus(Status_Aborted);
        return;
    }
    if (!m_sourceList) {
        reportProgress(self, 1.0f);
        return;
    }

    // A list whose entries cannot be read is not copied as an empty one.
    const std::shared_ptr<librarian::TrackCollection> tracks
        = m_sourceList->getTrackCollection(m_sorting, m_interruptor);
    if (!tracks && shouldAbort(self)) {
        setStatus(Status_Aborted);
        return;
    }
    if (!tracks) {
        qCWarning(log_libjobs) << "Failed to read the tracks of the list to import";
        setError(QStringLiteral("Importing a list"), QStringLiteral("The list's tracks could not be read"));
        setStatus(Status_Failed);
        return;
    }
    setUniversalIdsOfTracksToTransfer(tracks->getData());
    transferTracks(self, drives);
    reportProgress(self, 0.9f);

    m_listCopier->setUniversalIdToDestinationMapping(m_sourceToImported);
    // The copy in the destination library (its lists, the reference rows its
    // tracks need there, its entries) is one write: a run cut short leaves
    // none of it, never an empty or half-filled copy, and the next run makes
    // it whole.
    const librarian::EErrorCode created = m_listCopier->createDestinationListInOneWrite();
    reportProgress(self, 1.0f);
    if (created != librarian::Ok) {
        qCWarning(log_libjobs).nospace() << "Failed to create destination lists (Error code: "
                                         << static_cast<int>(created) << ")";
        setError(QStringLiteral("Importing a list"), QStringLiteral("The list could not be created"));
        setStatus(Status_Failed);
    }
}
