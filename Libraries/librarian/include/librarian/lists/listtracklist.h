#pragma once
// The names of the list-entry table "ListTrackList": one row per entry of a
// track in a list (the list by id and type, the track by row id, and the
// entry's position).

#include <string>

namespace librarian
{

class ListTrackList
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameListId;
    static const std::string kColumnNameListType;
    static const std::string kColumnNameTrackId;
    static const std::string kColumnNameTrackNumber;
};

} // namespace librarian
