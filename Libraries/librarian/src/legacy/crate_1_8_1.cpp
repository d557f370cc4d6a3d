// The crate record of schema 1.8.1: its row, path text, links to its
// library, Librarian and devices, its tracks, and the look-ups and tree
// edits in one library.
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/legacy/records_1_8_1.h"
#include "librarian/statementinterface.h"

#include "legacysql.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace librarian
{

using legacysql::prepareOnce;
using legacysql::stepRows;

namespace
{

const std::string kCrateKey = Crate_1_8_1::kStatementKeyTag + std::string("Crate");

// The first row of a cached look-up into the record, linked to the
// connection's database: Ok, NoMoreRows or the failure.
EErrorCode findOne(DatabaseConnectionInterface& connection, DatabaseConnectionInterface::EStatementType kind,
    const std::string& query, const std::vector<ColumnValue>& values, Crate_1_8_1& record)
{
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = legacysql::cached(connection, kCrateKey, kind, query, statement);
    if (result != Ok)
        return result;
    std::lock_guard<StatementInterface> lock(*statement);
    result = statement->bindValues(values);
    if (result == Ok)
        result = statement->executeForNextResult();
    if (result != Ok)
        return result;
    result = Crate_1_8_1::readColumns(*statement, record);
    if (result != Ok)
        return result;
    record.setDatabase(connection.getDatabase());
    return Ok;
}

const std::string kSelectCrate
    = "SELECT id, title, path FROM Crate INNER JOIN CrateParentList AS j1 ON id = crateOriginId";

} // namespace

Crate_1_8_1::Crate_1_8_1()
    : _id(staticNames<&kTableName, &kColumnNameId>, true, true, true, false)
    , _title(staticNames<&kTableName, &kColumnNameTitle>, true, false)
    , _path(staticNames<&kTableName, &kColumnNamePath>, true, false)
{
}

Crate_1_8_1::Crate_1_8_1(const std::shared_ptr<Database>& database)
    : Crate_1_8_1()
{
    setDatabase(database);
}

Crate_1_8_1::Crate_1_8_1(const Crate_1_8_1& other)
    : Crate_1_8_1()
{
    *this = other;
}

Crate_1_8_1& Crate_1_8_1::operator=(const Crate_1_8_1& other)
{
    if (this == &other)
        return *this;
    const bool changed = other._id.hasChanged();
    _id.copyFrom(other._id);
    if (other._id.isNull())
        _id.setNull();
    else
        _id.setValueOfOwnKind(other._id.getValueAsVariant());
    _id.setHasChanged(changed);
    _title.copyFrom(other._title);
    _path.copyFrom(other._path);
    _database = other._database;
    _librarian = other._librarian;
    _devices = other._devices;
    return *this;
}

std::vector<Crate_1_8_1::ColumnAccessor> Crate_1_8_1::initOffsets()
{
    return { &column<&Crate_1_8_1::_id>, &column<&Crate_1_8_1::_title>, &column<&Crate_1_8_1::_path> };
}

std::vector<Crate_1_8_1::ColumnAccessor> initOffsetsCrate_1_8_1()
{
    return Crate_1_8_1::initOffsets();
}

EErrorCode Crate_1_8_1::save(DatabaseConnectionInterface& connection)
{
    const EErrorCode result = legacysql::caught([&] { return insertRecord(connection); });
    if (result != Ok)
        return result;
    _database = connection.getDatabase();
    return Ok;
}

EErrorCode Crate_1_8_1::update()
{
    const std::shared_ptr<Database> database = _database.lock();
    if (!database)
        return NoLiveDevice;
    const std::shared_ptr<DatabaseConnectionInterface> connection = database->getDatabaseConnectionMetaData();
    if (!connection)
        return NoMetaDataConnection;
    return legacysql::caught([&] { return updateByColumns(*connection, { &_id }); });
}

std::string Crate_1_8_1::convertFromVectorCratePathToStringCratePath(const Titles& titles)
{
    std::string text;
    for (const std::string& title : titles) {
        text += title;
        text += kCratePathSeparator;
    }
    return text;
}

Crate_1_8_1::Titles Crate_1_8_1::getCratePath() const
{
    Titles titles;
    std::istringstream stream(_path.getValue());
    std::string title;
    while (std::getline(stream, title, kCratePathSeparator))
        titles.push_back(title);
    return titles;
}

void Crate_1_8_1::setCratePath(const Titles& titles)
{
    _path.setValue(convertFromVectorCratePathToStringCratePath(titles));
    _title.setValue(titles.empty() ? std::string() : titles.back());
}

long long Crate_1_8_1::getUniqueCrateId() const
{
    const std::shared_ptr<Database> database = _database.lock();
    return database ? database->convertIdToUniqueListId(_id.getValue(), Crate) : -1;
}

EErrorCode Crate_1_8_1::addTrackById(long long trackId)
{
    const std::shared_ptr<Database> database = _database.lock();
    if (!database)
        return NoLiveDevice;
    CrateTrackList_1_8_1 entry;
    entry._crateId.setValue(_id.getValue());
    entry._trackId.setValue(trackId);
    const std::shared_ptr<DatabaseConnectionInterface> connection = database->getDatabaseConnectionMetaData();
    if (!connection)
        return NoLiveDevice;
    return entry.save(*connection);
}

std::shared_ptr<TrackCollection> Crate_1_8_1::getTrackCollection(
    EDatabaseType kinds, const std::shared_ptr<TrackCollection>& collection)
{
    return getTrackCollection(TrackOrdering(), kinds, collection);
}

std::shared_ptr<TrackCollection> Crate_1_8_1::getTrackCollection(
    const TrackOrdering& ordering, EDatabaseType kinds, const std::shared_ptr<TrackCollection>& collection)
{
    std::shared_ptr<StatementInterface> unused;
    return getTrackCollection(ordering, unused, kinds, collection);
}

std::shared_ptr<TrackCollection> Crate_1_8_1::getTrackCollection(const TrackOrdering& ordering,
    std::shared_ptr<StatementInterface>&, EDatabaseType kinds, const std::shared_ptr<TrackCollection>& collection)
{
    const std::shared_ptr<Librarian> librarian = _librarian.lock();
    if (!librarian || !_path.getValue().empty() || !_devices.empty())
        return nullptr;
    return librarian->getAllTracks(ordering, kinds, collection, DatabaseInterruptor());
}

void Crate_1_8_1::setDatabase(const std::shared_ptr<Database>& database)
{
    _database = database;
    if (database)
        _librarian = std::dynamic_pointer_cast<Librarian>(database->getRecordContext());
}

void Crate_1_8_1::setLibrarian(const std::shared_ptr<Librarian>& librarian)
{
    _librarian = librarian;
}

void Crate_1_8_1::addDevice(const std::shared_ptr<Device>& device)
{
    if (!device)
        return;
    const std::string path = device->getPath();
    for (const std::weak_ptr<Device>& held : _devices) {
        const std::shared_ptr<Device> live = held.lock();
        if (live && live->getPath() == path)
            return;
    }
    _devices.push_back(device);
}

void Crate_1_8_1::addDevices(const std::vector<std::shared_ptr<Device>>& devices)
{
    for (const std::shared_ptr<Device>& device : devices)
        addDevice(device);
}

std::string Crate_1_8_1::escapeForRegularExpression(const std::string& text)
{
    return legacysql::literalRegularExpression(text);
}

EErrorCode Crate_1_8_1::findAll(DatabaseConnectionInterface& connection, Records& records)
{
    const EErrorCode result = legacysql::caught([&] { return findAllWhere(connection, {}, CombineAnd, {}, records); });
    const std::shared_ptr<Database> database = connection.getDatabase();
    for (const Pointer& record : records)
        if (record)
            record->setDatabase(database);
    return result;
}

EErrorCode Crate_1_8_1::findById(DatabaseConnectionInterface& connection, long long id, Crate_1_8_1& record)
{
    record._id.setValue(id);
    Crate_1_8_1 found;
    const EErrorCode result
        = legacysql::caught([&] { return findFirstMatching({ &record._id }, false, connection, found); });
    if (result != Ok)
        return result;
    record = found;
    record._devices.clear();
    record.setDatabase(connection.getDatabase());
    return Ok;
}

EErrorCode Crate_1_8_1::findByTitleAndNoParent(
    DatabaseConnectionInterface& connection, const std::string& title, Crate_1_8_1& record)
{
    return findOne(connection, kStatementFindByTitleAndNoParent,
        kSelectCrate + " WHERE title = ? AND j1.crateParentId = id", { title }, record);
}

EErrorCode Crate_1_8_1::findByParentIdAndTitle(
    DatabaseConnectionInterface& connection, long long parentId, const std::string& title, Crate_1_8_1& record)
{
    return findOne(connection, kStatementFindByParentIdAndTitle,
        kSelectCrate + " WHERE title = ? AND j1.crateParentId = ? AND j1.crateOriginId != j1.crateParentId",
        { title, parentId }, record);
}

EErrorCode Crate_1_8_1::findByTitlePath(
    DatabaseConnectionInterface& connection, const Titles& titles, Crate_1_8_1& record)
{
    if (titles.empty())
        return static_cast<EErrorCode>(42);
    EErrorCode result = findByTitleAndNoParent(connection, titles.front(), record);
    for (std::size_t i = 1; i < titles.size() && result == Ok; ++i)
        result = findByParentIdAndTitle(connection, record._id.getValue(), titles[i], record);
    return result;
}

EErrorCode Crate_1_8_1::findOrCreateByTitlePath(
    DatabaseConnectionInterface& connection, const Titles& titles, Crate_1_8_1& record)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    const bool withLibrarian = database && database->getRecordContext();
    if (titles.empty())
        return GenericFailure;
    const auto missing = [&] {
        if (!database)
            return NoDatabase;
        return withLibrarian ? kCrateCannotBeCreated : NoLibrarian;
    };
    EErrorCode result = findByTitleAndNoParent(connection, titles.front(), record);
    if (result == NoMoreRows)
        return missing();
    // A missing title ends the walk: the titles after it would be looked up
    // under a crate that is not their parent.
    for (std::size_t i = 1; i < titles.size() && result == Ok; ++i) {
        result = findByParentIdAndTitle(connection, record._id.getValue(), titles[i], record);
        if (result == NoMoreRows)
            return missing();
    }
    return result;
}

