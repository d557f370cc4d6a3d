#include "librarian/tracks/albumart.h"

#include "librarian/tracks/track.h"

namespace librarian
{

const std::string AlbumArt::kTableName = "AlbumArt";
const std::string AlbumArt::kColumnNameId = "id";
const std::string AlbumArt::kColumnNameHash = "hash";
const std::string AlbumArt::kColumnNameAlbumArt = "albumArt";

namespace
{
constexpr auto kStatementFindByHash = static_cast<DatabaseConnectionInterface::EStatementType>(25);
constexpr auto kStatementRemoveUnreferenced = static_cast<DatabaseConnectionInterface::EStatementType>(26);
} // namespace

AlbumArt::AlbumArt()
    : _id(kTableName, kColumnNameId, true, true, true, false)
    , _hash(kTableName, kColumnNameHash, true, false)
    , _albumArt(kTableName, kColumnNameAlbumArt, false, false)
{
}

std::vector<AlbumArt::ColumnAccessor> AlbumArt::initOffsets()
{
    return { &column<&AlbumArt::_id>, &column<&AlbumArt::_hash>, &column<&AlbumArt::_albumArt> };
}

EErrorCode AlbumArt::findByHashReturnId(const std::string& hash, DatabaseConnectionInterface& connection, long long& id)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = detail::cachedStatement(connection, kTableName, kStatementFindByHash,
        "SELECT " + kColumnNameId + " FROM " + kTableName + " WHERE " + kColumnNameHash + " = ?", statement);
    if (prepared != Ok)
        return prepared;
    std::lock_guard<StatementInterface> lock(*statement);
    EErrorCode result = statement->bindValue(hash, 1);
    if (result != Ok)
        return result;
    result = statement->executeForNextResult();
    // A NULL leaves the id as it was, another kind makes it 0.
    return result != Ok ? result : statement->getResult(0, id);
}

EErrorCode AlbumArt::removeAllUnreferencedAlbumArt(DatabaseConnectionInterface& connection)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = detail::cachedStatement(connection, kTableName, kStatementRemoveUnreferenced,
        "DELETE FROM " + kTableName + " WHERE " + kTableName + "." + kColumnNameId + " IN " + "(SELECT " + kTableName
            + "." + kColumnNameId + " FROM " + kTableName + " LEFT JOIN " + Track::kTableName + " ON "
            + Track::kTableName + "." + Track::kColumnNameAlbumArtId + "=" + kTableName + "." + kColumnNameId
            + " WHERE " + Track::kTableName + "." + Track::kColumnNameId + " IS NULL);",
        statement);
    if (prepared != Ok)
        return prepared;
    std::lock_guard<StatementInterface> lock(*statement);
    return statement->executeForNoResult();
}

} // namespace librarian
