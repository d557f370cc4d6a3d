#include "librarian/information.h"

#include <QUuid>

namespace librarian
{

const std::string Information::kTableName = "Information";
const std::string Information::kColumnNameId = "id";
const std::string Information::kColumnNameUUID = "uuid";
const std::string Information::kColumnNameSchemaVersionMajor = "schemaVersionMajor";
const std::string Information::kColumnNameSchemaVersionMinor = "schemaVersionMinor";
const std::string Information::kColumnNameSchemaVersionPatch = "schemaVersionPatch";
const std::string Information::kColumnNameCurrentPlayedIndicator = "currentPlayedIndiciator";
const std::string Information::kColumnNameLastRecordBoxLibraryImportReadCounter
    = "lastRekordBoxLibraryImportReadCounter";

std::vector<Information::ColumnAccessor> Information::initOffsets()
{
    return {
        &column<&Information::_id>,
        &column<&Information::_uuid>,
        &column<&Information::_schemaVersionMajor>,
        &column<&Information::_schemaVersionMinor>,
        &column<&Information::_schemaVersionPatch>,
        &column<&Information::_currentPlayedIndicator>,
        &column<&Information::_lastRekordBoxLibraryImportReadCounter>,
    };
}

Information::Information()
    : _id(kTableName, kColumnNameId, true, true, true, false)
    , _uuid(kTableName, kColumnNameUUID)
    , _schemaVersionMajor(kTableName, kColumnNameSchemaVersionMajor)
    , _schemaVersionMinor(kTableName, kColumnNameSchemaVersionMinor)
    , _schemaVersionPatch(kTableName, kColumnNameSchemaVersionPatch)
    , _currentPlayedIndicator(kTableName, kColumnNameCurrentPlayedIndicator)
    , _lastRekordBoxLibraryImportReadCounter(kTableName, kColumnNameLastRecordBoxLibraryImportReadCounter)
{
}

std::string Information::createUuid()
{
    // A random (version 4) uuid in its 36-character lowercase form.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

EErrorCode Information::checkVersionAndUpdate(int programNumber, const Value<int>& storedNumber)
{
    return storedNumber.getValue() > programNumber ? NewerDatabaseVersion : Ok;
}

EErrorCode Information::findById(int id, DatabaseConnectionInterface& connection, Information& out)
{
    out._id.setValue(id);
    return findFirstMatching({ &out._id }, false, connection, out);
}

// Only what every version's Information has is read and written here: a
// file of an older version (before 1.7.0) lacks the later columns until it
// is migrated.
EErrorCode Information::checkAndCreateData(DatabaseConnectionInterface& connection)
{
    DatabaseVersion version;
    const EErrorCode found = getDatabaseVersion(1, connection, version);
    if (found == NoMoreRows) {
        Information information;
        information._uuid.setValue(createUuid());
        information.setVersion(programVersion());
        return information.save(connection);
    }
    // A version number left empty reads as no version, which is not newer.
    if (found != Ok && found != NullValue)
        return found;
    // A file of a newer schema than the program's is refused untouched. The
    // whole versions are compared: this program never writes into a layout
    // it does not know (1.15.0), and an older file (0.15.0) is not refused.
    if (version > programVersion())
        return NewerDatabaseVersion;

    std::string uuid;
    const EErrorCode read = getUuid(1, connection, uuid);
    if (read != Ok && read != NullValue && read != WrongValueType)
        return read;
    if (read == Ok && !uuid.empty())
        return Ok;
    return connection.executeQueryWithBindingsNoResult(
        "UPDATE " + kTableName + " SET " + kColumnNameUUID + " = ? WHERE " + kColumnNameId + " = ?",
        { createUuid(), 1 });
}

EErrorCode Information::save(DatabaseConnectionInterface& connection)
{
    const EErrorCode inserted = MappingClass<Information>::save(connection);
    if (inserted == ConstraintViolation)
        return update(connection);
    return inserted;
}

EErrorCode Information::update(DatabaseConnectionInterface& connection)
{
    return updateByColumns(connection, { &_id });
}

void Information::setVersion(const DatabaseVersion& version)
{
    _schemaVersionMajor.setValue(version.getVersionMajor());
    _schemaVersionMinor.setValue(version.getVersionMinor());
    _schemaVersionPatch.setValue(version.getVersionPatch());
}

DatabaseVersion Information::getVersion() const
{
    return { _schemaVersionMajor.getValue(), _schemaVersionMinor.getValue(), _schemaVersionPatch.getValue() };
}

EErrorCode Information::getDatabaseVersion(int id, DatabaseConnectionInterface& connection, DatabaseVersion& version)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared
        = detail::cachedStatement(connection, kTableName, DatabaseConnectionInterface::StatementInformationVersion,
            "SELECT " + kColumnNameSchemaVersionMajor + ", " + kColumnNameSchemaVersionMinor + ", "
                + kColumnNameSchemaVersionPatch + " FROM " + kTableName + " WHERE " + kColumnNameId + " = ?",
            statement);
    if (prepared != Ok)
        return prepared;

    std::lock_guard<StatementInterface> lock(*statement);
    EErrorCode result = statement->bindValues({ id });
    if (result == Ok)
        result = statement->executeForNextResult();
    if (result != Ok)
        return result;

    int numbers[3] = { -1, -1, -1 };
    for (int column = 0; column < 3 && result == Ok; ++column) {
        ColumnValue value;
        result = statement->getResult(Integer, column, value);
        if (result != Ok)
            break;
        if (const int* held = std::get_if<int>(&value)) {
            numbers[column] = *held;
        } else if (isBlank(value)) {
            result = NullValue;
        } else {
            numbers[column] = 0;
            result = WrongValueType;
        }
    }
    version.reset(numbers[0], numbers[1], numbers[2]);
    return result;
}

EErrorCode Information::getUuid(int id, DatabaseConnectionInterface& connection, std::string& uuid)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared
        = detail::cachedStatement(connection, kTableName, DatabaseConnectionInterface::StatementInformationUuid,
            "SELECT " + kColumnNameUUID + " FROM " + kTableName + " WHERE " + kColumnNameId + " = ?", statement);
    if (prepared != Ok)
        return prepared;