EErrorCode Crate_1_8_1::getHighestId(DatabaseConnectionInterface& connection, long long& highest)
{
    highest = 0;
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = legacysql::prepareOnce(connection, "SELECT MAX(id) FROM Crate", statement);
    if (result == Ok)
        result = statement->executeForNextResult();
    if (result != Ok)
        return result;
    ColumnValue read;
    result = statement->getResult(Integer64, 0, read);
    if (result != Ok)
        return result;
    if (const long long* value = std::get_if<long long>(&read)) {
        highest = *value;
        return Ok;
    }
    return isBlank(read) ? NullValue : WrongValueType;
}

EErrorCode Crate_1_8_1::findCrateAndChildrenByTitlePathAndReturnListOfUniqueCrateIds(
    DatabaseConnectionInterface& connection, const Titles& titles, std::vector<long long>& ids)
{
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = legacysql::cached(connection, kCrateKey, kStatementFindWithChildren,
        "SELECT id FROM Crate WHERE " + legacysql::kPathPrefixCondition, statement);
    if (result != Ok)
        return result;
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return NoDatabase;
    ids.clear();
    std::lock_guard<StatementInterface> lock(*statement);
    result = statement->bindValues({ convertFromVectorCratePathToStringCratePath(titles) });
    if (result != Ok)
        return result;
    return stepRows(*statement, [&](StatementInterface& row) {
        long long id = 0;
        if (row.getResult(0, id) == Ok)
            ids.push_back(database->convertIdToUniqueListId(id, Crate));
        return Ok;
    });
}

