#pragma once
// The table "CopiedTrack" as schemas 1.3.0 (the copy's track id alone) and
// 1.4.0 (with the source library's uuid and the track's id there) laid it
// out. The migration steps to those versions create the table from these
// column lists, whatever the current record of the table looks like.

#include "librarian/mappingclass.h"
#include "librarian/value.h"

#include <string>
#include <vector>

namespace librarian
{

class DatabaseConnectionInterface;
class Track;

class CopiedTrack1_3_0 : public MappingClass<CopiedTrack1_3_0>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameTrackId;
    static constexpr const char* kStatementKeyTag = "copied-1.3.0:";

    static std::vector<ColumnAccessor> initOffsets();

    CopiedTrack1_3_0();
    CopiedTrack1_3_0(const CopiedTrack1_3_0& other);
    CopiedTrack1_3_0& operator=(const CopiedTrack1_3_0& other);

    // Ok with exists true, NoMoreRows with exists false, or a failure.
    static EErrorCode existsEntryWithTrackId(DatabaseConnectionInterface& connection, long long trackId, bool& exists);

    ValuePrimaryKeyForeignKey<long long, Track> _trackId;
};

class CopiedTrack1_4_0 : public MappingClass<CopiedTrack1_4_0>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameTrackId;
    static const std::string kColumnNameUuidOfSourceDatabase;
    static const std::string kColumnNameIdOfTrackInSourceDatabase;
    static constexpr const char* kStatementKeyTag = "copied-1.4.0:";

    static std::vector<ColumnAccessor> initOffsets();

    CopiedTrack1_4_0();
    CopiedTrack1_4_0(const CopiedTrack1_4_0& other);
    CopiedTrack1_4_0& operator=(const CopiedTrack1_4_0& other);

    // Ok with exists true, NoMoreRows with exists false, or a failure.
    static EErrorCode existsEntryWithTrackId(DatabaseConnectionInterface& connection, long long trackId, bool& exists);
    // The row of the track id: Ok (record filled, flags clear), or
    // NoMoreRows with the record holding the id and its other values as they were.
    static EErrorCode findByTrackId(
        long long trackId, DatabaseConnectionInterface& connection, CopiedTrack1_4_0& record);

    ValuePrimaryKeyForeignKey<long long, Track> _trackId;
    Value<std::string> _uuidOfSourceDatabase;
    Value<long long> _idOfTrackInSourceDatabase;
};

std::vector<CopiedTrack1_3_0::ColumnAccessor> initOffsetsCopiedTrack1_3_0();
std::vector<CopiedTrack1_4_0::ColumnAccessor> initOffsetsCopiedTrack1_4_0();

// The table of a record class created from its columns (with their
// indexes) when no table or view of its name exists: Ok when it existed.
template <typename Record> EErrorCode createTableOfRecordUnlessPresent(DatabaseConnectionInterface& connection)
{
    Record record;
    if (connection.isTableOrViewAvailable(record.getTableName()))
        return Ok;
    const std::vector<ValueBase*> columns = record.columns();
    return connection.createTableWithColumnsAndIndexes(
        record.getTableName(), std::vector<const ValueBase*>(columns.begin(), columns.end()));
}

} // namespace librarian
