#pragma once
// Names of the per-kind list tables of schema 1.7.1. The list table's
// compatibility views still carry them; the records of that schema belong
// to the schema migrations. The link records carry the value their entries
// are ordered by.

#include "librarian/value.h"

#include <string>

namespace librarian
{

class Playlist_1_7_1
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameTitle;
};

class Historylist_1_7_1
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameTitle;
};

class Preparelist_1_7_1
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameTitle;
};

class PlaylistTrackList_1_7_1
{
public:
    static const std::string kTableName;
    static const std::string kColumnNamePlaylistId;
    static const std::string kColumnNameTrackId;
    static const std::string kColumnNameTrackIdInOriginDatabase;
    static const std::string kColumnNameDatabaseUuid;
    static const std::string kColumnNameTrackNumber;

    PlaylistTrackList_1_7_1();
    Value<int> _trackNumber;
};

class HistorylistTrackList_1_7_1
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameHistorylistId;
    static const std::string kColumnNameTrackId;
    static const std::string kColumnNameTrackIdInOriginDatabase;
    static const std::string kColumnNameDatabaseUuid;
    static const std::string kColumnNameDate;

    HistorylistTrackList_1_7_1();
    Value<long long> _date;
};

// Prepare-list entries named their list column like the playlist entries.
class PreparelistTrackList_1_7_1
{
public:
    static const std::string kTableName;
    static const std::string kColumnNamePlaylistId;
};

} // namespace librarian
