#include "libjobs/imports/listcopier.h"

#include "libjobs/libjobslogging.h"

#include "librarian/database.h"
#include "librarian/database/writescope.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/uniquedatabaseconnection.h"

#include <utility>

using librarian::EErrorCode;

ListCopier::ListCopier(std::shared_ptr<librarian::Librarian> librarian, std::vector<std::string> sourceListPath,
    librarian::EListType sourceListType, librarian::EDatabaseType sourceDatabaseType,
    std::vector<std::string> destinationListPath, librarian::EListType destinationListType,
    librarian::EDatabaseType destinationDatabaseType, std::string destinationRootPath, Connections connections,
    InsertListOptions::Option option, librarian::DatabaseInterruptor interruptor)
    : m_librarian(std::move(librarian))
    , m_sourceListPath(std::move(sourceListPath))
    , m_sourceListType(sourceListType)
    , m_sourceDatabaseType(sourceDatabaseType)
    , m_destinationListPath(std::move(destinationListPath))
    , m_destinationListType(destinationListType)
    , m_destinationDatabaseType(destinationDatabaseType)
    , m_destinationRootPath(std::move(destinationRootPath))
    , m_sourceConnections(std::move(connections))
    , m_interruptor(std::move(interruptor))
{
    if (m_librarian && !m_destinationListPath.empty()) {
        // The reference list is looked up on the destination's own drive.
        librarian::List reference;
        const std::shared_ptr<librarian::Device> device = m_librarian->findDeviceForPath(m_destinationRootPath);
        const EErrorCode found = device ? m_librarian->getListByListPath(device, m_destinationListType,
                                     m_destinationListPath, m_destinationDatabaseType, reference)
                                        : m_librarian->getListByListPath(m_destinationListType, m_destinationListPath,
                                            m_destinationDatabaseType, reference);
        if (found == librarian::Ok && !reference._ordering.isNull() && reference._ordering.getValue() >= 0)
            m_insertPosition = reference._ordering.getValue() + (option == InsertListOptions::Before ? 0 : 1);
    }
    if (option != InsertListOptions::Into && !m_destinationListPath.empty())
        m_destinationListPath.pop_back();
}

ListCopier::~ListCopier() = default;

void ListCopier::setUniversalIdToDestinationMapping(const DestinationTracks& mapping)
{
    m_universalIdToDestinationTrack = mapping;
}

void ListCopier::setFunctionToCallOnListCreated(std::function<void(const std::string&)> function)
{
    m_onListCreated = std::move(function);
}

void ListCopier::setFunctionToCallOnListCreationFailed(std::function<void()> function)
{
    m_onListCreationFailed = std::move(function);
}

std::vector<std::string> ListCopier::truncate(const std::vector<std::string>& path)
{
    if (path.size() < 2)
        return path;
    return { path.back() };
}

EErrorCode ListCopier::findSourceList(librarian::List& out) const
{
    if (m_sourceListType == librarian::Crate)
        return m_librarian->getListByListPath(librarian::Crate, m_sourceListPath, m_sourceDatabaseType, out);
    // Other lists live in one library: the one the source is read through,
    // which need not be on the computer.
    EErrorCode result = librarian::NoConnections;
    for (const auto& connection : m_sourceConnections) {
        if (!connection)
            continue;
        result = librarian::List::findByPath(*connection, m_sourceListType, m_sourceListPath, out);
        if (result == librarian::Ok)
            break;
    }
    return result;
}

EErrorCode ListCopier::createDestinationList()
{
    if (!m_librarian)
        return librarian::Ok;
    const std::shared_ptr<librarian::Database> database
        = m_librarian->getOrCreateDatabaseForDatabaseRootPath(m_destinationRootPath);
    if (!database)
        return librarian::Ok;

    m_failedList = m_sourceListPath.empty() ? std::string() : m_sourceListPath.back();
    const auto fail = [this](EErrorCode code) {
        qCWarning(log_vantor_database_packing).noquote()
            << "List packing: Error while creating destination list. Error code: " + QString::number(code) << "(list"
            << QString::fromStdString(m_failedList) + ")";
        if (m_onListCreationFailed)
            m_onListCreationFailed();
        return code;
    };
    if (m_sourceListPath.empty())
        return fail(librarian::InvalidListPath);
    const auto source = std::make_shared<librarian::List>();
    EErrorCode result = findSourceList(*source);
    if (result != librarian::Ok)
        return fail(result);

    if (m_destinationListType != librarian::Crate) {
        std::vector<std::string> topPath = m_destinationListPath;
        topPath.push_back(m_sourceListPath.back());
        const auto top = std::make_shared<librarian::List>();
        result = m_librarian->createList(
            m_destinationListType, database, topPath, source->isFolder(), m_insertPosition, *top, false);
        if (result != librarian::Ok)
            return fail(result);
    }
    result = createListStructure(database, *source, m_destinationListPath);
    if (result != librarian::Ok)
        return fail(result);
    if (m_onListCreated)
        m_onListCreated(m_sourceListPath.back());
    return librarian::Ok;
}