    std::lock_guard<StatementInterface> lock(*statement);
    EErrorCode result = statement->bindValues({ id });
    if (result == Ok)
        result = statement->executeForNextResult();
    if (result != Ok)
        return result;
    ColumnValue value;
    result = statement->getResult(Text, 0, value);
    if (result != Ok)
        return result;
    if (const std::string* held = std::get_if<std::string>(&value)) {
        uuid = *held;
        return Ok;
    }
    if (isBlank(value))
        return NullValue;
    uuid.clear();
    return WrongValueType;
}

EErrorCode Information::updateVersion(int id, const DatabaseVersion& version, DatabaseConnectionInterface& connection)
{
    return updateVersion(
        id, version.getVersionMajor(), version.getVersionMinor(), version.getVersionPatch(), connection);
}

EErrorCode Information::updateVersion(int id, int major, int minor, int patch, DatabaseConnectionInterface& connection)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = detail::cachedStatement(connection, kTableName,
        DatabaseConnectionInterface::StatementInformationUpdateVersion,
        "UPDATE " + kTableName + " SET " + kColumnNameSchemaVersionMajor + " = ?, " + kColumnNameSchemaVersionMinor
            + " = ?, " + kColumnNameSchemaVersionPatch + " = ?" + " WHERE " + kColumnNameId + " = ?",
        statement);
    if (prepared != Ok)
        return prepared;
    std::lock_guard<StatementInterface> lock(*statement);
    const EErrorCode result = statement->bindValues({ major, minor, patch, id });
    if (result != Ok)
        return result;
    return statement->executeForNoResult();
}

} // namespace librarian
