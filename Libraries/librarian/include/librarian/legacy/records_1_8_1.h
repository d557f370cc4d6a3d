#pragma once
// The crate tables of schema 1.8.1, when crates had tables of their own:
// "Crate" (id, title, path), "CrateParentList" (one parent row per crate, a
// root names itself), "CrateHierarchy" (one row per ancestor and descendant)
// and "CrateTrackList" (the tracks of a crate). The migration to the list
// tables reads them through these records; the compatibility views of the
// list tables still carry their names.
//
// Design notes:
// - A crate's path text is every title from the root down, each followed by
//   ";" ("House;Deep;"). A crate and everything below it are selected by
//   that text as a prefix, compared byte for byte with
//   substr(path, 1, length(?1)) = ?1: no wildcard in a title counts, and
//   case is kept ("House;" is no prefix of "house;" nor of "Housework;").
// - Titles put into REGEXP patterns are escaped, so they match literally.
// - Queries across attached libraries run once per group of attached files
//   and the groups' ordered rows are merged; the drive text and LIKE escape
//   characters are bound, never written into the text.
// - The statements of these records are cached under keys of their own, so
//   they never meet those of the current list records.

#include "librarian/database.h"
#include "librarian/mappingclass.h"
#include "librarian/tracks/trackcolumn.h"
#include "librarian/value.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace librarian
{

class DatabaseInterruptor;
class Device;
class Librarian;
class MultipleDatabaseConnectionInterface;
class Track;
class TrackCollection;

class Crate_1_8_1 : public MappingClass<Crate_1_8_1>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameTitle;
    static const std::string kColumnNamePath;
    static constexpr char kCratePathSeparator = ';';
    static constexpr const char* kStatementKeyTag = "crate-1.8.1:";

    // Statement kinds cached under kTableName.
    static constexpr auto kStatementFindByTitleAndNoParent
        = static_cast<DatabaseConnectionInterface::EStatementType>(12);
    static constexpr auto kStatementFindByParentIdAndTitle
        = static_cast<DatabaseConnectionInterface::EStatementType>(13);
    static constexpr auto kStatementFindAllRoots = static_cast<DatabaseConnectionInterface::EStatementType>(14);
    static constexpr auto kStatementRename = static_cast<DatabaseConnectionInterface::EStatementType>(17);
    static constexpr auto kStatementFindWithChildren = static_cast<DatabaseConnectionInterface::EStatementType>(19);

    using Pointer = std::shared_ptr<Crate_1_8_1>;
    using Records = std::vector<Pointer>;
    using Titles = std::vector<std::string>;
    using Connections = std::vector<std::shared_ptr<DatabaseConnectionInterface>>;

    static std::vector<ColumnAccessor> initOffsets();

    Crate_1_8_1();
    explicit Crate_1_8_1(const std::shared_ptr<Database>& database);
    Crate_1_8_1(const Crate_1_8_1& other);
    Crate_1_8_1& operator=(const Crate_1_8_1& other);

    // Inserts the row (an id not set is the table's highest plus one) and
    // links the record to the connection's database.
    EErrorCode save(DatabaseConnectionInterface& connection) override;
    // Rewrites the row of the record's id through its own database:
    // NoLiveDevice (32) without one, NoMetaDataConnection without connection.
    EErrorCode update();

    Titles getCratePath() const;
    void setCratePath(const Titles& titles);
    static std::string convertFromVectorCratePathToStringCratePath(const Titles& titles);
    // -1 without a live database.
    long long getUniqueCrateId() const;
    // Adds the track (a row id of the crate's database) unless it is there.
    EErrorCode addTrackById(long long trackId);

    // Every track of the requested kinds for a crate with an empty path and
    // no devices; otherwise (or without a Librarian) no collection.
    std::shared_ptr<TrackCollection> getTrackCollection(
        EDatabaseType kinds, const std::shared_ptr<TrackCollection>& collection);
    std::shared_ptr<TrackCollection> getTrackCollection(
        const TrackOrdering& ordering, EDatabaseType kinds, const std::shared_ptr<TrackCollection>& collection);
    std::shared_ptr<TrackCollection> getTrackCollection(const TrackOrdering& ordering,
        std::shared_ptr<StatementInterface>& statement, EDatabaseType kinds,
        const std::shared_ptr<TrackCollection>& collection);

    void setDatabase(const std::shared_ptr<Database>& database);
    std::shared_ptr<Database> getDatabase() const { return _database.lock(); }
    void setLibrarian(const std::shared_ptr<Librarian>& librarian);
    std::shared_ptr<Librarian> getLibrarian() const { return _librarian.lock(); }
    // A device whose path is already listed (by a live device) is not added again.
    void addDevice(const std::shared_ptr<Device>& device);
    void addDevices(const std::vector<std::shared_ptr<Device>>& devices);
    std::size_t numberOfDevices() const { return _devices.size(); }

    // Look-ups in one library.
    static EErrorCode findAll(DatabaseConnectionInterface& connection, Records& records);
    static EErrorCode findById(DatabaseConnectionInterface& connection, long long id, Crate_1_8_1& record);
    static EErrorCode findByTitleAndNoParent(
        DatabaseConnectionInterface& connection, const std::string& title, Crate_1_8_1& record);
    static EErrorCode findByParentIdAndTitle(
        DatabaseConnectionInterface& connection, long long parentId, const std::string& title, Crate_1_8_1& record);
    static EErrorCode findByTitlePath(
        DatabaseConnectionInterface& connection, const Titles& titles, Crate_1_8_1& record);
    // Finds every title (this schema creates no crate here): the code of the
    // first title missing, 102 (NoLibrarian without one, NoDatabase without
    // a database), and the record then holds the last crate found.
    static EErrorCode findOrCreateByTitlePath(
        DatabaseConnectionInterface& connection, const Titles& titles, Crate_1_8_1& record);
    static EErrorCode getHighestId(DatabaseConnectionInterface& connection, long long& highest);
    static EErrorCode findCrateAndChildrenByTitlePathAndReturnListOfUniqueCrateIds(
        DatabaseConnectionInterface& connection, const Titles& titles, std::vector<long long>& ids);
    static EErrorCode findAllRootCratesOrderedAlphabetically(DatabaseConnectionInterface& connection, Records& records);

    // Look-ups across attached libraries.
    static EErrorCode findAllRootCratesOrderedAlphabetically(
        MultipleDatabaseConnectionInterface& multi, EDatabaseType kinds, Records& records);
    static EErrorCode findAllRootCratesOrderedAlphabetically(
        MultipleDatabaseConnectionInterface& multi, const Connections& connections, Records& records);
    static EErrorCode findAllByCrateParent(MultipleDatabaseConnectionInterface& multi, const Connections& connections,
        const Crate_1_8_1& parent, Records& records);
    static EErrorCode findByParentUniqueCrateId(
        MultipleDatabaseConnectionInterface& multi, const std::vector<long long>& parentIds, Records& records);
    static EErrorCode getUniqueCrateIdsForCratePath(MultipleDatabaseConnectionInterface& multi,
        const Connections& connections, const Titles& titles, std::vector<long long>& ids);
    static EErrorCode findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(
        MultipleDatabaseConnectionInterface& multi, EDatabaseType kinds, Titles& titles);
    static EErrorCode findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(
        MultipleDatabaseConnectionInterface& multi, const Connections& connections, Titles& titles);
    static EErrorCode findAllWithParentOrderedAlphabeticallyReturnCrateNames(MultipleDatabaseConnectionInterface& multi,
        const Connections& connections, const Titles& parentTitles, Titles& titles);

    // Tree edits in one library (no transaction of their own).
    static EErrorCode removeCrateAndSubCratesByCratePath(DatabaseConnectionInterface& connection, const Titles& titles);
    static EErrorCode updateCratePathsFrom(
        DatabaseConnectionInterface& connection, const Titles& oldTitles, const Titles& newTitles);
    static EErrorCode renameCrateByCratePath(
        DatabaseConnectionInterface& connection, const Titles& titles, const std::string& newTitle);
    // Refuses (InvalidValue, nothing written) a target that is the crate's
    // own sub-crate; the crate itself as target makes it a root.
    static EErrorCode moveCrateByIdToCrateById(
        DatabaseConnectionInterface& connection, long long crateId, long long targetId);

    // A REGEXP pattern that matches the text literally.
    static std::string escapeForRegularExpression(const std::string& text);

    ValuePrimaryKey<long long> _id;
    Value<std::string> _title;
    Value<std::string> _path;

private:
    std::weak_ptr<Database> _database;
    std::weak_ptr<Librarian> _librarian;
    std::vector<std::weak_ptr<Device>> _devices;
};

