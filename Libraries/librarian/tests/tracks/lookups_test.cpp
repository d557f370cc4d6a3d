// Finding tracks of one library: complete rows by value, path and file name
// (the exact spelling first, then the other Unicode normal forms),
// existence, id listings and the finders over conditions.
#include "tracktestsupport.h"

#include "librarian/multipledatabaseconnection.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/copiedtrack.h"

#include "testsupport/sqlitecli.h"

#include <QString>

using namespace librarian;

namespace
{

class Lookups : public tracktest::TrackTest
{
protected:
    void SetUp() override
    {
        database = trackLibrary("Library", false, NormalDatabase, "/media/user/It's a drive");
        connection = meta(database);
    }

    std::shared_ptr<Database> database;
    std::shared_ptr<DatabaseConnectionInterface> connection;
};

// "Café" composed (é as one code point) and decomposed (e and a combining accent).
const std::string kComposed = "Music/Caf\xC3\xA9.mp3";
const std::string kDecomposed = "Music/Cafe\xCC\x81.mp3";

// No file exists under any of these paths, as for a library written on
// another system: another spelling is tried when no row has the exact one.
TEST_F(Lookups, AnotherNormalFormIsTriedOnlyWhenNoRowHasTheExactSpelling)
{
    ASSERT_NE(kComposed, kDecomposed);
    auto nfd = stored(*connection, kDecomposed, "Stored decomposed");
    auto nfc = stored(*connection, "Other/" + kComposed, "Stored composed");
    stored(*connection, "Other/" + kDecomposed, "Other decomposed");

    Track found;
    ASSERT_EQ(Track::findByPath(kComposed, *connection, found), Ok);
    EXPECT_EQ(found._title.getValue(), "Stored decomposed");
    EXPECT_EQ(found.getUniversalId(), nfd->getUniversalId());
    EXPECT_EQ(found.getDatabase().lock(), database);
    ASSERT_EQ(Track::findByPath(path("Library/Other/") + kComposed, *connection, found), Ok)
        << "absolute paths are made relative first";
    EXPECT_EQ(found._title.getValue(), "Stored composed") << "the exact spelling wins";
    ASSERT_EQ(Track::findByPath(path("Library/Other/") + kDecomposed, *connection, found), Ok);
    EXPECT_EQ(found._title.getValue(), "Other decomposed");

    bool exists = false;
    ASSERT_EQ(Track::existsEntryWithPath(kComposed, *connection, exists), Ok);
    EXPECT_TRUE(exists);
    ASSERT_EQ(Track::existsEntryWithPath("Music/none.mp3", *connection, exists), Ok);
    EXPECT_FALSE(exists);

    Track::Pointers byName;
    ASSERT_EQ(Track::findAllByFilename("Caf\xC3\xA9.mp3", *connection, byName), Ok);
    ASSERT_EQ(byName.size(), 1u) << "the exact name only";
    EXPECT_EQ(byName.front()->getUniversalId(), nfc->getUniversalId());
    byName.clear();
    ASSERT_EQ(Track::findAllByFilename("Cafe\xCC\x81.mp3", *connection, byName), Ok);
    EXPECT_EQ(byName.size(), 2u);
    EXPECT_EQ(Track::findByFilename("none.mp3", *connection, found), TrackNotFound);
    stored(*connection, "Music/Ole\xCC\x81.mp3", "Only decomposed");
    ASSERT_EQ(Track::findByFilename("Ol\xC3\xA9.mp3", *connection, found), Ok);
    EXPECT_EQ(found._title.getValue(), "Only decomposed");
}

TEST_F(Lookups, ACompleteRowWithAlbumArtPackedFlagAndDrive)
{
    auto track = newTrack("Music/a.mp3", "A");
    track->setAlbumArt({ 4, 5, 6 });
    track->setAlbumArtHash(Track::calculateHashForAlbumArt({ 4, 5, 6 }));
    track->_dateImported.setValue(86400 * 365);
    ASSERT_EQ(track->save(false, *connection), Ok);
    CopiedTrack copied;
    copied._trackId.setValue(track->_id.getValue());
    ASSERT_EQ(copied.save(*connection), Ok);

    Track found;
    ASSERT_EQ(Track::findByPath("Music/a.mp3", *connection, found), Ok);
    EXPECT_EQ(found.getAlbumArt(), (Bytes { 4, 5, 6 }));
    EXPECT_EQ(found.getAlbumArtHash(), track->getAlbumArtHash());
    EXPECT_TRUE(found._isPacked.getValue());
    EXPECT_EQ(found._drive.getValue(), "/media/user/It's a drive") << "a bound device path keeps its apostrophe";
    EXPECT_EQ(found._dateImported.getValue(), 86400 * 365);
    EXPECT_FALSE(found._dateImported.getValueAsString().empty());
    EXPECT_FALSE(found.hasChangedColumns());
}

TEST_F(Lookups, TextMatchIgnoresLetterCaseOnlyWhenNotExact)
{
    stored(*connection, "Music/A.mp3", "A");
    Track probe;
    probe._filename.setValue("a.MP3");
    Track::Pointers tracks;
    ASSERT_EQ(Track::findBy({ &probe._filename }, true, *connection, tracks), Ok);
    EXPECT_TRUE(tracks.empty());
    ASSERT_EQ(Track::findBy({ &probe._filename }, false, *connection, tracks), Ok);
    EXPECT_EQ(tracks.size(), 1u);
    EXPECT_EQ(Track::findBy({ &probe._title }, true, *connection, tracks), ReferenceColumnNotSupported);
}

TEST_F(Lookups, RowsThatCannotBeReadCompletelyAreNeverHandedOut)
{
    auto good = stored(*connection, "Music/a.mp3");
    auto broken = stored(*connection, "Music/b.mp3");
    auto orphan = stored(*connection, "Music/c.mp3");
    // Written by another program: a missing file name and art that does not exist.
    const QString file = metaFile(database);
    librariantest::sqliteCli(file, "UPDATE Track SET filename = NULL WHERE id = 2");
    librariantest::sqliteCli(file, "PRAGMA foreign_keys = OFF; UPDATE Track SET idAlbumArt = 999 WHERE id = 3");

    Track found;
    EXPECT_EQ(Track::findById(3, *connection, found), TrackNotFound) << "art that does not exist hides the row";
    Track::Pointers tracks;
    Track probe;
    probe._trackType.setValue(1);
    EXPECT_EQ(Track::findBy({ &probe._trackType }, true, *connection, tracks), NullValue);
    EXPECT_EQ(tracks.size(), 1u) << "rows before the broken one stay, the broken one is not appended";
    EXPECT_EQ(tracks.front()->_id.getValue(), good->_id.getValue());
}

TEST_F(Lookups, AConnectionWithoutLibrary)
{
    auto bare = open(path("bare.db"));
    Track track;
    track._title.setValue("untouched");
    EXPECT_EQ(Track::findByPath("Music/a.mp3", *bare, track), NoDatabase);
    EXPECT_EQ(track._title.getValue(), "untouched");
    bool exists = true;
    ASSERT_EQ(Track::existsEntryWithPath("/absolute/a.mp3", *bare, exists), Ok);
    EXPECT_FALSE(exists);
    Track::Pointers tracks;
    EXPECT_EQ(Track::findAllWithoutAlbumArt(*bare, tracks), NoDatabase);
}

TEST_F(Lookups, IdListings)
{
    stored(*connection, "Music/a.mp3");
    stored(*connection, "Music/b.mp3");
    std::vector<long long> ids;
    ASSERT_EQ(Track::findAllGetIds(*connection, ids), Ok);
    EXPECT_EQ(ids, (std::vector<long long> { 1, 2 }));
    {
        // A file another program holds is an error, never an empty list.
        const testsupport::SqliteExclusiveHolder holder(metaFile(database));
        ASSERT_TRUE(holder.holds());
        std::vector<long long> held;
        EXPECT_NE(Track::findAllGetIds(*connection, held), Ok);
    }

    MultipleDatabaseConnectionSqlite attached(log.callback(), MetaDataSchema);
    ASSERT_EQ(attached.attachDatabase(database), Ok);
    std::vector<long long> universalIds;
    ASSERT_EQ(Track::findAllGetUniversalIds(attached, universalIds), Ok);
    EXPECT_EQ(universalIds, database->convertIdsToUniversalIds({ 1, 2 }));
}

TEST_F(Lookups, FindersOverConditions)
{
    auto modified = stored(*connection, "Music/a.mp3");
    modified->_hasMetaDataOfPackedTrackChanged.setValue(true);
    modified->_hasPerformanceDataOfPackedTrackChanged.setValue(true);
    modified->_pdbImportKey.setValue(3);
    modified->_isAnalyzed.setValue(false);
    ASSERT_EQ(modified->update(false, *connection), Ok);
    auto imported = stored(*connection, "Music/b.mp3");
    imported->_pdbImportKey.setValue(7);
    imported->_isAnalyzed.setValue(true);
    ASSERT_EQ(imported->update(false, *connection), Ok);

    auto collection
        = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, false);
    ASSERT_EQ(Track::findModifiedTracks(*connection, *collection), Ok);
    EXPECT_EQ(collection->getData(), std::vector<long long>(2, modified->getUniversalId()))
        << "once per matching attribute";
    EXPECT_TRUE(collection->isComplete());