EErrorCode ListCopier::createDestinationListInOneWrite()
{
    const std::shared_ptr<librarian::Database> database
        = m_librarian ? m_librarian->getOrCreateDatabaseForDatabaseRootPath(m_destinationRootPath) : nullptr;
    if (!database)
        return createDestinationList();
    librarian::WriteScope scope(*database);
    EErrorCode result = scope.begun() != librarian::Ok ? scope.begun() : createDestinationList();
    if (result == librarian::Ok)
        result = scope.commit();
    return result;
}

EErrorCode ListCopier::createListStructure(const std::shared_ptr<librarian::Database>& database,
    librarian::List& sourceList, const std::vector<std::string>& parentPath)
{
    std::vector<std::string> path = parentPath;
    std::vector<std::string> sourcePath;
    try {
        sourcePath = truncate(sourceList.getListPath());
    } catch (const librarian::exception& error) {
        return error.errorCode();
    }
    path.insert(path.end(), sourcePath.begin(), sourcePath.end());
    if (!sourcePath.empty())
        m_failedList = sourcePath.back();

    const auto copy = std::make_shared<librarian::List>();
    EErrorCode result = librarian::Ok;
    if (m_destinationListType == librarian::Crate) {
        result = database->getOrCreateListForListPath(
            librarian::Crate, path, false, librarian::List::kInvalidOrdering, *copy);
        if (result == librarian::Ok)
            copy->registerAsListChangeObserverAndSetLibrarian(m_librarian);
    } else {
        result = m_librarian->createList(m_destinationListType, database, path, sourceList.isFolder(), *copy, false);
    }
    if (result != librarian::Ok)
        return result;
    // A playlist copied onto an existing one replaces its tracks.
    if (m_destinationListType == librarian::Playlist) {
        result = copy->clear();
        if (result != librarian::Ok)
            return result;
    }

    const bool flatten = sourceList.isType(librarian::Crate) && m_destinationListType == librarian::Playlist;
    result = addTracks(sourceList, *copy, flatten);
    if (result != librarian::Ok || flatten)
        return result;

    librarian::List::Lists children;
    {
        const auto connection = m_librarian->getMultipleDatabaseConnection();
        if (!connection)
            return librarian::NoMultipleDatabaseConnection;
        result = librarian::List::findAllByListParent(*connection, m_sourceConnections, sourceList, children);
        if (result != librarian::Ok)
            return result;
    }
    for (const std::shared_ptr<librarian::List>& child : children) {
        if (!child)
            continue;
        result = createListStructure(database, *child, path);
        if (result != librarian::Ok)
            return result;
    }
    return librarian::Ok;
}

EErrorCode ListCopier::addTracks(librarian::List& sourceList, librarian::List& destinationList, bool flatten)
{
    std::shared_ptr<librarian::TrackCollection> collection
        = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            *m_librarian, librarian::TrackCollectionNone, false);
    const librarian::TrackOrdering order = librarian::createListDefaultOrder();
    collection = flatten ? m_librarian->getTrackCollectionForListWithOrdering(
                     sourceList, order, m_sourceConnections, collection, m_interruptor)
                         : m_librarian->getTrackCollectionForCrateExcludingSubcratesWithOrdering(
                             sourceList, order, m_sourceConnections, collection, m_interruptor);
    std::vector<std::shared_ptr<librarian::Track>> tracks;
    if (collection)
        for (const long long universalId : collection->getData()) {
            const auto found = m_universalIdToDestinationTrack.find(universalId);
            if (found != m_universalIdToDestinationTrack.end() && found->second)
                tracks.push_back(found->second);
        }
    return destinationList.addTracks(tracks, librarian::List::kIndexBehindLastEntry, true, true);
}