EErrorCode Crate_1_8_1::findAllRootCratesOrderedAlphabetically(
    DatabaseConnectionInterface& connection, Records& records)
{
    records.clear();
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = legacysql::cached(connection, kCrateKey, kStatementFindAllRoots,
        kSelectCrate + " WHERE j1.crateParentId = id ORDER BY UPPER(title)", statement);
    if (result != Ok)
        return result;
    const std::shared_ptr<Database> database = connection.getDatabase();
    std::lock_guard<StatementInterface> lock(*statement);
    return stepRows(*statement, [&](StatementInterface& row) {
        auto record = std::make_shared<Crate_1_8_1>();
        if (Crate_1_8_1::readColumns(row, *record) == Ok) {
            record->setDatabase(database);
            records.push_back(std::move(record));
        }
        return Ok;
    });
}

EErrorCode Crate_1_8_1::removeCrateAndSubCratesByCratePath(
    DatabaseConnectionInterface& connection, const Titles& titles)
{
    if (titles.empty())
        return Ok;
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result
        = prepareOnce(connection, "DELETE FROM Crate WHERE " + legacysql::kPathPrefixCondition, statement);
    if (result == Ok)
        result = statement->executeForNoResultWithValues({ convertFromVectorCratePathToStringCratePath(titles) });
    if (result == Ok)
        connection.dataWasRemoved();
    return result;
}

