#pragma once
// The attribute tables of the tracks: "MetaData" (texts and flags) and
// "MetaDataInteger" (numbers, dates, times and flags), one row per track and
// category, keyed by (id, type). A track's rows go with its "Track" row (on
// delete cascade). The category columns of the track record read and write
// single rows; these records hold the table-wide operations.

#include "librarian/columnvalue.h"
#include "librarian/mappingclass.h"
#include "librarian/tracks/metadatatype.h"
#include "librarian/tracks/trackcolumn.h"
#include "librarian/tracks/valuereferencewithcategory.h"
#include "librarian/value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace librarian
{

class Track;

// An empty polymorphic base of the attribute records.
template <typename T> class MetaDataBase
{
public:
    virtual ~MetaDataBase() = default;
};

class MetaData : public MappingClass<MetaData>, public MetaDataBase<MetaData>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameType;
    static const std::string kColumnNameText;
    static const ReferenceNames kReferenceNames;

    static std::vector<ColumnAccessor> initOffsets();

    MetaData();

    // Deletes every row of the given track ids.
    static EErrorCode remove(DatabaseConnectionInterface& connection, const std::vector<long long>& ids);
    static EErrorCode removeAllOfType(DatabaseConnectionInterface& connection, MetaDataType type);
    // Sets the availability row (category 16) of those of the tracks that
    // belong to the connection's database; tracks without one get none.
    static EErrorCode updateAvailablibilityStateOfTracksUniversalIds(
        DatabaseConnectionInterface& connection, const std::vector<long long>& universalIds, bool available);
    static EErrorCode findAll(DatabaseConnectionInterface& connection, std::vector<std::shared_ptr<MetaData>>& out);
    // Appends the ids of the tracks whose analysed flag row holds 0 or NULL.
    static EErrorCode findAllUnanalyzed(DatabaseConnectionInterface& connection, std::vector<long long>& ids);
    // Appends the distinct values of one category (given as an int), sorted.
    static EErrorCode getUniqueValues(
        DatabaseConnectionInterface& connection, const ColumnValue& type, EOrder order, std::vector<ColumnValue>& out);
    // Writes this row's text to the row with its id and type.
    EErrorCode update(DatabaseConnectionInterface& connection);

    ValuePrimaryKeyForeignKey<long long, Track> _id;
    ValuePrimaryKey<long long> _type;
    Value<std::string> _text;
};

class MetaDataInteger : public MappingClass<MetaDataInteger>, public MetaDataBase<MetaDataInteger>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameType;
    static const std::string kColumnNameValue;
    static const ReferenceNames kReferenceNames;

    static std::vector<ColumnAccessor> initOffsets();

    MetaDataInteger();

    static EErrorCode remove(DatabaseConnectionInterface& connection, const std::vector<long long>& ids);
    static EErrorCode removeAllOfType(DatabaseConnectionInterface& connection, MetaDataIntegerType type);
    static EErrorCode findAll(
        DatabaseConnectionInterface& connection, std::vector<std::shared_ptr<MetaDataInteger>>& out);
    // One track's row of one category (by the track's row id), for the
    // categories that are no column of the track record: `out` is the value,
    // or none when the track has no such row.
    static EErrorCode findValue(
        DatabaseConnectionInterface& connection, long long id, MetaDataIntegerType type, std::optional<long long>& out);
    // Writes the row, replacing the one there was.
    static EErrorCode saveValue(
        DatabaseConnectionInterface& connection, long long id, MetaDataIntegerType type, long long value);
    // Deletes the row; a track without one is no error.
    static EErrorCode removeValue(DatabaseConnectionInterface& connection, long long id, MetaDataIntegerType type);
    static EErrorCode getUniqueValues(
        DatabaseConnectionInterface& connection, const ColumnValue& type, EOrder order, std::vector<ColumnValue>& out);
    EErrorCode update(DatabaseConnectionInterface& connection);

    ValuePrimaryKeyForeignKey<long long, Track> _id;
    ValuePrimaryKey<long long> _type;
    Value<long long> _value;
};

} // namespace librarian