    std::shared_ptr<StatementInterface> statement;
    std::unique_lock<StatementInterface> lock;
    ASSERT_EQ(Track::createStatementToFindAllTracksImportedFromRekordbox(*connection, 7, statement, lock), Ok);
    EXPECT_TRUE(lock.owns_lock());
    ASSERT_EQ(statement->executeForNextResult(), Ok);
    long long id = 0;
    ASSERT_EQ(statement->getResult(0, id), Ok);
    EXPECT_EQ(id, modified->_id.getValue());
    EXPECT_EQ(statement->executeForNextResult(), NoMoreRows);
    lock.unlock();

    Track::Pointers unanalysed;
    ASSERT_EQ(Track::findAllUnanalayzed(*connection, unanalysed), Ok);
    ASSERT_EQ(unanalysed.size(), 1u);
    EXPECT_EQ(unanalysed.front()->_id.getValue(), modified->_id.getValue());

    long long trackId = 5;
    ASSERT_EQ(Track::findTrackOfExternalDatabaseByIdAndUuidAndReturnId(1, "nobody", *connection, trackId), Ok);
    EXPECT_EQ(trackId, -1);
}

TEST_F(Lookups, TracksWithoutAlbumArtShareTheEmptyImage)
{
    Track::Pointers tracks;
    ASSERT_EQ(Track::findAllWithoutAlbumArt(*connection, tracks), Ok);
    EXPECT_TRUE(tracks.empty());
    auto withArt = newTrack("Music/a.mp3");
    withArt->setAlbumArt({ 1 });
    withArt->setAlbumArtHash(Track::calculateHashForAlbumArt({ 1 }));
    ASSERT_EQ(withArt->save(false, *connection), Ok);
    EXPECT_EQ(withArt->_idAlbumArt.getValue(), 1) << "the first image takes row 1";
    auto without = stored(*connection, "Music/b.mp3");
    ASSERT_EQ(Track::findAllWithoutAlbumArt(*connection, tracks), Ok);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks.front()->_id.getValue(), without->_id.getValue());
    EXPECT_EQ(tracks.front()->getDatabase().lock(), database);
}

} // namespace
