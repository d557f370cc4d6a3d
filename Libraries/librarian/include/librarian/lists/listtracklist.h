#pragma once
// One entry of a list: a row of "ListTrackList" placing a track of this
// library (a local reference row for a track of another library) at a
// position of a playlist, history list, prepare list or crate, with where
// the track comes from (its id there and that library's uuid). The views of
// the older per-kind entry tables and their triggers are made here too.
//
// Design notes:
// - The entry's universal id is a run-time value, never stored. Entries read
//   from a list get the universal id of their track row in the list's own
//   library, the id the list's track queries report.
// - A multi-row write that updates stored entries deletes them and inserts
//   them anew, so the track counts of the lists follow the entries (the
//   counting triggers fire on insert and delete only).

#include "librarian/databaseinterruptor.h"
#include "librarian/listtype.h"
#include "librarian/lists/listtracklistentry.h"
#include "librarian/mappingclass.h"
#include "librarian/tracks/trackcolumn.h"
#include "librarian/value.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace librarian
{

class Database;
class LibraryDirectory;
class List;
class MultipleDatabaseConnectionInterface;
class Track;
class TrackCollection;

class ListTrackList : public MappingClass<ListTrackList>
{
public:
    using Pointer = std::shared_ptr<ListTrackList>;

    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameListId;
    static const std::string kColumnNameListType;
    static const std::string kColumnNameTrackId;
    // Its text is "trackIdInOriginDatabase".
    static const std::string kColumnNameTrackIdOnOriginDatabase;
    static const std::string kColumnNameDatabaseUuid;
    static const std::string kColumnNameTrackNumber;
    static constexpr int kNumberOfTracksToAddToListTrackListAtOnce = 500;
    static constexpr int kNumberOfResultsToAppendToTrackCollectionAtOnce = 500;
    // Statement cache kinds under the table name.
    static constexpr DatabaseConnectionInterface::EStatementType kStatementRemoveAllOfType
        = static_cast<DatabaseConnectionInterface::EStatementType>(49);
    static constexpr DatabaseConnectionInterface::EStatementType kStatementRemoveAllOfList
        = static_cast<DatabaseConnectionInterface::EStatementType>(50);
    static constexpr DatabaseConnectionInterface::EStatementType kStatementUpdateTrackNumber
        = static_cast<DatabaseConnectionInterface::EStatementType>(56);

    static std::vector<ColumnAccessor> initOffsets();

    ListTrackList();

    // The universal id of the entry's track as the library of its uuid
    // knows the track id (-1 when no open library has that uuid).
    long long getUniversalId(const LibraryDirectory& libraries) const;
    void setUniversalId(const LibraryDirectory& libraries) { _universalId = getUniversalId(libraries); }
    // The universal id of the entry's track row in the list's library.
    void setUniversalId(Database& listDatabase);
    long long getUniversalId() const { return _universalId; }

    // Multi-row insert (see MappingClass). With UpdateExisting the stored
    // entries of the same ids are replaced: deleted and inserted anew, all
    // in one savepoint.
    template <typename Iterator>
    static EErrorCode insertMultiplePtr(DatabaseConnectionInterface& connection, Iterator first, Iterator last,
        InsertConflict conflict = InsertConflict::Fail)
    {
        if (conflict == InsertConflict::Fail || first == last)
            return MappingClass<ListTrackList>::insertMultiplePtr(connection, first, last);
        std::vector<long long> ids;
        for (Iterator it = first; it != last; ++it)
            if (!(*it)->_id.isNull())
                ids.push_back((*it)->_id.getValue());
        detail::Savepoint savepoint(connection, "list_entries_replace");
        EErrorCode result = savepoint.begin();
        if (result != Ok)
            return result;
        result = removeByIds(connection, ids);
        if (result == Ok)
            result = MappingClass<ListTrackList>::insertMultiplePtr(connection, first, last);
        if (result == Ok)
            result = savepoint.release();
        if (result != Ok)
            savepoint.rollBackAfterFailure();
        return result;
    }

    // Views "PlaylistTrackList", "HistorylistTrackList",
    // "PreparelistTrackList" and (with the flag) "CrateTrackList".
    static EErrorCode createViews(DatabaseConnectionInterface& connection, bool withCrate);
    static EErrorCode createViewForCrateListTrackList(DatabaseConnectionInterface& connection);
    static EErrorCode createTriggers(DatabaseConnectionInterface& connection, bool withCrate);
    static EErrorCode createAllSubTriggersOfPlaylistTrackList(DatabaseConnectionInterface& connection);
    static EErrorCode createAllSubTriggersOfHistorylistTrackList(DatabaseConnectionInterface& connection);
    static EErrorCode createAllSubTriggersOfPreparelistTrackList(DatabaseConnectionInterface& connection);
    static EErrorCode createAllSubTriggersOfCrateListTrackList(DatabaseConnectionInterface& connection);
    static EErrorCode createInsertTriggerCrateTrackList(DatabaseConnectionInterface& connection);
    // The crate entry view takes no updates: creates nothing.
    static EErrorCode createUpdateTriggerCrateTrackList(DatabaseConnectionInterface& connection);

    // Deletes the entries of every list of the type, or of one list.
    static EErrorCode removeAll(EListType type, DatabaseConnectionInterface& connection);
    static EErrorCode removeAll(EListType type, long long listId, DatabaseConnectionInterface& connection);
    // removeAll of the type, and marks the file for clean-up.
    static EErrorCode clear(EListType type, DatabaseConnectionInterface& connection);
    // Deletes the entries with these row ids (the counts follow).
    static EErrorCode removeByIds(DatabaseConnectionInterface& connection, const std::vector<long long>& ids);

    // Appended to `out`, which is not cleared first.
    static EErrorCode findAllByTrackIdAndListType(
        DatabaseConnectionInterface& connection, long long trackId, EListType type, std::vector<Pointer>& out);
    // In play order, each with its universal id set.
    static EErrorCode findAllByListIdOrderedByPlayOrder(
        DatabaseConnectionInterface& connection, long long listId, EListType type, std::vector<Pointer>& out);
    // Gives the list's entry of the track with the old number the new one.
    static EErrorCode updateTrackNumber(DatabaseConnectionInterface& connection, long long listId, EListType type,
        long long trackId, int oldNumber, int newNumber);
    // The entries of the list at the path (with `withSubLists` also of the
    // lists of the type below it) in the databases of `connections`, in
    // list order or the ordering, filtered by the collection's filters,
    // appended to it 500 at a time; the collection is completed at the end.
    // A folder or crate gives each track once per database.
    static EErrorCode findAllTracksOfListPathOfDatabasesWithOrderReturnListOfUniversalIds(
        MultipleDatabaseConnectionInterface& connection, EListType type, const std::vector<std::string>& path,
        bool isFolder, const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections,
        const TrackOrdering& ordering, bool withSubLists, const std::shared_ptr<TrackCollection>& collection,
        DatabaseInterruptor interruptor);
    static EErrorCode findAllTracksOfListPathOfDatabasesWithOrderReturnListOfUniversalIds(
        MultipleDatabaseConnectionInterface& connection, EListType type, const std::vector<std::string>& path,
        bool isFolder, const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections,
        const TrackOrdering& ordering, const std::shared_ptr<TrackCollection>& collection,
        DatabaseInterruptor interruptor);
    static EErrorCode findAllTracksOfListPathWithoutSublistsReturnListOfUniversalIds(
        MultipleDatabaseConnectionInterface& connection, EListType type, const std::vector<std::string>& path,
        bool isFolder, const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections,
        const TrackOrdering& ordering, const std::shared_ptr<TrackCollection>& collection,
        DatabaseInterruptor interruptor);
    // The same in the one library of the connection.
    static EErrorCode findAllTracksOfListPathWithOrder(DatabaseConnectionInterface& connection, EListType type,
        const std::vector<std::string>& path, bool isFolder, const TrackOrdering& ordering, bool withSubLists,
        const std::shared_ptr<TrackCollection>& collection, DatabaseInterruptor interruptor);
    // Adds `amount` to the number of every entry of the list numbered
    // `first` or higher.
    static EErrorCode increaseTrackNumberByWhereTrackNumberLargerThan(
        DatabaseConnectionInterface& connection, long long listId, EListType type, int first, int amount);
    // Removes the tracks from the list at the path and from every list below
    // it (paths compared exactly); InvalidListPath for a bad path.
    static EErrorCode removeTracksByIdFromListByListPathAndListSiblings(DatabaseConnectionInterface& connection,
        const std::vector<long long>& trackIds, EListType type, const std::vector<std::string>& path);
    static EErrorCode removeAllEntriesOfList(DatabaseConnectionInterface& connection, long long listId, EListType type);
    // Every entry of the track in the list (numbers of the others stay).
    static EErrorCode removeEntryOfListByUniversalId(
        DatabaseConnectionInterface& connection, long long listId, EListType type, long long universalId);
    static EErrorCode removeEntriesOfListByUniversalId(DatabaseConnectionInterface& connection, long long listId,
        EListType type, const std::vector<long long>& universalIds);
    static EErrorCode removeEntryOfListByUniversalIdAndUpdatePlayorder(
        DatabaseConnectionInterface& connection, long long listId, EListType type, long long universalId);
    static EErrorCode removeEntriesOfListByUniversalIdAndUpdatePlayorder(DatabaseConnectionInterface& connection,
        long long listId, EListType type, const std::vector<long long>& universalIds);
    static EErrorCode removeEntryOfListByTrackNumber(
        DatabaseConnectionInterface& connection, long long listId, EListType type, int number);
    static EErrorCode removeEntriesOfListByTrackNumber(
        DatabaseConnectionInterface& connection, long long listId, EListType type, const std::vector<int>& numbers);
    // Writes the entries (by entry id, replacing stored ones) numbered 1 … n
    // in vector order.
    static EErrorCode saveListEntries(DatabaseConnectionInterface& connection, long long listId, EListType type,
        const std::vector<ListTrackListEntry>& entries);
    // NoMoreRows (out untouched) for a list without entries.
    static EErrorCode getHightestTrackNumber(
        DatabaseConnectionInterface& connection, long long listId, EListType type, int& out);
    // The unique list ids of the lists holding any of the track rows, each
    // once; `out` is replaced (left alone for no ids or no library).
    static EErrorCode findAllContainingTrackIdReturnUniqueListIds(
        DatabaseConnectionInterface& connection, const std::vector<long long>& trackIds, std::vector<long long>& out);

    ValuePrimaryKey<long long> _id;
    ValueForeignKeyTuple<long long, List> _listId;
    ValueForeignKeyTuple<int, List> _listType;
    ValueForeignKey<long long, Track> _trackId;
    Value<long long> _trackIdInOriginDatabase;
    Value<std::string> _databaseUuid;
    Value<int> _trackNumber;

private:
    long long _universalId;
};

} // namespace librarian
