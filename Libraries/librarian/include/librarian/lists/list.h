#pragma once
// One user list of a library (playlist, history list, prepare list or
// crate): a row of "List", found by (id, type), named by its path of titles.
//
// Design note: a list path is stored as its titles each followed by ";"; a
// title that is empty or holds ";" cannot be part of a path.

#include "librarian/databaseinterruptor.h"
#include "librarian/listtype.h"
#include "librarian/mappingclass.h"
#include "librarian/tracks/trackcolumn.h"
#include "librarian/value.h"

#include <memory>
#include <string>
#include <vector>

namespace librarian
{

class Database;
class Track;
class TrackCollection;

class List : public MappingClass<List>, public std::enable_shared_from_this<List>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameType;
    static const std::string kColumnNameTitle;
    static const std::string kColumnNamePath;
    static const std::string kColumnNameIsFolder;
    static const std::string kColumnNameTrackCount;
    static const std::string kColumnNameOrdering;
    static constexpr char kPathSeparator = ';';

    static std::vector<ColumnAccessor> initOffsets();

    List();
    List(const List& other);
    List& operator=(const List& other);
    ~List() override = default;

    // "A;B;" for the parts A and B, "" for none; throws librarian::exception
    // "List path is invalid" (InvalidListPath) for an empty part or one that
    // holds ";".
    static std::string convertFromVectorListPathToStringListPath(const std::vector<std::string>& parts);

    long long getId() const { return _id.getValue(); }
    EListType getType() const { return static_cast<EListType>(_type.getValue()); }
    bool isType(EListType type) const { return getType() == type; }
    std::shared_ptr<Database> getDatabase() const { return _database.lock(); }
    void setDatabase(const std::shared_ptr<Database>& database) { _database = database; }

    // The list's own search over its entries: the tracks that hold every
    // word in a column not excluded, in the ordering (entry order when it is
    // empty), appended to `result` in batches and completed.
    virtual EErrorCode findAndFillResultCollection(DatabaseConnectionInterface& connection,
        const std::vector<std::string>& words, const Track& track, const std::vector<ValueBase*>& excludedColumns,
        const TrackOrdering& ordering, const TrackCollection& collection,
        const std::shared_ptr<TrackCollection>& result, DatabaseInterruptor interruptor);

    ValuePrimaryKey<long long> _id;
    ValuePrimaryKey<int> _type;
    Value<std::string> _title;
    Value<std::string> _path;
    Value<bool> _isFolder;
    Value<int> _trackCount;
    ValueNullable<int> _ordering;

private:
    std::weak_ptr<Database> _database;
};

} // namespace librarian