std::vector<Crate_1_8_1::ColumnAccessor> initOffsetsCrate_1_8_1();

class CrateHierarchy_1_8_1 : public MappingClass<CrateHierarchy_1_8_1>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameCrateId;
    static const std::string kColumnNameCrateIdChild;
    static constexpr const char* kStatementKeyTag = "crate-1.8.1:";
    static constexpr auto kStatementFindChildren = static_cast<DatabaseConnectionInterface::EStatementType>(21);
    static constexpr auto kStatementRemoveChildNotOf = static_cast<DatabaseConnectionInterface::EStatementType>(22);

    static std::vector<ColumnAccessor> initOffsets();

    CrateHierarchy_1_8_1();

    // Stores the pair unless it is stored already.
    EErrorCode save(DatabaseConnectionInterface& connection) override;

    static EErrorCode removeByCrateIdChild(DatabaseConnectionInterface& connection, long long crateIdChild);
    static EErrorCode removeByCrateIdChildAndNotCrateId(
        DatabaseConnectionInterface& connection, long long crateIdChild, long long crateId);
    // A row (crateId, each id) for every id but crateId itself.
    static EErrorCode addCrateByCrateIdToCratesByCrateIds(
        DatabaseConnectionInterface& connection, long long crateId, const std::vector<long long>& crateIds);
    static EErrorCode findAllChildrenOfCrateById(
        DatabaseConnectionInterface& connection, long long crateId, std::vector<long long>& crateIdsChildren);
    // The list is left as it was on a failure.
    static EErrorCode findAllCrateIdsWhereCrateIdChildIs(
        DatabaseConnectionInterface& connection, long long crateIdChild, std::vector<long long>& crateIds);

    ValueForeignKey<long long, Crate_1_8_1> _crateId;
    ValueForeignKey<long long, Crate_1_8_1> _crateIdChild;
};

