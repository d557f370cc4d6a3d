#pragma once
// The album art of a library: one "AlbumArt" row per distinct image, found
// by the text hash of its bytes. Tracks refer to a row through "idAlbumArt";
// rows no track refers to are removed after tracks are.

#include "librarian/mappingclass.h"
#include "librarian/value.h"

#include <string>
#include <vector>

namespace librarian
{

class AlbumArt : public MappingClass<AlbumArt>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameHash;
    static const std::string kColumnNameAlbumArt;
    // The album-art id that stands for no row.
    static constexpr long long kInvalidAlbumArtId = -1;

    static std::vector<ColumnAccessor> initOffsets();

    AlbumArt();

    // The id of the (first) row with exactly this hash: Ok, NoMoreRows when
    // none; `id` is untouched on failure.
    static EErrorCode findByHashReturnId(
        const std::string& hash, DatabaseConnectionInterface& connection, long long& id);
    // Deletes every row that no track refers to.
    static EErrorCode removeAllUnreferencedAlbumArt(DatabaseConnectionInterface& connection);

    ValuePrimaryKey<long long> _id;
    Value<std::string> _hash;
    Value<Bytes> _albumArt;
};

} // namespace librarian
