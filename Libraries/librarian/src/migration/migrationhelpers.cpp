#include "migrationhelpers.h"

#include "librarian/statementinterface.h"
#include "librarian/tracks/albumart.h"
#include "librarian/tracks/track.h"

#include "../legacy/legacysql.h"

#include <memory>
#include <mutex>

namespace librarian::migration
{

void logText(Database& database, LoggingObject::Level level, const std::string& text)
{
    if (const LoggingObject::LogCallback& callback = database.getLogCallback())
        callback(level, database.getLoggerName() + "migration", text);
}

EErrorCode readTrackIds(DatabaseConnectionInterface& connection, std::vector<long long>& ids)
{
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = connection.prepareStatement("SELECT id FROM Track", statement);
    if (result != Ok)
        return result;
    const std::lock_guard<StatementInterface> lock(*statement);
    while ((result = statement->executeForNextResult()) == Ok) {
        long long id = 0;
        result = statement->getResult(0, id);
        if (result != Ok)
            return result;
        ids.push_back(id);
    }
    return result == NoMoreRows ? Ok : result;
}

EErrorCode repairMissingArt(DatabaseConnectionInterface& connection, const std::string& tracks, long long& repaired)
{
    using legacysql::countRows;
    using legacysql::runPlain;
    repaired = 0;
    const std::string dangling = " WHERE " + Track::kColumnNameAlbumArtId + " IS NOT NULL AND "
        + Track::kColumnNameAlbumArtId + " NOT IN (SELECT " + AlbumArt::kColumnNameId + " FROM " + AlbumArt::kTableName
        + ")";
    long long count = 0;
    EErrorCode result = countRows(connection, "SELECT COUNT(*) FROM " + tracks + dangling, count);
    if (result != Ok || count == 0)
        return result;
    const std::string emptyImage = "SELECT MIN(" + AlbumArt::kColumnNameId + ") FROM " + AlbumArt::kTableName
        + " WHERE " + AlbumArt::kColumnNameHash + " = ?1";
    result = runPlain(connection,
        "INSERT INTO " + AlbumArt::kTableName + " (" + AlbumArt::kColumnNameHash + ", " + AlbumArt::kColumnNameAlbumArt
            + ") SELECT ?1, ?2 WHERE NOT EXISTS (SELECT 1 FROM " + AlbumArt::kTableName + " WHERE "
            + AlbumArt::kColumnNameHash + " = ?1)",
        { ColumnValue(std::string()), ColumnValue(Bytes()) });
    if (result == Ok)
        result = runPlain(connection,
            "UPDATE " + tracks + " SET " + Track::kColumnNameAlbumArtId + " = (" + emptyImage + ")" + dangling,
            { ColumnValue(std::string()) });
    if (result == Ok)
        repaired = count;
    return result;
}

std::string missingArtText(long long repaired)
{
    return std::to_string(repaired) + " tracks whose art row is missing kept without art";
}

} // namespace librarian::migration