std::vector<CrateHierarchy_1_8_1::ColumnAccessor> initOffsetsCrateHierarchy();

class CrateParentList_1_8_1 : public MappingClass<CrateParentList_1_8_1>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameCrateOriginId;
    static const std::string kColumnNameCrateParentId;
    static constexpr const char* kStatementKeyTag = "crate-1.8.1:";

    static std::vector<ColumnAccessor> initOffsets();

    CrateParentList_1_8_1();

    // Inserts the row unless an equal row is stored.
    EErrorCode save(DatabaseConnectionInterface& connection) override;

    // NoDatabase, NoMoreRows, MoreThanOneRow, or Ok with `out` holding the
    // row (a column marked changed only when its value differs).
    static EErrorCode findByCrateOriginId(
        DatabaseConnectionInterface& connection, long long crateOriginId, CrateParentList_1_8_1& out);
    static EErrorCode removeByCrateOriginId(DatabaseConnectionInterface& connection, long long crateOriginId);

    ValueForeignKey<long long, Crate_1_8_1> _crateOriginId;
    ValueForeignKey<long long, Crate_1_8_1> _crateParentId;
};

std::vector<CrateParentList_1_8_1::ColumnAccessor> initOffsetsCrateParentList();

class CrateTrackList_1_8_1 : public MappingClass<CrateTrackList_1_8_1>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameCrateId;
    static const std::string kColumnNameTrackId;
    static constexpr const char* kStatementKeyTag = "crate-1.8.1:";
    static constexpr int kNumberOfResultsToAppendToTrackCollectionAtOnce = 500;
    // Read by the hundred thousand and dropped together.
    static constexpr bool kReadInBlocks = true;

    using Connections = std::vector<std::shared_ptr<DatabaseConnectionInterface>>;

    static std::vector<ColumnAccessor> initOffsets();

    CrateTrackList_1_8_1();

    // Inserts the row unless an equal row is stored.
    EErrorCode save(DatabaseConnectionInterface& connection) override;

    // Appends the entries of the track (the list is not cleared).
    static EErrorCode findAllByTrackId(DatabaseConnectionInterface& connection, long long trackId,
        std::vector<std::shared_ptr<CrateTrackList_1_8_1>>& out);
    // Removes the tracks from the crate of the path and every crate below it.
    static EErrorCode removeTracksByIdFromCrateByCratePathAndCrateSiblings(DatabaseConnectionInterface& connection,
        const std::vector<long long>& trackIds, const std::vector<std::string>& cratePath);

    // The tracks of a crate path over the attached libraries, as universal
    // ids handed to the collection 500 at a time, which is then complete.
    static EErrorCode findAllTracksOfCratePathWithOrderReturnListOfUniversalIds(
        MultipleDatabaseConnectionInterface& multi, const std::vector<std::string>& cratePath,
        const TrackOrdering& ordering, EDatabaseType kinds, const std::shared_ptr<TrackCollection>& collection);
    static EErrorCode findAllTracksOfCratePathWithOrderReturnListOfUniversalIds(
        MultipleDatabaseConnectionInterface& multi, const std::vector<std::string>& cratePath,
        const TrackOrdering& ordering, std::shared_ptr<StatementInterface>& statement, EDatabaseType kinds,
        const std::shared_ptr<TrackCollection>& collection);
    static EErrorCode findAllTracksOfCratePathOfDatabasesWithOrderReturnListOfUniversalIds(
        MultipleDatabaseConnectionInterface& multi, const std::vector<std::string>& cratePath,
        const Connections& connections, const TrackOrdering& ordering, std::shared_ptr<StatementInterface>& statement,
        const std::shared_ptr<TrackCollection>& collection);
    static EErrorCode findAllTracksOfCratePathWithoutSubcratesReturnListOfUniversalIds(
        MultipleDatabaseConnectionInterface& multi, const std::vector<std::string>& cratePath,
        const Connections& connections, const TrackOrdering& ordering, std::shared_ptr<StatementInterface>& statement,
        const std::shared_ptr<TrackCollection>& collection);
    static EErrorCode findAllTracksOfCratePathOfDatabasesWithOrderReturnListOfUniversalIds(
        MultipleDatabaseConnectionInterface& multi, const std::vector<std::string>& cratePath,
        const Connections& connections, const TrackOrdering& ordering, bool includeSubcrates,
        std::shared_ptr<StatementInterface>& statement, const std::shared_ptr<TrackCollection>& collection);

    ValueForeignKey<long long, Crate_1_8_1> _crateId;
    ValueForeignKey<long long, Track> _trackId;
};

std::vector<CrateTrackList_1_8_1::ColumnAccessor> initOffsetsCrateTrackList();

// The code of a crate this schema cannot create.
constexpr EErrorCode kCrateCannotBeCreated = static_cast<EErrorCode>(102);

} // namespace librarian
