#pragma once
// The "Information" row of every library file: its uuid and schema version,
// the current played indicator and the last Rekordbox import read counter.
//
// Design note: a file whose stored schema version is newer than the
// program's (compared as a whole version) is refused with
// NewerDatabaseVersion; older versions are left to the migrations.

#include "librarian/databaseversion.h"
#include "librarian/mappingclass.h"
#include "librarian/value.h"

#include <string>
#include <vector>

namespace librarian
{

class Information : public MappingClass<Information>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameUUID;
    static const std::string kColumnNameSchemaVersionMajor;
    static const std::string kColumnNameSchemaVersionMinor;
    static const std::string kColumnNameSchemaVersionPatch;
    static const std::string kColumnNameCurrentPlayedIndicator;
    static const std::string kColumnNameLastRecordBoxLibraryImportReadCounter;
    static constexpr int kSchemaVersionMajor = 1;
    static constexpr int kSchemaVersionMinor = 14;
    static constexpr int kSchemaVersionPatch = 0;

    static DatabaseVersion programVersion()
    {
        return { kSchemaVersionMajor, kSchemaVersionMinor, kSchemaVersionPatch };
    }
    static std::vector<ColumnAccessor> initOffsets();

    Information();

    // Makes sure row 1 exists (new uuid, program version) and repairs an
    // empty uuid; NewerDatabaseVersion for a file newer than the program.
    static EErrorCode checkAndCreateData(DatabaseConnectionInterface& connection);
    static EErrorCode findById(int id, DatabaseConnectionInterface& connection, Information& out);
    static std::string createUuid();
    static EErrorCode checkVersionAndUpdate(int programNumber, const Value<int>& storedNumber);
    static EErrorCode getDatabaseVersion(int id, DatabaseConnectionInterface& connection, DatabaseVersion& version);
    static EErrorCode getUuid(int id, DatabaseConnectionInterface& connection, std::string& uuid);
    static EErrorCode updateVersion(int id, const DatabaseVersion& version, DatabaseConnectionInterface& connection);
    static EErrorCode updateVersion(int id, int major, int minor, int patch, DatabaseConnectionInterface& connection);

    EErrorCode save(DatabaseConnectionInterface& connection) override;
    virtual EErrorCode update(DatabaseConnectionInterface& connection);
    void setVersion(const DatabaseVersion& version);
    DatabaseVersion getVersion() const;

    ValuePrimaryKey<long long> _id;
    Value<std::string> _uuid;
    Value<int> _schemaVersionMajor;
    Value<int> _schemaVersionMinor;
    Value<int> _schemaVersionPatch;
    Value<long long> _currentPlayedIndicator;
    Value<int> _lastRekordBoxLibraryImportReadCounter;
};

} // namespace librarian
