// Album-art rows shared by hash and the copied-track rows of a library.
#include "tracktestsupport.h"

#include "librarian/tracks/albumart.h"
#include "librarian/tracks/copiedtrack.h"

using namespace librarian;

namespace
{

class AlbumArtAndCopies : public tracktest::TrackTest
{
protected:
    void SetUp() override
    {
        database = trackLibrary("Library");
        connection = meta(database);
    }

    long long insertArt(const std::string& hash, const Bytes& bytes)
    {
        AlbumArt art;
        art._hash.setValue(hash);
        art._albumArt.setValue(bytes);
        EXPECT_EQ(art.save(*connection), Ok);
        return art._id.getValue();
    }

    std::shared_ptr<Database> database;
    std::shared_ptr<DatabaseConnectionInterface> connection;
};

TEST_F(AlbumArtAndCopies, FindsTheFirstRowOfAnExactHash)
{
    long long id = 42;
    EXPECT_EQ(AlbumArt::findByHashReturnId("abc", *connection, id), NoMoreRows);
    EXPECT_EQ(id, 42);
    const long long first = insertArt("abc", { 1 });
    insertArt("abc", { 2 });
    insertArt("ABC", { 3 });
    ASSERT_EQ(AlbumArt::findByHashReturnId("abc", *connection, id), Ok);
    EXPECT_EQ(id, first);
    ASSERT_EQ(AlbumArt::findByHashReturnId("ABC", *connection, id), Ok);
    EXPECT_NE(id, first) << "letter case makes another hash";
}

TEST_F(AlbumArtAndCopies, TracksShareArtAndUnusedArtIsRemoved)
{
    auto a = tracktest::TrackTest::newTrack("Music/a.mp3");
    a->setAlbumArt({ 9, 9 });
    a->setAlbumArtHash(Track::calculateHashForAlbumArt({ 9, 9 }));
    auto b = std::make_shared<Track>(*a);
    b->_path.setValue("Music/b.mp3");
    ASSERT_EQ(a->save(false, *connection), Ok);
    ASSERT_EQ(b->save(false, *connection), Ok);
    EXPECT_EQ(a->_idAlbumArt.getValue(), b->_idAlbumArt.getValue());
    const long long unused = insertArt("unused", { 1 });
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM AlbumArt"), 2);

    ASSERT_EQ(AlbumArt::removeAllUnreferencedAlbumArt(*connection), Ok);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM AlbumArt WHERE id = " + std::to_string(unused)), 0);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM AlbumArt"), 1);
    ASSERT_EQ(Track::remove(*connection, { a->_id.getValue() }), Ok);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM AlbumArt"), 1) << "b still uses it";
    ASSERT_EQ(Track::remove(*connection, { b->_id.getValue() }), Ok);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM AlbumArt"), 0);
    ASSERT_EQ(Track::remove(*connection, {}), Ok) << "an empty list removes no track";
}

TEST_F(AlbumArtAndCopies, CopiedTrackRowsAreFoundAndGoWithTheirTrack)
{
    auto track = stored(*connection, "Music/a.mp3");
    const long long id = track->_id.getValue();

    CopiedTrack found;
    found._uuidOfSourceDatabase.setValue("kept");
    EXPECT_EQ(CopiedTrack::findByTrackId(id, *connection, found), NoMoreRows);
    EXPECT_EQ(found._uuidOfSourceDatabase.getValue(), "kept");
    bool exists = true;
    EXPECT_EQ(CopiedTrack::existsEntryWithTrackId(*connection, id, exists), NoMoreRows);
    EXPECT_FALSE(exists);

    CopiedTrack copy;
    copy._trackId.setValue(id);
    copy._uuidOfSourceDatabase.setValue("Source-Uuid");
    copy._idOfTrackInSourceDatabase.setValue(17);
    ASSERT_EQ(copy.save(*connection), Ok);
    EXPECT_EQ(CopiedTrack::existsEntryWithTrackId(*connection, id, exists), Ok);
    EXPECT_TRUE(exists);
    ASSERT_EQ(CopiedTrack::findByTrackId(id, *connection, found), Ok);
    EXPECT_EQ(found._idOfTrackInSourceDatabase.getValue(), 17);
    CopiedTrack bySource;
    EXPECT_EQ(CopiedTrack::findBy(17, "source-uuid", *connection, bySource), NoMoreRows);
    ASSERT_EQ(CopiedTrack::findBy(17, "Source-Uuid", *connection, bySource), Ok);
    EXPECT_EQ(bySource._trackId.getValue(), id);
    bool copied = false;
    EXPECT_EQ(track->wasTrackFileCopied(copied), Ok);
    EXPECT_TRUE(copied);
    EXPECT_TRUE(database->isTrackPacked(*track));
    EXPECT_TRUE(database->wasTrackFileCopiedForTrackByUniversalId(track->getUniversalId()));

    ASSERT_EQ(Track::remove(*connection, { id }), Ok);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM CopiedTrack"), 0);
}

} // namespace
