#pragma once
// The attribute tables "MetaData" (texts) and "MetaDataInteger" (numbers) as
// schema 1.3.0 laid them out: one row per track and type, keyed by (id,
// type), every column indexed. The migration step to 1.3.0 creates the
// tables from these column lists, whatever the current records become.
//
// Design notes:
// - Removal by ids runs in statements of at most
//   kNumberOfIdsToRemoveAtOnce ids, so a huge list stays within SQLite's
//   limits on one statement; an empty list still runs "IN ()".
// - The path attributes are written for every local track; the first
//   failure is the result, and the tracks after it are still written.

#include "librarian/mappingclass.h"
#include "librarian/tracks/metadatatype.h"
#include "librarian/value.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace librarian
{

class Database;
class DatabaseConnectionInterface;
class Track;

class MetaData1_3_0 : public MappingClass<MetaData1_3_0>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameType;
    static const std::string kColumnNameText;
    static constexpr const char* kStatementKeyTag = "metadata-1.3.0:";
    static constexpr std::size_t kNumberOfIdsToRemoveAtOnce = 500;

    using Pointer = std::shared_ptr<MetaData1_3_0>;

    static std::vector<ColumnAccessor> initOffsets();

    MetaData1_3_0();
    MetaData1_3_0(const MetaData1_3_0& other);
    MetaData1_3_0& operator=(const MetaData1_3_0& other);

    EErrorCode save(DatabaseConnectionInterface& connection) override;

    // Writes the folder of every track that is no reference to another
    // library as its path attribute (type 14), resolved against `database`.
    // Checks `stop` between tracks. A failing save is written to the error
    // stream; the result is the first failure (loading or saving), else Ok.
    static EErrorCode checkAndCreateData(
        DatabaseConnectionInterface& connection, const Database& database, const std::atomic<bool>& stop);
    static EErrorCode remove(DatabaseConnectionInterface& connection, const std::vector<long long>& ids);
    static EErrorCode removeAllOfType(DatabaseConnectionInterface& connection, MetaDataType type);
    // Sets the availability row (type 16) of the tracks of the connection's
    // database among the universal ids (others are passed over): NoDatabase
    // without a database, Ok without running anything when none is known.
    static EErrorCode updateAvailablibilityStateOfTracksUniversalIds(
        DatabaseConnectionInterface& connection, const std::vector<long long>& universalIds, bool available);
    // Appends one record per row (the list is not cleared).
    static EErrorCode findAll(DatabaseConnectionInterface& connection, std::vector<Pointer>& out);

    ValuePrimaryKeyForeignKey<long long, Track> _id;
    ValuePrimaryKey<long long> _type;
    Value<std::string> _text;
};

class MetaDataInteger1_3_0 : public MappingClass<MetaDataInteger1_3_0>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameType;
    static const std::string kColumnNameValue;
    static constexpr const char* kStatementKeyTag = "metadata-1.3.0:";
    static constexpr std::size_t kNumberOfIdsToRemoveAtOnce = MetaData1_3_0::kNumberOfIdsToRemoveAtOnce;

    using Pointer = std::shared_ptr<MetaDataInteger1_3_0>;

    static std::vector<ColumnAccessor> initOffsets();

    MetaDataInteger1_3_0();
    MetaDataInteger1_3_0(const MetaDataInteger1_3_0& other);
    MetaDataInteger1_3_0& operator=(const MetaDataInteger1_3_0& other);

    EErrorCode save(DatabaseConnectionInterface& connection) override;

    static EErrorCode remove(DatabaseConnectionInterface& connection, const std::vector<long long>& ids);
    static EErrorCode removeAllOfType(DatabaseConnectionInterface& connection, MetaDataIntegerType type);
    static EErrorCode findAll(DatabaseConnectionInterface& connection, std::vector<Pointer>& out);

    ValuePrimaryKeyForeignKey<long long, Track> _id;
    ValuePrimaryKey<long long> _type;
    Value<long long> _value;
};

std::vector<MetaData1_3_0::ColumnAccessor> initOffsetsMetaData1_3_0();
std::vector<MetaDataInteger1_3_0::ColumnAccessor> initOffsetsMetaDataInteger1_3_0();

// The two tables of schema 1.3.0 with their indexes, each only where no
// table or view of its name exists.
EErrorCode createMetaDataTablesOfSchema1_3_0(DatabaseConnectionInterface& connection);

} // namespace librarian
