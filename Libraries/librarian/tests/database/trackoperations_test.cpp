// Track operations of a library: collections of its tracks, look-ups by
// path and file name, existence tests.
#include "database/databasetestsupport.h"

namespace databasetest
{
namespace
{

class TrackOperations : public DatabaseTest
{
protected:
    void SetUp() override { database = trackLibrary("Library"); }

    std::shared_ptr<Database> database;
};

TEST_F(TrackOperations, AllTracksAsACompleteCollection)
{
    EXPECT_FALSE(database->hasTracks());
    const auto empty = database->getAllTracks();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);

    const long long a = stored(*meta(database), "/music/a.mp3")->getUniversalId();
    const long long b = stored(*meta(database), "/music/b.mp3")->getUniversalId();
    EXPECT_TRUE(database->hasTracks());
    const auto all = database->getAllTracks();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->getData(), (std::vector<long long> { a, b }));
    EXPECT_TRUE(all->isComplete());
    EXPECT_TRUE(all->isWholeDatabase());

    EXPECT_FALSE(library("Alone")->getAllTracks()) << "no collection without a Librarian";
}

TEST_F(TrackOperations, FindByPathGivesANewRecordEveryTime)
{
    stored(*meta(database), path("Library/music/a.mp3"), "A");
    const auto first = database->findTrackByPath(path("Library/music/a.mp3"));
    const auto second = database->findTrackByPath("music/a.mp3");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->_title.getValue(), "A");
    EXPECT_FALSE(database->findTrackByPath(path("Library/music/none.mp3")));

    EXPECT_TRUE(database->isTrackInDatabase(path("Library/music/a.mp3")));
    EXPECT_TRUE(database->isTrackInDatabase(std::string("music/a.mp3")));
    EXPECT_FALSE(database->isTrackInDatabase(std::string("music/b.mp3")));
}

TEST_F(TrackOperations, FindAllByFileNameOfAPath)
{
    stored(*meta(database), "/one/song.mp3");
    stored(*meta(database), "/two/song.mp3");
    stored(*meta(database), "/two/other.mp3");
    EXPECT_EQ(database->findAllTracksByFilename("/three/song.mp3").size(), 2u);
    EXPECT_EQ(database->findAllTracksByFilename("song.mp3").size(), 2u);
    EXPECT_TRUE(database->findAllTracksByFilename("/none.mp3").empty());
    database->closeAllDatabaseConnections();
    EXPECT_TRUE(database->findAllTracksByFilename("song.mp3").empty());
    EXPECT_FALSE(database->hasTracks());
    long long id = 0;
    EXPECT_EQ(database->findAlbumArtIdForHashValue("hash", id), NoConnection);
}

TEST_F(TrackOperations, ATrackOfAnotherLibraryIsNotPackedHere)
{
    const auto other = trackLibrary("Other");
    const auto track = stored(*meta(other), "/music/a.mp3");
    EXPECT_FALSE(database->isTrackPacked(*track));
    EXPECT_FALSE(other->isTrackPacked(*track));
    EXPECT_FALSE(log.contains("Failure while checking if track is packed")) << "not packed is no failure";
}

} // namespace
} // namespace databasetest