EErrorCode Crate_1_8_1::updateCratePathsFrom(
    DatabaseConnectionInterface& connection, const Titles& oldTitles, const Titles& newTitles)
{
    Records crates;
    EErrorCode result = findAll(connection, crates);
    if (result != Ok)
        return result;
    const std::string oldText = convertFromVectorCratePathToStringCratePath(oldTitles);
    const std::string newText = convertFromVectorCratePathToStringCratePath(newTitles);
    for (const Pointer& crate : crates) {
        const std::string& path = crate->_path.getValue();
        if (oldText.empty())
            crate->_path.setValue(newText + path);
        else if (path.compare(0, oldText.size(), oldText) == 0)
            crate->_path.setValue(newText + path.substr(oldText.size()));
        else
            continue;
        result = crate->update();
        if (result != Ok)
            return result;
    }
    return Ok;
}

EErrorCode Crate_1_8_1::renameCrateByCratePath(
    DatabaseConnectionInterface& connection, const Titles& titles, const std::string& newTitle)
{
    if (titles.empty())
        return Ok;
    EErrorCode result = legacysql::runCached(connection, kCrateKey, kStatementRename,
        "UPDATE Crate SET title = ? WHERE path = ?", { newTitle, convertFromVectorCratePathToStringCratePath(titles) });
    if (result != Ok)
        return result;
    Titles renamed = titles;
    renamed.back() = newTitle;
    return updateCratePathsFrom(connection, titles, renamed);
}

EErrorCode Crate_1_8_1::moveCrateByIdToCrateById(
    DatabaseConnectionInterface& connection, long long crateId, long long targetId)
{
    // The moved crates: the crate and everything below it. A target among
    // them would make the crate its own ancestor, so nothing is written.
    std::vector<long long> moved;
    EErrorCode result = CrateHierarchy_1_8_1::findAllChildrenOfCrateById(connection, crateId, moved);
    if (result != Ok)
        return result;
    if (targetId != crateId && std::find(moved.begin(), moved.end(), targetId) != moved.end())
        return InvalidValue;
    moved.push_back(crateId);

    Crate_1_8_1 target;
    Crate_1_8_1 crate;
    result = findById(connection, targetId, target);
    if (result == Ok)
        result = findById(connection, crateId, crate);
    if (result != Ok)
        return result;

    result = CrateParentList_1_8_1::removeByCrateOriginId(connection, crateId);
    if (result != Ok)
        return result;
    for (const long long member : moved) {
        result = CrateHierarchy_1_8_1::removeByCrateIdChildAndNotCrateId(connection, member, crateId);
        if (result != Ok)
            return result;
    }
    CrateParentList_1_8_1 parent;
    parent._crateOriginId.setValue(crateId);
    parent._crateParentId.setValue(targetId);
    result = parent.save(connection);
    if (result != Ok)
        return result;
    if (targetId != crateId) {
        std::vector<long long> ancestors;
        result = CrateHierarchy_1_8_1::findAllCrateIdsWhereCrateIdChildIs(connection, targetId, ancestors);
        if (result != Ok)
            return result;
        ancestors.push_back(targetId);
        for (const long long ancestor : ancestors) {
            result = CrateHierarchy_1_8_1::addCrateByCrateIdToCratesByCrateIds(connection, ancestor, moved);
            if (result != Ok)
                return result;
        }
    }
    Titles newPath = targetId == crateId ? Titles() : target.getCratePath();
    newPath.push_back(crate._title.getValue());
    return updateCratePathsFrom(connection, crate.getCratePath(), newPath);
}

} // namespace librarian
