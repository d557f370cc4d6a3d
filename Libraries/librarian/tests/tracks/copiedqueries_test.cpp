// The copied tracks of one crate or playlist that no other list holds, and
// their removal with the paths of the files the caller may delete.
#include "tracktestsupport.h"

#include "librarian/tracks/copiedtrack.h"

using namespace librarian;

namespace
{

class CopiedQueries : public tracktest::TrackTest
{
protected:
    void SetUp() override
    {
        drive = path("Drive");
        database = trackLibrary("Drive/Korvel Library", false, NormalDatabase, drive);
        connection = meta(database);
    }

    void list(long long id, EListType type, const std::string& title, const std::string& listPath)
    {
        ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                      "INSERT INTO List (id, type, title, path, isFolder, trackCount) VALUES (?, ?, ?, ?, 0, 0)",
                      { id, static_cast<int>(type), title, listPath }),
            Ok);
    }

    void entry(long long listId, EListType type, const std::shared_ptr<Track>& track)
    {
        ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                      "INSERT INTO ListTrackList (listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, "
                      "trackNumber) VALUES (?, ?, ?, 0, '', 1)",
                      { listId, static_cast<int>(type), track->_id.getValue() }),
            Ok);
    }

    std::shared_ptr<Track> copiedTrack(const std::string& trackPath)
    {
        auto track = stored(*connection, trackPath);
        CopiedTrack copied;
        copied._trackId.setValue(track->_id.getValue());
        EXPECT_EQ(copied.save(*connection), Ok);
        return track;
    }

    std::string drive;
    std::shared_ptr<Database> database;
    std::shared_ptr<DatabaseConnectionInterface> connection;
};

TEST_F(CopiedQueries, CopiedTracksOfACrateThatNoOtherListHolds)
{
    list(1, Crate, "Deep", "House;Deep;");
    list(2, Playlist, "Set", "Set;");
    auto onlyHere = copiedTrack("../Contents/a.mp3");
    auto alsoInPlaylist = copiedTrack("../Contents/b.mp3");
    auto notCopied = stored(*connection, "../Contents/c.mp3");
    entry(1, Crate, onlyHere);
    entry(1, Crate, onlyHere);
    entry(1, Crate, alsoInPlaylist);
    entry(2, Playlist, alsoInPlaylist);
    entry(1, Crate, notCopied);

    std::vector<long long> ids { 77 };
    ASSERT_EQ(Track::findTracksCopiedForCrateWithPathAndNotUsedInAnyOtherCrateOrPlaylistAndReturnUniversalIds(
                  *connection, { "House", "Deep" }, ids),
        Ok);
    EXPECT_EQ(ids, std::vector<long long>(2, onlyHere->getUniversalId())) << "once per entry";
    ASSERT_EQ(Track::findTracksCopiedForCrateWithPathAndNotUsedInAnyOtherCrateOrPlaylistAndReturnUniversalIds(
                  *connection, { "Nothing" }, ids),
        Ok);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(Track::findTracksCopiedForCrateWithPathAndNotUsedInAnyOtherCrateOrPlaylistAndReturnUniversalIds(
                  *connection, { "House", "" }, ids),
        InvalidListPath);
    EXPECT_EQ(Track::findTracksCopiedForCrateWithPathAndNotUsedInAnyOtherCrateOrPlaylistAndReturnUniversalIds(
                  *connection, { "A;B" }, ids),
        InvalidListPath);
}

TEST_F(CopiedQueries, PlaylistsOfTheSameTitleAreEachOthersOtherList)
{
    list(1, Playlist, "Set", "Set;");
    list(2, Playlist, "Set", "Folder;Set;");
    auto shared = copiedTrack("../Contents/a.mp3");
    auto single = copiedTrack("../Contents/b.mp3");
    entry(1, Playlist, shared);
    entry(2, Playlist, shared);
    entry(2, Playlist, single);
    entry(2, Playlist, single);
    std::vector<long long> ids;
    ASSERT_EQ(Track::findTracksCopiedForPlaylistAndNotUsedInAnyOtherCrateOrPlaylistAndReturnUniversalIds(
                  *connection, "Set", ids),
        Ok);
    EXPECT_EQ(ids, (std::vector<long long> { single->getUniversalId() }));
}

TEST_F(CopiedQueries, RemovalReturnsOnlyTheRowsOwnFilesOnTheLibrarysDrive)
{
    list(1, Playlist, "Set", "Set;");
    auto own = copiedTrack("../Contents/a.mp3");
    auto outside = copiedTrack("../../../outside.mp3");
    // A reference to a track of the computer's library: its file is not ours to delete.
    auto computer = trackLibrary("Computer");
    auto original = stored(*meta(computer), "Music/original.mp3");
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(database, *original), Ok);
    Track reference;
    ASSERT_EQ(Track::findByPath(original->getAbsoluteFilePath(), *connection, reference), Ok);
    CopiedTrack copied;
    copied._trackId.setValue(reference._id.getValue());
    ASSERT_EQ(copied.save(*connection), Ok);
    for (const auto& track : { own, outside })
        entry(1, Playlist, track);
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                  "INSERT INTO ListTrackList (listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, "
                  "trackNumber) VALUES (1, 1, ?, 0, '', 3)",
                  { reference._id.getValue() }),
        Ok);

    std::vector<std::string> paths { "kept" };
    ASSERT_EQ(
        Track::removeAllCopiedTracksWhichAreNotUsedInAnyOtherCrateOrPlaylistAndReturnListWithFilepathsToRemovedTracks(
            *connection, "Set", paths),
        Ok);
    EXPECT_EQ(paths, (std::vector<std::string> { "kept", drive + "/Contents/a.mp3" }));
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM Track"), 0);
    // Removing a reference outside the iTunes mirror takes its origin along.
    EXPECT_EQ(count(computer, "SELECT COUNT(*) FROM Track"), 0);

    ASSERT_EQ(
        Track::removeAllCopiedTracksWhichAreNotUsedInAnyOtherCrateOrPlaylistAndReturnListWithFilepathsToRemovedTracks(
            *connection, "Set", paths),
        Ok);
    EXPECT_EQ(paths.size(), 2u) << "nothing more to remove";
}

} // namespace
