// The layouts of library pairs of every schema version, as the program of
// that version made them: literal statements in creation order. A table
// whose layout changed between versions is spelled once per layout; what a
// version added stands where a new file of that version has it.
#include "librarian/schemalayouts.h"

#include <algorithm>
#include <iterator>

namespace librarian
{

namespace
{

using Statements = std::vector<std::string>;

template <std::size_t N> void append(Statements& statements, const char* const (&more)[N])
{
    statements.insert(statements.end(), std::begin(more), std::end(more));
}

// Tracks: the Rekordbox import key came with 1.7.0, the file size with 1.14.0.
const char* const kTrack1_0_0[] = {
    R"sql(CREATE TABLE Track ( [id] INTEGER, [playOrder] INTEGER, [length] INTEGER, [lengthCalculated] INTEGER, [bpm] INTEGER, [year] INTEGER, [path] TEXT, [filename] TEXT, [bitrate] INTEGER, [bpmAnalyzed] REAL, [trackType] INTEGER, [isExternalTrack] NUMERIC, [uuidOfExternalDatabase] TEXT, [idTrackInExternalDatabase] INTEGER, [idAlbumArt] INTEGER, PRIMARY KEY ( [id] ) , UNIQUE ([path]), FOREIGN KEY ( [idAlbumArt] ) REFERENCES AlbumArt ( [id] )  ON DELETE RESTRICT))sql",
};
const char* const kTrack1_7_0[] = {
    R"sql(CREATE TABLE Track ( [id] INTEGER, [playOrder] INTEGER, [length] INTEGER, [lengthCalculated] INTEGER, [bpm] INTEGER, [year] INTEGER, [path] TEXT, [filename] TEXT, [bitrate] INTEGER, [bpmAnalyzed] REAL, [trackType] INTEGER, [isExternalTrack] NUMERIC, [uuidOfExternalDatabase] TEXT, [idTrackInExternalDatabase] INTEGER, [idAlbumArt] INTEGER, [pdbImportKey] INTEGER, PRIMARY KEY ( [id] ) , UNIQUE ([path]), FOREIGN KEY ( [idAlbumArt] ) REFERENCES AlbumArt ( [id] )  ON DELETE RESTRICT))sql",
};
const char* const kTrack1_14_0[] = {
    R"sql(CREATE TABLE Track ( [id] INTEGER, [playOrder] INTEGER, [length] INTEGER, [lengthCalculated] INTEGER, [bpm] INTEGER, [year] INTEGER, [path] TEXT, [filename] TEXT, [bitrate] INTEGER, [bpmAnalyzed] REAL, [trackType] INTEGER, [isExternalTrack] NUMERIC, [uuidOfExternalDatabase] TEXT, [idTrackInExternalDatabase] INTEGER, [idAlbumArt] INTEGER, [fileBytes] INTEGER, [pdbImportKey] INTEGER, PRIMARY KEY ( [id] ) , UNIQUE ([path]), FOREIGN KEY ( [idAlbumArt] ) REFERENCES AlbumArt ( [id] )  ON DELETE RESTRICT))sql",
};
const char* const kTrackIndexes[] = {
    R"sql(CREATE INDEX index_Track_id ON Track ( id ))sql",
    R"sql(CREATE INDEX index_Track_path ON Track ( path ))sql",
    R"sql(CREATE INDEX index_Track_filename ON Track ( filename ))sql",
    R"sql(CREATE INDEX index_Track_isExternalTrack ON Track ( isExternalTrack ))sql",
    R"sql(CREATE INDEX index_Track_uuidOfExternalDatabase ON Track ( uuidOfExternalDatabase ))sql",
    R"sql(CREATE INDEX index_Track_idTrackInExternalDatabase ON Track ( idTrackInExternalDatabase ))sql",
    R"sql(CREATE INDEX index_Track_idAlbumArt ON Track ( idAlbumArt ))sql",
};

// The one information row of both files: the played indicator came with
// 1.6.0, the import read counter with 1.7.0.
const char* const kInformation1_0_0[] = {
    R"sql(CREATE TABLE Information ( [id] INTEGER, [uuid] TEXT, [schemaVersionMajor] INTEGER, [schemaVersionMinor] INTEGER, [schemaVersionPatch] INTEGER, PRIMARY KEY ( [id] ) ))sql",
    R"sql(CREATE INDEX index_Information_id ON Information ( id ))sql",
};
const char* const kInformation1_6_0[] = {
    R"sql(CREATE TABLE Information ( [id] INTEGER, [uuid] TEXT, [schemaVersionMajor] INTEGER, [schemaVersionMinor] INTEGER, [schemaVersionPatch] INTEGER, [currentPlayedIndiciator] INTEGER, PRIMARY KEY ( [id] ) ))sql",
    R"sql(CREATE INDEX index_Information_id ON Information ( id ))sql",
};
const char* const kInformation1_7_0[] = {
    R"sql(CREATE TABLE Information ( [id] INTEGER, [uuid] TEXT, [schemaVersionMajor] INTEGER, [schemaVersionMinor] INTEGER, [schemaVersionPatch] INTEGER, [currentPlayedIndiciator] INTEGER, [lastRekordBoxLibraryImportReadCounter] INTEGER, PRIMARY KEY ( [id] ) ))sql",
    R"sql(CREATE INDEX index_Information_id ON Information ( id ))sql",
};

// Text and integer attributes: keyed by track and type, and deleted with
// their track, since 1.3.0.
const char* const kMetaData1_0_0[] = {
    R"sql(CREATE TABLE MetaData ( [id] INTEGER, [type] INTEGER, [text] TEXT))sql",
    R"sql(CREATE INDEX index_MetaData_id ON MetaData ( id ))sql",
    R"sql(CREATE INDEX index_MetaData_type ON MetaData ( type ))sql",
    R"sql(CREATE INDEX index_MetaData_text ON MetaData ( text ))sql",
    R"sql(CREATE TABLE MetaDataInteger ( [id] INTEGER, [type] INTEGER, [value] INTEGER))sql",
    R"sql(CREATE INDEX index_MetaDataInteger_id ON MetaDataInteger ( id ))sql",
    R"sql(CREATE INDEX index_MetaDataInteger_type ON MetaDataInteger ( type ))sql",
    R"sql(CREATE INDEX index_MetaDataInteger_value ON MetaDataInteger ( value ))sql",
};
const char* const kMetaData1_3_0[] = {
    R"sql(CREATE TABLE MetaData ( [id] INTEGER, [type] INTEGER, [text] TEXT, PRIMARY KEY ( [id], [type] ) , FOREIGN KEY ( [id] ) REFERENCES Track ( [id] )  ON DELETE CASCADE))sql",
    R"sql(CREATE INDEX index_MetaData_id ON MetaData ( id ))sql",
    R"sql(CREATE INDEX index_MetaData_type ON MetaData ( type ))sql",
    R"sql(CREATE INDEX index_MetaData_text ON MetaData ( text ))sql",
    R"sql(CREATE TABLE MetaDataInteger ( [id] INTEGER, [type] INTEGER, [value] INTEGER, PRIMARY KEY ( [id], [type] ) , FOREIGN KEY ( [id] ) REFERENCES Track ( [id] )  ON DELETE CASCADE))sql",
    R"sql(CREATE INDEX index_MetaDataInteger_id ON MetaDataInteger ( id ))sql",
    R"sql(CREATE INDEX index_MetaDataInteger_type ON MetaDataInteger ( type ))sql",
    R"sql(CREATE INDEX index_MetaDataInteger_value ON MetaDataInteger ( value ))sql",
};

const char* const kAlbumArt[] = {
    R"sql(CREATE TABLE AlbumArt ( [id] INTEGER, [hash] TEXT, [albumArt] BLOB, PRIMARY KEY ( [id] ) ))sql",
    R"sql(CREATE INDEX index_AlbumArt_id ON AlbumArt ( id ))sql",
    R"sql(CREATE INDEX index_AlbumArt_hash ON AlbumArt ( hash ))sql",
};

// Copied tracks since 1.3.0, with their source since 1.4.0.
const char* const kCopiedTrack1_3_0[] = {
    R"sql(CREATE TABLE CopiedTrack ( [trackId] INTEGER, PRIMARY KEY ( [trackId] ) , FOREIGN KEY ( [trackId] ) REFERENCES Track ( [id] )  ON DELETE CASCADE))sql",
    R"sql(CREATE INDEX index_CopiedTrack_trackId ON CopiedTrack ( trackId ))sql",
};
const char* const kCopiedTrack1_4_0[] = {
    R"sql(CREATE TABLE CopiedTrack ( [trackId] INTEGER, [uuidOfSourceDatabase] TEXT, [idOfTrackInSourceDatabase] INTEGER, PRIMARY KEY ( [trackId] ) , FOREIGN KEY ( [trackId] ) REFERENCES Track ( [id] )  ON DELETE CASCADE))sql",
    R"sql(CREATE INDEX index_CopiedTrack_trackId ON CopiedTrack ( trackId ))sql",
};

// Up to 1.7.1 each list kind has a table of lists and one of entries; the
// history entries carry their date.
const char* const kOldLists[] = {
    R"sql(CREATE TABLE Playlist ( [id] INTEGER, [title] TEXT, PRIMARY KEY ( [id] ) ))sql",
    R"sql(CREATE INDEX index_Playlist_id ON Playlist ( id ))sql",
    R"sql(CREATE TABLE Historylist ( [id] INTEGER, [title] TEXT, PRIMARY KEY ( [id] ) ))sql",
    R"sql(CREATE INDEX index_Historylist_id ON Historylist ( id ))sql",
    R"sql(CREATE TABLE Preparelist ( [id] INTEGER, [title] TEXT, PRIMARY KEY ( [id] ) ))sql",
    R"sql(CREATE INDEX index_Preparelist_id ON Preparelist ( id ))sql",
    R"sql(CREATE TABLE PlaylistTrackList ( [playlistId] INTEGER, [trackId] INTEGER, [trackIdInOriginDatabase] INTEGER, [databaseUuid] TEXT, [trackNumber] INTEGER, FOREIGN KEY ( [playlistId] ) REFERENCES Playlist ( [id] )  ON DELETE CASCADE, FOREIGN KEY ( [trackId] ) REFERENCES Track ( [id] )  ON DELETE CASCADE))sql",
    R"sql(CREATE INDEX index_PlaylistTrackList_playlistId ON PlaylistTrackList ( playlistId ))sql",
    R"sql(CREATE INDEX index_PlaylistTrackList_trackId ON PlaylistTrackList ( trackId ))sql",
    R"sql(CREATE TABLE HistorylistTrackList ( [historylistId] INTEGER, [trackId] INTEGER, [trackIdInOriginDatabase] INTEGER, [databaseUuid] TEXT, [date] INTEGER, FOREIGN KEY ( [historylistId] ) REFERENCES Historylist ( [id] )  ON DELETE CASCADE, FOREIGN KEY ( [trackId] ) REFERENCES Track ( [id] )  ON DELETE CASCADE))sql",
    R"sql(CREATE INDEX index_HistorylistTrackList_historylistId ON HistorylistTrackList ( historylistId ))sql",
    R"sql(CREATE INDEX index_HistorylistTrackList_trackId ON HistorylistTrackList ( trackId ))sql",
    R"sql(CREATE TABLE PreparelistTrackList ( [playlistId] INTEGER, [trackId] INTEGER, [trackIdInOriginDatabase] INTEGER, [databaseUuid] TEXT, [trackNumber] INTEGER, FOREIGN KEY ( [playlistId] ) REFERENCES Preparelist ( [id] )  ON DELETE CASCADE, FOREIGN KEY ( [trackId] ) REFERENCES Track ( [id] )  ON DELETE CASCADE))sql",
    R"sql(CREATE INDEX index_PreparelistTrackList_playlistId ON PreparelistTrackList ( playlistId ))sql",
    R"sql(CREATE INDEX index_PreparelistTrackList_trackId ON PreparelistTrackList ( trackId ))sql",
};
// Up to 1.8.1 crates have tables of their own: the crates, their entries,
// each crate's parent (a top-level crate is its own) and the tree's pairs.
const char* const kOldCrates[] = {
    R"sql(CREATE TABLE Crate ( [id] INTEGER, [title] TEXT, [path] TEXT, PRIMARY KEY ( [id] ) ))sql",
    R"sql(CREATE INDEX index_Crate_id ON Crate ( id ))sql",
    R"sql(CREATE TABLE CrateTrackList ( [crateId] INTEGER, [trackId] INTEGER, FOREIGN KEY ( [crateId] ) REFERENCES Crate ( [id] )  ON DELETE CASCADE, FOREIGN KEY ( [trackId] ) REFERENCES Track ( [id] )  ON DELETE CASCADE))sql",
    R"sql(CREATE INDEX index_CrateTrackList_crateId ON CrateTrackList ( crateId ))sql",
    R"sql(CREATE INDEX index_CrateTrackList_trackId ON CrateTrackList ( trackId ))sql",
    R"sql(CREATE TABLE CrateParentList ( [crateOriginId] INTEGER, [crateParentId] INTEGER, FOREIGN KEY ( [crateOriginId] ) REFERENCES Crate ( [id] )  ON DELETE CASCADE, FOREIGN KEY ( [crateParentId] ) REFERENCES Crate ( [id] )  ON DELETE CASCADE))sql",
    R"sql(CREATE INDEX index_CrateParentList_crateOriginId ON CrateParentList ( crateOriginId ))sql",
    R"sql(CREATE INDEX index_CrateParentList_crateParentId ON CrateParentList ( crateParentId ))sql",
    R"sql(CREATE TABLE CrateHierarchy ( [crateId] INTEGER, [crateIdChild] INTEGER, FOREIGN KEY ( [crateId] ) REFERENCES Crate ( [id] )  ON DELETE CASCADE, FOREIGN KEY ( [crateIdChild] ) REFERENCES Crate ( [id] )  ON DELETE CASCADE))sql",
    R"sql(CREATE INDEX index_CrateHierarchy_crateId ON CrateHierarchy ( crateId ))sql",
    R"sql(CREATE INDEX index_CrateHierarchy_crateIdChild ON CrateHierarchy ( crateIdChild ))sql",
};
// From 1.8.0 one table holds the lists of every kind; the track count came
// with 1.10.0, the display order with 1.12.0.
const char* const kList1_8_0[] = {
    R"sql(CREATE TABLE List ( [id] INTEGER, [type] INTEGER, [title] TEXT, [path] TEXT, [isFolder] NUMERIC, PRIMARY KEY ( [id], [type] ) ))sql",
    R"sql(CREATE INDEX index_List_id ON List ( id ))sql",
    R"sql(CREATE INDEX index_List_type ON List ( type ))sql",
    R"sql(CREATE INDEX index_List_path ON List ( path ))sql",
};
const char* const kList1_10_0[] = {
    R"sql(CREATE TABLE List ( [id] INTEGER, [type] INTEGER, [title] TEXT, [path] TEXT, [isFolder] NUMERIC, [trackCount] INTEGER, PRIMARY KEY ( [id], [type] ) ))sql",
    R"sql(CREATE INDEX index_List_id ON List ( id ))sql",
    R"sql(CREATE INDEX index_List_type ON List ( type ))sql",
    R"sql(CREATE INDEX index_List_path ON List ( path ))sql",
};
const char* const kList1_12_0[] = {
    R"sql(CREATE TABLE List ( [id] INTEGER, [type] INTEGER, [title] TEXT, [path] TEXT, [isFolder] NUMERIC, [trackCount] INTEGER, [ordering] INTEGER, PRIMARY KEY ( [id], [type] ) ))sql",
    R"sql(CREATE INDEX index_List_id ON List ( id ))sql",
    R"sql(CREATE INDEX index_List_type ON List ( type ))sql",
    R"sql(CREATE INDEX index_List_path ON List ( path ))sql",
    R"sql(CREATE INDEX index_List_ordering ON List ( ordering ))sql",
};
// The older list tables as views over the one list table; the crate view
// since 1.9.0.
const char* const kListViews[] = {
    R"sql(CREATE VIEW Playlist AS SELECT id, title FROM List WHERE type = 1)sql",
    R"sql(CREATE VIEW Historylist AS SELECT id, title FROM List WHERE type = 2)sql",
    R"sql(CREATE VIEW Preparelist AS SELECT id, title FROM List WHERE type = 3)sql",
};
const char* const kCrateView[] = {
    R"sql(CREATE VIEW Crate AS SELECT id AS id, title AS title, path AS path FROM List WHERE type = 4)sql",
};
const char* const kListTrackList[] = {
    R"sql(CREATE TABLE ListTrackList ( [id] INTEGER, [listId] INTEGER, [listType] INTEGER, [trackId] INTEGER, [trackIdInOriginDatabase] INTEGER, [databaseUuid] TEXT, [trackNumber] INTEGER, PRIMARY KEY ( [id] ) , FOREIGN KEY ( [listId], [listType] ) REFERENCES List ( [id], [type] )  ON DELETE CASCADE, FOREIGN KEY ( [trackId] ) REFERENCES Track ( [id] )  ON DELETE CASCADE))sql",
    R"sql(CREATE INDEX index_ListTrackList_listId ON ListTrackList ( listId ))sql",
    R"sql(CREATE INDEX index_ListTrackList_listType ON ListTrackList ( listType ))sql",
    R"sql(CREATE INDEX index_ListTrackList_trackId ON ListTrackList ( trackId ))sql",
};
const char* const kEntryViews[] = {
    R"sql(CREATE VIEW PlaylistTrackList AS SELECT listId AS playlistId, trackId, trackIdInOriginDatabase, databaseUuid, trackNumber FROM ListTrackList AS ltl INNER JOIN List AS l ON l.id = ltl.listId AND l.type = ltl.listType WHERE ltl.listType = 1)sql",
    R"sql(CREATE VIEW HistorylistTrackList AS SELECT listId AS historylistId, trackId, trackIdInOriginDatabase, databaseUuid, 0 AS date FROM ListTrackList AS ltl INNER JOIN List AS l ON l.id = ltl.listId AND l.type = ltl.listType WHERE ltl.listType = 2)sql",
    R"sql(CREATE VIEW PreparelistTrackList AS SELECT listId AS playlistId, trackId, trackIdInOriginDatabase, databaseUuid, trackNumber FROM ListTrackList AS ltl INNER JOIN List AS l ON l.id = ltl.listId AND l.type = ltl.listType WHERE ltl.listType = 3)sql",
};
const char* const kCrateEntryView[] = {
    R"sql(CREATE VIEW CrateTrackList AS SELECT listId AS crateId, trackId AS trackId FROM ListTrackList AS ltl INNER JOIN List AS l ON l.id = ltl.listId AND l.type = ltl.listType WHERE ltl.listType = 4)sql",
};
// The crate tree since 1.9.0: parents and pairs of every list, with the
// older crate tables as views.
const char* const kListLinks[] = {
    R"sql(CREATE TABLE ListHierarchy ( [listId] INTEGER, [listType] INTEGER, [listIdChild] INTEGER, [listTypeChild] INTEGER, FOREIGN KEY ( [listId], [listType] ) REFERENCES List ( [id], [type] )  ON DELETE CASCADE, FOREIGN KEY ( [listIdChild], [listTypeChild] ) REFERENCES List ( [id], [type] )  ON DELETE CASCADE))sql",
    R"sql(CREATE INDEX index_ListHierarchy_listId ON ListHierarchy ( listId ))sql",
    R"sql(CREATE INDEX index_ListHierarchy_listType ON ListHierarchy ( listType ))sql",
    R"sql(CREATE INDEX index_ListHierarchy_listIdChild ON ListHierarchy ( listIdChild ))sql",
    R"sql(CREATE INDEX index_ListHierarchy_listTypeChild ON ListHierarchy ( listTypeChild ))sql",
    R"sql(CREATE VIEW CrateHierarchy AS SELECT listId AS crateId, listIdChild AS crateIdChild FROM ListHierarchy WHERE listType = 4 AND listTypeChild = 4)sql",
    R"sql(CREATE TABLE ListParentList ( [listOriginId] INTEGER, [listOriginType] INTEGER, [listParentId] INTEGER, [listParentType] INTEGER, FOREIGN KEY ( [listOriginId], [listOriginType] ) REFERENCES List ( [id], [type] )  ON DELETE CASCADE, FOREIGN KEY ( [listParentId], [listParentType] ) REFERENCES List ( [id], [type] )  ON DELETE CASCADE))sql",
    R"sql(CREATE INDEX index_ListParentList_listOriginId ON ListParentList ( listOriginId ))sql",
    R"sql(CREATE INDEX index_ListParentList_listOriginType ON ListParentList ( listOriginType ))sql",
    R"sql(CREATE INDEX index_ListParentList_listParentId ON ListParentList ( listParentId ))sql",
    R"sql(CREATE INDEX index_ListParentList_listParentType ON ListParentList ( listParentType ))sql",
    R"sql(CREATE VIEW CrateParentList AS SELECT listOriginId AS crateOriginId, listParentId AS crateParentId FROM ListParentList WHERE listOriginType = 4 AND listParentType = 4)sql",
};

// Triggers.
// The delete and update triggers of the list views, since 1.11.0.
const char* const kListDeleteUpdateTriggers[] = {
    R"sql(CREATE TRIGGER trigger_delete_Playlist INSTEAD OF DELETE ON Playlist FOR EACH ROW BEGIN   DELETE FROM List WHERE type = 1 AND OLD.id = id AND OLD.title = title; END)sql",
    R"sql(CREATE TRIGGER trigger_update_Playlist INSTEAD OF UPDATE ON Playlist FOR EACH ROW BEGIN UPDATE List SET id = NEW.id, title = NEW.title WHERE type = 1 AND id = OLD.id AND title = OLD.title ; END)sql",
    R"sql(CREATE TRIGGER trigger_delete_Historylist INSTEAD OF DELETE ON Historylist FOR EACH ROW BEGIN   DELETE FROM List WHERE type = 2 AND OLD.id = id AND OLD.title = title; END)sql",
    R"sql(CREATE TRIGGER trigger_update_Historylist INSTEAD OF UPDATE ON Historylist FOR EACH ROW BEGIN UPDATE List SET id = NEW.id, title = NEW.title WHERE type = 2 AND id = OLD.id AND title = OLD.title ; END)sql",
    R"sql(CREATE TRIGGER trigger_delete_Preparelist INSTEAD OF DELETE ON Preparelist FOR EACH ROW BEGIN   DELETE FROM List WHERE type = 3 AND OLD.id = id AND OLD.title = title; END)sql",
    R"sql(CREATE TRIGGER trigger_update_Preparelist INSTEAD OF UPDATE ON Preparelist FOR EACH ROW BEGIN UPDATE List SET id = NEW.id, title = NEW.title WHERE type = 3 AND id = OLD.id AND title = OLD.title ; END)sql",
};
const char* const kCrateDeleteUpdateTriggers[] = {
    R"sql(CREATE TRIGGER trigger_delete_Crate INSTEAD OF DELETE ON Crate FOR EACH ROW BEGIN   DELETE FROM List WHERE type = 4 AND OLD.id = id AND OLD.title = title AND OLD.path = path; END)sql",
    R"sql(CREATE TRIGGER trigger_update_Crate INSTEAD OF UPDATE ON Crate FOR EACH ROW BEGIN UPDATE List SET id = NEW.id, title = NEW.title, path = NEW.path WHERE type = 4 AND id = OLD.id AND title = OLD.title AND path = OLD.path ; END)sql",
};
// The triggers of the list views as the 1.9.1 list record makes them, from
// 1.8.0 on (the crate view's since 1.9.0): the update matches the old row
// without its type, the insert writes the path from the title and the new
// list's parent row (ListParentList comes with 1.9.0, so a 1.8.0 insert
// through a view fails until the pair is migrated). The delete and update
// triggers stand until the step to 1.11.0 makes the views again.
const char* const kListViewTriggers1_9_1[] = {
    R"sql(CREATE TRIGGER trigger_delete_Playlist INSTEAD OF DELETE ON Playlist FOR EACH ROW BEGIN   DELETE FROM List WHERE type = 1 AND OLD.id = id AND OLD.title = title; END)sql",
    R"sql(CREATE TRIGGER trigger_update_Playlist INSTEAD OF UPDATE ON Playlist FOR EACH ROW BEGIN   UPDATE List SET id = NEW.id, title = NEW.title   WHERE  id = OLD.id AND title = OLD.title   ;  END)sql",
    R"sql(CREATE TRIGGER trigger_delete_Historylist INSTEAD OF DELETE ON Historylist FOR EACH ROW BEGIN   DELETE FROM List WHERE type = 2 AND OLD.id = id AND OLD.title = title; END)sql",
    R"sql(CREATE TRIGGER trigger_update_Historylist INSTEAD OF UPDATE ON Historylist FOR EACH ROW BEGIN   UPDATE List SET id = NEW.id, title = NEW.title   WHERE  id = OLD.id AND title = OLD.title   ;  END)sql",
    R"sql(CREATE TRIGGER trigger_delete_Preparelist INSTEAD OF DELETE ON Preparelist FOR EACH ROW BEGIN   DELETE FROM List WHERE type = 3 AND OLD.id = id AND OLD.title = title; END)sql",
    R"sql(CREATE TRIGGER trigger_update_Preparelist INSTEAD OF UPDATE ON Preparelist FOR EACH ROW BEGIN   UPDATE List SET id = NEW.id, title = NEW.title   WHERE  id = OLD.id AND title = OLD.title   ;  END)sql",
};
const char* const kCrateViewTriggers1_9_1[] = {
    R"sql(CREATE TRIGGER trigger_delete_Crate INSTEAD OF DELETE ON Crate FOR EACH ROW BEGIN   DELETE FROM List WHERE type = 4 AND OLD.id = id AND OLD.title = title AND OLD.path = path; END)sql",
    R"sql(CREATE TRIGGER trigger_update_Crate INSTEAD OF UPDATE ON Crate FOR EACH ROW BEGIN   UPDATE List SET id = NEW.id, title = NEW.title, path = NEW.path   WHERE  id = OLD.id AND title = OLD.title AND path = OLD.path   ;  END)sql",
};
const char* const kListInsertTriggers1_9_1[] = {
    R"sql(CREATE TRIGGER trigger_insert_Playlist INSTEAD OF INSERT ON Playlist FOR EACH ROW BEGIN   INSERT INTO List ( id, type, title, path, isFolder )    VALUES ( NEW.id, 1, NEW.title, NEW.title || ";", 0 ) ;  INSERT INTO ListParentList ( listOriginId, listOriginType, listParentId, listParentType )   VALUES ( NEW.id, 1,            NEW.id, 1 ) ; END)sql",
    R"sql(CREATE TRIGGER trigger_insert_Historylist INSTEAD OF INSERT ON Historylist FOR EACH ROW BEGIN   INSERT INTO List ( id, type, title, path, isFolder )    VALUES ( NEW.id, 2, NEW.title, NEW.title || ";", 0 ) ;  INSERT INTO ListParentList ( listOriginId, listOriginType, listParentId, listParentType )   VALUES ( NEW.id, 2,            NEW.id, 2 ) ; END)sql",
    R"sql(CREATE TRIGGER trigger_insert_Preparelist INSTEAD OF INSERT ON Preparelist FOR EACH ROW BEGIN   INSERT INTO List ( id, type, title, path, isFolder )    VALUES ( NEW.id, 3, NEW.title, NEW.title || ";", 0 ) ;  INSERT INTO ListParentList ( listOriginId, listOriginType, listParentId, listParentType )   VALUES ( NEW.id, 3,            NEW.id, 3 ) ; END)sql",
};
const char* const kCrateInsertTrigger1_9_1[] = {
    R"sql(CREATE TRIGGER trigger_insert_Crate INSTEAD OF INSERT ON Crate FOR EACH ROW BEGIN   INSERT INTO List ( id, type, title, path, isFolder )    VALUES ( NEW.id, 4, NEW.title, NEW.path, 0 ) ; END)sql",
};
// Those of 1.10.x also write a count of 0.
const char* const kListInsertTriggers1_10_0[] = {
    R"sql(CREATE TRIGGER trigger_insert_Playlist INSTEAD OF INSERT ON Playlist FOR EACH ROW BEGIN   INSERT INTO List ( id, type, title, path, isFolder, trackCount )    VALUES ( NEW.id, 1, NEW.title, NEW.title || ";", 0, 0 ) ;  INSERT INTO ListParentList ( listOriginId, listOriginType, listParentId, listParentType )   VALUES ( NEW.id, 1,            NEW.id, 1 ) ; END)sql",
    R"sql(CREATE TRIGGER trigger_insert_Historylist INSTEAD OF INSERT ON Historylist FOR EACH ROW BEGIN   INSERT INTO List ( id, type, title, path, isFolder, trackCount )    VALUES ( NEW.id, 2, NEW.title, NEW.title || ";", 0, 0 ) ;  INSERT INTO ListParentList ( listOriginId, listOriginType, listParentId, listParentType )   VALUES ( NEW.id, 2,            NEW.id, 2 ) ; END)sql",
    R"sql(CREATE TRIGGER trigger_insert_Preparelist INSTEAD OF INSERT ON Preparelist FOR EACH ROW BEGIN   INSERT INTO List ( id, type, title, path, isFolder, trackCount )    VALUES ( NEW.id, 3, NEW.title, NEW.title || ";", 0, 0 ) ;  INSERT INTO ListParentList ( listOriginId, listOriginType, listParentId, listParentType )   VALUES ( NEW.id, 3,            NEW.id, 3 ) ; END)sql",
    R"sql(CREATE TRIGGER trigger_insert_Crate INSTEAD OF INSERT ON Crate FOR EACH ROW BEGIN   INSERT INTO List ( id, type, title, path, isFolder, trackCount )    VALUES ( NEW.id, 4, NEW.title, NEW.path, 0, 0 ) ; END)sql",
};
// Those of the current list record, since 1.8.1 (the crate's since 1.11.0),
// also write each new list's parent row.
const char* const kListInsertTriggers[] = {
    R"sql(CREATE TRIGGER trigger_insert_Playlist INSTEAD OF INSERT ON Playlist FOR EACH ROW BEGIN INSERT INTO List ( id, type, title, path, isFolder, trackCount, ordering ) VALUES ( NEW.id, 1, NEW.title, NEW.title || ';', 0, 0, NEW.id ) ; INSERT INTO ListParentList ( listOriginId, listOriginType, listParentId, listParentType ) VALUES ( NEW.id, 1, NEW.id, 1 ) ; END)sql",
    R"sql(CREATE TRIGGER trigger_insert_Historylist INSTEAD OF INSERT ON Historylist FOR EACH ROW BEGIN INSERT INTO List ( id, type, title, path, isFolder, trackCount, ordering ) VALUES ( NEW.id, 2, NEW.title, NEW.title || ';', 0, 0, NEW.id ) ; INSERT INTO ListParentList ( listOriginId, listOriginType, listParentId, listParentType ) VALUES ( NEW.id, 2, NEW.id, 2 ) ; END)sql",
    R"sql(CREATE TRIGGER trigger_insert_Preparelist INSTEAD OF INSERT ON Preparelist FOR EACH ROW BEGIN INSERT INTO List ( id, type, title, path, isFolder, trackCount, ordering ) VALUES ( NEW.id, 3, NEW.title, NEW.title || ';', 0, 0, NEW.id ) ; INSERT INTO ListParentList ( listOriginId, listOriginType, listParentId, listParentType ) VALUES ( NEW.id, 3, NEW.id, 3 ) ; END)sql",
};
const char* const kCrateInsertTrigger[] = {
    R"sql(CREATE TRIGGER trigger_insert_Crate INSTEAD OF INSERT ON Crate FOR EACH ROW BEGIN INSERT INTO List ( id, type, title, path, isFolder, trackCount, ordering ) VALUES ( NEW.id, 4, NEW.title, NEW.path, 0, 0, NEW.id ) ; END)sql",
};
const char* const kOrderingTrigger[] = {
    R"sql(CREATE TRIGGER trigger_insert_order_update_List AFTER INSERT ON List FOR EACH ROW WHEN NEW.ordering IS NULL BEGIN UPDATE List SET ordering = (SELECT IFNULL(MAX(ordering) + 1, 1) FROM List ) WHERE id = NEW.id AND type = NEW.type; END)sql",
};
// A new list without a count gets 0, since 1.10.1.
const char* const kAfterInsertTrigger[] = {
    R"sql(CREATE TRIGGER trigger_after_insert_List AFTER INSERT ON List FOR EACH ROW BEGIN UPDATE List SET trackCount = 0 WHERE id = NEW.id AND type = NEW.type AND trackCount IS NULL ; END)sql",
};
// The counts follow the entries, since 1.10.0.
const char* const kTrackCountTriggers[] = {
    R"sql(CREATE TRIGGER trigger_track_added_to_ListTrackList AFTER INSERT ON ListTrackList FOR EACH ROW BEGIN UPDATE List SET trackCount = trackCount + 1 WHERE id = NEW.listId AND type = NEW.listType; END)sql",
    R"sql(CREATE TRIGGER trigger_track_removed_from_ListTrackList AFTER DELETE ON ListTrackList FOR EACH ROW BEGIN UPDATE List SET trackCount = trackCount - 1 WHERE id = OLD.listId AND type = OLD.listType; END)sql",
};
// The triggers of the entry views; the crate entry view's since 1.9.0.
const char* const kEntryTriggers[]
    = {
          R"sql(CREATE TRIGGER trigger_delete_PlaylistTrackList INSTEAD OF DELETE ON PlaylistTrackList FOR EACH ROW BEGIN   DELETE FROM ListTrackList WHERE listType = 1 AND OLD.playlistId = listId AND OLD.trackId = trackId AND OLD.trackIdInOriginDatabase = trackIdInOriginDatabase AND OLD.databaseUuid = databaseUuid AND OLD.trackNumber = trackNumber; END)sql",
          R"sql(CREATE TRIGGER trigger_update_PlaylistTrackList INSTEAD OF UPDATE ON PlaylistTrackList FOR EACH ROW BEGIN   UPDATE ListTrackList SET listId = NEW.playlistId , trackId = NEW.trackId , trackIdInOriginDatabase = NEW.trackIdInOriginDatabase , databaseUuid = NEW.databaseUuid , trackNumber = NEW.trackNumber   WHERE listType = 1 AND OLD.playlistId = listId AND OLD.trackId = trackId AND OLD.trackIdInOriginDatabase = trackIdInOriginDatabase AND OLD.databaseUuid = databaseUuid AND OLD.trackNumber = trackNumber ; END)sql",
          R"sql(CREATE TRIGGER trigger_insert_PlaylistTrackList INSTEAD OF INSERT ON PlaylistTrackList FOR EACH ROW BEGIN   INSERT INTO ListTrackList ( listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, trackNumber )                     SELECT NEW.playlistId, 1, NEW.trackId, NEW.trackIdInOriginDatabase, NEW.databaseUuid, NEW.trackNumber                    FROM List AS l WHERE l.id = NEW.playlistId AND l.type = 1 AND l.isFolder = 0 ; END)sql",
          R"sql(CREATE TRIGGER trigger_delete_HistorylistTrackList INSTEAD OF DELETE ON HistorylistTrackList FOR EACH ROW BEGIN   DELETE FROM ListTrackList WHERE listType = 2 AND OLD.historylistId = listId AND OLD.trackId = trackId AND OLD.trackIdInOriginDatabase = trackIdInOriginDatabase AND OLD.databaseUuid = databaseUuid; END)sql",
          R"sql(CREATE TRIGGER trigger_update_HistorylistTrackList INSTEAD OF UPDATE ON HistorylistTrackList FOR EACH ROW BEGIN   UPDATE ListTrackList SET listId = NEW.historylistId , trackId = NEW.trackId , trackIdInOriginDatabase = NEW.trackIdInOriginDatabase , databaseUuid = NEW.databaseUuid   WHERE listType = 2 AND OLD.historylistId = listId AND OLD.trackId = trackId AND OLD.trackIdInOriginDatabase = trackIdInOriginDatabase AND OLD.databaseUuid = databaseUuid ; END)sql",
          R"sql(CREATE TRIGGER trigger_insert_HistorylistTrackList INSTEAD OF INSERT ON HistorylistTrackList FOR EACH ROW BEGIN   INSERT INTO ListTrackList ( listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, trackNumber )                     SELECT NEW.historylistId, 2, NEW.trackId, NEW.trackIdInOriginDatabase, NEW.databaseUuid, 0                    FROM List AS l WHERE l.id = NEW.historylistId AND l.type = 2 AND l.isFolder = 0 ; END)sql",
          R"sql(CREATE TRIGGER trigger_delete_PreparelistTrackList INSTEAD OF DELETE ON PreparelistTrackList FOR EACH ROW BEGIN   DELETE FROM ListTrackList WHERE listType = 3 AND OLD.playlistId = listId AND OLD.trackId = trackId AND OLD.trackIdInOriginDatabase = trackIdInOriginDatabase AND OLD.databaseUuid = databaseUuid AND OLD.trackNumber = trackNumber; END)sql",
          R"sql(CREATE TRIGGER trigger_update_PreparelistTrackList INSTEAD OF UPDATE ON PreparelistTrackList FOR EACH ROW BEGIN   UPDATE ListTrackList SET listId = NEW.playlistId , trackId = NEW.trackId , trackIdInOriginDatabase = NEW.trackIdInOriginDatabase , databaseUuid = NEW.databaseUuid , trackNumber = NEW.trackNumber   WHERE listType = 3 AND OLD.playlistId = listId AND OLD.trackId = trackId AND OLD.trackIdInOriginDatabase = trackIdInOriginDatabase AND OLD.databaseUuid = databaseUuid AND OLD.trackNumber = trackNumber ; END)sql",
          R"sql(CREATE TRIGGER trigger_insert_PreparelistTrackList INSTEAD OF INSERT ON PreparelistTrackList FOR EACH ROW BEGIN   INSERT INTO ListTrackList ( listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, trackNumber )                     SELECT NEW.playlistId, 3, NEW.trackId, NEW.trackIdInOriginDatabase, NEW.databaseUuid, NEW.trackNumber                    FROM List AS l WHERE l.id = NEW.playlistId AND l.type = 3 AND l.isFolder = 0 ; END)sql",
      };
const char* const kCrateEntryTriggers[] = {
    R"sql(CREATE TRIGGER trigger_delete_CrateTrackList INSTEAD OF DELETE ON CrateTrackList FOR EACH ROW BEGIN   DELETE FROM ListTrackList WHERE listType = 4 AND OLD.crateId = listId AND OLD.trackId = trackId; END)sql",
    R"sql(CREATE TRIGGER trigger_insert_CrateTrackList INSTEAD OF INSERT ON CrateTrackList FOR EACH ROW BEGIN   INSERT INTO ListTrackList ( listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, trackNumber )    VALUES ( NEW.crateId, 4, NEW.trackId, 0, 0, 0 ) ; END)sql",
};
const char* const kListLinkTriggers[] = {
    R"sql(CREATE TRIGGER trigger_delete_CrateHierarchy INSTEAD OF DELETE ON CrateHierarchy FOR EACH ROW BEGIN   DELETE FROM ListHierarchy WHERE listId = OLD.crateId AND listType = 4 AND listIdChild = OLD.crateIdChild AND listTypeChild = 4 ;  END)sql",
    R"sql(CREATE TRIGGER trigger_insert_CrateHierarchy INSTEAD OF INSERT ON CrateHierarchy FOR EACH ROW BEGIN   INSERT INTO ListHierarchy ( listId, listType, listIdChild, listTypeChild )    VALUES ( NEW.crateId, 4, NEW.crateIdChild, 4 ) ; END)sql",
    R"sql(CREATE TRIGGER trigger_delete_CrateParentList INSTEAD OF DELETE ON CrateParentList FOR EACH ROW BEGIN   DELETE FROM ListParentList WHERE OLD.crateOriginId = listOriginId AND listOriginType = 4 AND OLD.crateParentId = listParentId AND listParentType = 4; END)sql",
    R"sql(CREATE TRIGGER trigger_insert_CrateParentList INSTEAD OF INSERT ON CrateParentList FOR EACH ROW BEGIN   INSERT INTO ListParentList ( listOriginId, listOriginType, listParentId, listParentType )    VALUES ( NEW.crateOriginId, 4, NEW.crateParentId, 4 ) ; END)sql",
};
// Made by the step to 1.13.0; a new file of 1.14.0 does not have it.
const char* const kInternalDatabase[] = {
    R"sql(CREATE TABLE IF NOT EXISTS InternalDatabase([uuid] TEXT, [name] TEXT, PRIMARY KEY([uuid])))sql",
};

// The performance data: the flags of other programs' values came with
// 1.5.0, 1.7.0 and 1.11.1.
const char* const kPerformanceData1_0_0[] = {
    R"sql(CREATE TABLE PerformanceData ( [id] INTEGER, [isAnalyzed] NUMERIC, [isRendered] NUMERIC, [trackData] BLOB, [highResolutionWaveFormData] BLOB, [overviewWaveFormData] BLOB, [beatData] BLOB, [quickCues] BLOB, [loops] BLOB, PRIMARY KEY ( [id] ) ))sql",
    R"sql(CREATE INDEX index_PerformanceData_id ON PerformanceData ( id ))sql",
};
const char* const kPerformanceData1_5_0[] = {
    R"sql(CREATE TABLE PerformanceData ( [id] INTEGER, [isAnalyzed] NUMERIC, [isRendered] NUMERIC, [trackData] BLOB, [highResolutionWaveFormData] BLOB, [overviewWaveFormData] BLOB, [beatData] BLOB, [quickCues] BLOB, [loops] BLOB, [hasSeratoValues] NUMERIC, PRIMARY KEY ( [id] ) ))sql",
    R"sql(CREATE INDEX index_PerformanceData_id ON PerformanceData ( id ))sql",
};
const char* const kPerformanceData1_7_0[] = {
    R"sql(CREATE TABLE PerformanceData ( [id] INTEGER, [isAnalyzed] NUMERIC, [isRendered] NUMERIC, [trackData] BLOB, [highResolutionWaveFormData] BLOB, [overviewWaveFormData] BLOB, [beatData] BLOB, [quickCues] BLOB, [loops] BLOB, [hasSeratoValues] NUMERIC, [hasRekordboxValues] NUMERIC, PRIMARY KEY ( [id] ) ))sql",
    R"sql(CREATE INDEX index_PerformanceData_id ON PerformanceData ( id ))sql",
};
const char* const kPerformanceData1_11_1[] = {
    R"sql(CREATE TABLE PerformanceData ( [id] INTEGER, [isAnalyzed] NUMERIC, [isRendered] NUMERIC, [trackData] BLOB, [highResolutionWaveFormData] BLOB, [overviewWaveFormData] BLOB, [beatData] BLOB, [quickCues] BLOB, [loops] BLOB, [hasSeratoValues] NUMERIC, [hasRekordboxValues] NUMERIC, [hasTraktorValues] NUMERIC, PRIMARY KEY ( [id] ) ))sql",
    R"sql(CREATE INDEX index_PerformanceData_id ON PerformanceData ( id ))sql",
};

const std::vector<DatabaseVersion> kVersions = { { 1, 0, 0 }, { 1, 1, 0 }, { 1, 2, 0 }, { 1, 3, 0 }, { 1, 4, 0 },
    { 1, 5, 0 }, { 1, 6, 0 }, { 1, 7, 0 }, { 1, 7, 1 }, { 1, 8, 0 }, { 1, 8, 1 }, { 1, 9, 0 }, { 1, 9, 1 }, { 1, 9, 2 },
    { 1, 10, 0 }, { 1, 10, 1 }, { 1, 10, 2 }, { 1, 10, 3 }, { 1, 11, 0 }, { 1, 11, 1 }, { 1, 11, 2 }, { 1, 12, 0 },
    { 1, 13, 0 }, { 1, 13, 1 }, { 1, 13, 2 }, { 1, 14, 0 } };

void appendInformation(Statements& statements, const DatabaseVersion& version)
{
    if (version >= DatabaseVersion(1, 7, 0))
        append(statements, kInformation1_7_0);
    else if (version >= DatabaseVersion(1, 6, 0))
        append(statements, kInformation1_6_0);
    else
        append(statements, kInformation1_0_0);
}

void appendTracks(Statements& statements, const DatabaseVersion& version)
{
    if (version >= DatabaseVersion(1, 14, 0))
        append(statements, kTrack1_14_0);
    else if (version >= DatabaseVersion(1, 7, 0))
        append(statements, kTrack1_7_0);
    else
        append(statements, kTrack1_0_0);
    append(statements, kTrackIndexes);
    appendInformation(statements, version);
    if (version >= DatabaseVersion(1, 3, 0))
        append(statements, kMetaData1_3_0);
    else
        append(statements, kMetaData1_0_0);
    append(statements, kAlbumArt);
    if (version >= DatabaseVersion(1, 4, 0))
        append(statements, kCopiedTrack1_4_0);
    else if (version >= DatabaseVersion(1, 3, 0))
        append(statements, kCopiedTrack1_3_0);
}

void appendLists(Statements& statements, const DatabaseVersion& version)
{
    if (version < DatabaseVersion(1, 8, 0)) {
        append(statements, kOldLists);
        append(statements, kOldCrates);
        return;
    }
    if (version >= DatabaseVersion(1, 12, 0))
        append(statements, kList1_12_0);
    else if (version >= DatabaseVersion(1, 10, 0))
        append(statements, kList1_10_0);
    else
        append(statements, kList1_8_0);
    append(statements, kListViews);
    const bool cratesAreLists = version >= DatabaseVersion(1, 9, 0);
    if (cratesAreLists)
        append(statements, kCrateView);
    append(statements, kListTrackList);
    append(statements, kEntryViews);
    if (cratesAreLists) {
        append(statements, kCrateEntryView);
        append(statements, kListLinks);
    } else {
        append(statements, kOldCrates);
    }
}

void appendListTriggers(Statements& statements, const DatabaseVersion& version)
{
    if (version < DatabaseVersion(1, 8, 0))
        return;
    const bool cratesAreLists = version >= DatabaseVersion(1, 9, 0);
    if (version >= DatabaseVersion(1, 11, 0)) {
        // Made again by the step to 1.11.0 with every trigger of the
        // current list record, the ordering trigger among them.
        append(statements, kListDeleteUpdateTriggers);
        append(statements, kCrateDeleteUpdateTriggers);
        append(statements, kListInsertTriggers);
        append(statements, kCrateInsertTrigger);
        append(statements, kOrderingTrigger);
        append(statements, kAfterInsertTrigger);
        append(statements, kTrackCountTriggers);
    } else {
        append(statements, kListViewTriggers1_9_1);
        if (cratesAreLists)
            append(statements, kCrateViewTriggers1_9_1);
        if (version >= DatabaseVersion(1, 10, 0)) {
            append(statements, kListInsertTriggers1_10_0);
            if (version >= DatabaseVersion(1, 10, 1))
                append(statements, kAfterInsertTrigger);
            append(statements, kTrackCountTriggers);
        } else if (version == DatabaseVersion(1, 8, 1)) {
            // The step to 1.8.1 renews the insert triggers with the
            // current list record's.
            append(statements, kListInsertTriggers);
        } else {
            append(statements, kListInsertTriggers1_9_1);
            if (cratesAreLists)
                append(statements, kCrateInsertTrigger1_9_1);
        }
    }
    append(statements, kEntryTriggers);
    if (cratesAreLists) {
        append(statements, kCrateEntryTriggers);
        append(statements, kListLinkTriggers);
    }
}

} // namespace

const std::vector<DatabaseVersion>& writtenSchemaVersions()
{
    return kVersions;
}

SchemaLayout schemaLayoutOf(const DatabaseVersion& version)
{
    SchemaLayout layout;
    if (std::find(kVersions.begin(), kVersions.end(), version) == kVersions.end())
        return layout;
    appendTracks(layout.metaData, version);
    appendLists(layout.metaData, version);
    if (version >= DatabaseVersion(1, 13, 0) && version < DatabaseVersion(1, 14, 0))
        append(layout.metaData, kInternalDatabase);
    appendListTriggers(layout.metaDataTriggers, version);

    if (version >= DatabaseVersion(1, 11, 1))
        append(layout.performanceData, kPerformanceData1_11_1);
    else if (version >= DatabaseVersion(1, 7, 0))
        append(layout.performanceData, kPerformanceData1_7_0);
    else if (version >= DatabaseVersion(1, 5, 0))
        append(layout.performanceData, kPerformanceData1_5_0);
    else
        append(layout.performanceData, kPerformanceData1_0_0);
    appendInformation(layout.performanceData, version);
    return layout;
}

} // namespace librarian
