#include "export/packlistjob.h"

#include "libjobs/libjobslogging.h"

#include "library/librarycontrol/librariancontroller.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include <utility>

namespace
{

// What the source list and its tracks are read through: the libraries of
// the type on the source drive; without one, the normal libraries of every
// drive but the destination's (a list of the same path there must not feed
// the copy its own tracks).
ListCopier::Connections sourceConnectionsOf(librarian::Librarian& library, const QString& sourceDevicePath,
    librarian::EDatabaseType sourceDatabaseType, const QString& destinationPath)
{
    ListCopier::Connections connections;
    const auto add = [&connections](const std::shared_ptr<librarian::Database>& database) {
        if (auto connection = database ? database->getDatabaseConnectionMetaData() : nullptr)
            connections.push_back(std::move(connection));
    };
    if (!sourceDevicePath.isEmpty()) {
        if (const auto device = library.getOrCreateDeviceForPath(sourceDevicePath.toStdString()))
            for (const std::shared_ptr<librarian::Database>& database : device->getDatabases())
                if (database && database->isOfDatabaseType(sourceDatabaseType))
                    add(database);
        return connections;
    }
    const std::shared_ptr<librarian::Device> destination = library.getDeviceByPath(destinationPath.toStdString());
    for (const std::shared_ptr<librarian::Device>& device : library.getDevices())
        if (device && device != destination)
            add(device->getDatabase(librarian::NormalDatabase));
    return connections;
}

} // namespace

PackListJob::PackListJob(std::shared_ptr<librarian::Librarian> librarian, ulvo::refptr<LibrarianController> controller,
    librarian::EListType listType, librarian::EDatabaseType sourceDatabaseType, const QString& destinationPath,
    const QString& sourceDevicePath, std::vector<std::string> sourceListPath,
    std::vector<std::string> destinationListPath, const QModelIndex& destinationIndex,
    ListCopiedCallback listCopiedCallback, StateMap* stateMap, const LibraryPreferences& preferences,
    InsertListOptions::Option option)
    : AbstractPackingJob(librarian, std::move(controller), destinationPath, stateMap, preferences)
    , m_listType(listType)
    , m_sourceDevicePath(sourceDevicePath)
    , m_sourceListPath(std::move(sourceListPath))
    , m_destinationListPath(std::move(destinationListPath))
    , m_destinationIndex(destinationIndex)
    , m_listCopiedCallback(std::move(listCopiedCallback))
{
    if (librarian)
        m_sourceConnections
            = sourceConnectionsOf(*librarian, m_sourceDevicePath, sourceDatabaseType, this->destinationPath());
    m_listCopier = std::make_unique<ListCopier>(librarian, m_sourceListPath, m_listType, librarian::NormalDatabase,
        m_destinationListPath, m_listType, librarian::NormalDatabase, this->destinationPath().toStdString(),
        m_sourceConnections, option, interruptor());
    m_listCopier->setFunctionToCallOnListCreated([this](const std::string& name) { onListCopied(name); });
    m_listCopier->setFunctionToCallOnListCreationFailed([this] { onUnableToCreateList(); });
}

PackListJob::~PackListJob() = default;

PackListJob* PackListJob::create(std::shared_ptr<librarian::Librarian> librarian,
    ulvo::refptr<LibrarianController> controller, librarian::EListType listType,
    librarian::EDatabaseType sourceDatabaseType, const QString& destinationPath, const QString& sourceDevicePath,
    std::vector<std::string> sourceListPath, std::vector<std::string> destinationListPath,
    const QModelIndex& destinationIndex, ListCopiedCallback listCopiedCallback, StateMap* stateMap,
    const LibraryPreferences& preferences, InsertListOptions::Option option)
{
    return std::make_unique<PackListJob>(std::move(librarian), std::move(controller), listType, sourceDatabaseType,
        destinationPath, sourceDevicePath, std::move(sourceListPath), std::move(destinationListPath), destinationIndex,
        std::move(listCopiedCallback), stateMap, preferences, option)
        .release();
}

void PackListJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    prePacking(std::move(self));
    // The drives are released however the run ends.
    struct PostPacking {
        PackListJob& job;
        ~PostPacking() { job.postPacking(); }
    } post { *this };
    if (!retrieveTracksOfSourceList())
        return;
    if (abortFlag().load()) {
        setStatus(Status_Aborted);
        setResult(kStopped);
        return;
    }
    const int result = executePacking();
    setResult(result);
    // Only a packing that went through (also with missing files) gets its
    // list; an abort at the last moment still creates none.
    if (result == kStopped)
        return;
    if (abortFlag().load()) {
        setStatus(Status_Aborted);
        return;
    }
    m_listCopier->setUniversalIdToDestinationMapping(m_universalIdToDestinationTrack);
    // The whole tree is one transaction of the drive's library: a run cut
    // short leaves none of it, and the list is told once it is committed.
    m_copiedList.clear();
    const librarian::EErrorCode copied = m_listCopier->createDestinationListInOneWrite();
    m_listCopyResult = copied;
    if (copied != librarian::Ok) {
        onUnableToCreateList();
        return;
    }
    if (m_listCopiedCallback && !m_copiedList.empty())
        m_listCopiedCallback(m_destinationIndex, QString::fromStdString(m_copiedList));
}

bool PackListJob::retrieveTracksOfSourceList()
{
    const std::shared_ptr<librarian::Librarian> librarian = lockedLibrarian();
    if (!librarian) {
        setTracksToPack({});
        return true;
    }
    // The list must exist in one of the source libraries (a crate path
    // names a crate of every library, but one of them must hold it).
    auto list = std::make_shared<librarian::List>();
    librarian::EErrorCode found = librarian::NoConnections;
    for (const auto& connection : m_sourceConnections) {
        if (!connection)
            continue;
        found = librarian::List::findByPath(*connection, m_listType, m_sourceListPath, *list);
        if (found == librarian::Ok)
            break;
    }
    if (found == librarian::Ok && m_listType == librarian::Crate)
        found = librarian->getListByListPath(librarian::Crate, m_sourceListPath, librarian::NormalDatabase, *list);
    if (found != librarian::Ok) {
        qCWarning(log_vantor_database_packing).noquote()
            << "Crate packing: Error while getting crate. Error code: " + QString::number(found);
        onUnableToCreateList();
        return false;
    }
    std::shared_ptr<librarian::TrackCollection> collection
        = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            *librarian, librarian::TrackCollectionCrate, false);
    collection = librarian->getTrackCollectionForListWithOrdering(
        *list, librarian::createListDefaultOrder(), m_sourceConnections, collection, interruptor());
    std::vector<std::shared_ptr<librarian::Track>> tracks;
    const std::size_t count = collection ? collection->size() : 0;
    tracks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (abortFlag().load()) {
            setStatus(Status_Aborted);
            setResult(kStopped);
            return false;
        }
        if (std::shared_ptr<librarian::Track> track = collection->getTrackAt(i))
            tracks.push_back(std::move(track));
    }
    setTracksToPack(tracks);
    return true;
}

int PackListJob::onTrackPacked(const std::shared_ptr<librarian::Track>& packedTrack, qint64 sourceUniversalId, int)
{
    m_universalIdToDestinationTrack[sourceUniversalId] = packedTrack;
    return 0;
}

void PackListJob::onListCopied(const std::string& name)
{
    m_copiedList = name;
}

void PackListJob::onUnableToCreateList()
{
    const QString message = m_listType == librarian::Crate ? QStringLiteral("Crate could not be created.")
        : m_listType == librarian::Playlist                ? QStringLiteral("Playlist could not be created.")
                                                           : QStringLiteral("List could not be created.");
    setError(QStringLiteral("No Files Packed"), message);
    setStatus(Status_Failed);
    setResult(kStopped);
}
