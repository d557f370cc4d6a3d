// Many tracks read at once: each id's whole record as getTrackByUniversalId
// reads it, in the order asked, across libraries and statements, null for
// unknown ids; a track held in memory taken as it is now; the album art's
// bytes and the attributes not asked for left out when asked to. The ordered
// pass over a device's whole collection reads the same records in the
// collection's order.
#include "facadetestsupport.h"

#include "librarian/database.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <memory>

namespace facadetest
{

class TracksByIdsTest : public FacadeTest
{
protected:
    std::shared_ptr<Track> makeTrack(const std::string& path, int number) const
    {
        auto track = std::make_shared<Track>();
        track->_path.setValue(path);
        track->_filename.setValue(std::filesystem::path(path).filename().string());
        track->_trackType.setValue(1);
        track->_title.setValue("Title " + std::to_string(number));
        track->_artist.setValue("Artist " + std::to_string(number % 7));
        track->_genre.setValue(number % 2 ? "House" : "Techno");
        track->_bpmAnalyzed.setValue(120.0 + number % 10);
        track->_key.setValue(number % 24);
        track->_rating.setValue(number % 6);
        track->_length.setValue(200 + number);
        return track;
    }

    static Track::RowParts withoutArtParts()
    {
        Track::RowParts parts;
        parts.albumArt = false;
        return parts;
    }

    // The columns a listing shows, as text.
    static std::string facts(const Track& track)
    {
        return track.getAbsoluteFilePath() + "|" + track._title.getValue() + "|" + track._artist.getValue() + "|"
            + track._genre.getValue() + "|" + std::to_string(track._bpmAnalyzed.getValue()) + "|"
            + std::to_string(track._key.getValue()) + "|" + std::to_string(track._rating.getValue()) + "|"
            + std::to_string(track._length.getValue()) + "|" + std::to_string(track._dateImported.getValue()) + "|"
            + std::to_string(track._isAnalyzed.getValue()) + "|" + track._drive.getValue() + "|"
            + std::to_string(track.getUniversalId()) + "|" + track.getAlbumArtHash();
    }
};

TEST_F(TracksByIdsTest, EachIdsRecordInTheOrderAskedAcrossLibrariesAndStatements)
{
    ASSERT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
    const std::string usb = drive("USB");
    ASSERT_TRUE(librarian->findOrCreateDeviceForPath(usb, true));
    const std::string home = computerFolder("Music");

    // More than two statements' worth on the computer, a few on the drive.
    const std::size_t count = Track::kTracksPerStatement * 2 + 9;
    std::vector<Librarian::TrackWithPerformanceData> added;
    for (std::size_t i = 0; i < count; ++i)
        added.emplace_back(makeTrack(home + "/" + std::to_string(i) + ".wav", static_cast<int>(i)),
            std::make_shared<PerformanceData>());
    ASSERT_EQ(librarian->addTracksWithPerformanceData(added, NormalDatabase, DatabaseInterruptor()), Ok);
    std::vector<long long> ids = Librarian::getUniversalIdsOfTracksWithPerformanceData(added);
    for (int i = 0; i < 3; ++i) {
        const std::shared_ptr<Track> track = makeTrack(usb + "/Music/" + std::to_string(i) + ".wav", 1000 + i);
        ASSERT_EQ(librarian->addTrack(*track), Ok);
        ids.push_back(track->getUniversalId());
    }

    // Reversed and interleaved with the drive's, with a repeat, an unknown
    // id and no id at all.
    std::vector<long long> asked;
    for (std::size_t i = ids.size(); i-- > 0;)
        asked.push_back(ids[i]);
    asked.push_back(ids[5]);
    asked.push_back(ids.back() + 1000);
    asked.push_back(Librarian::kInvalidTrackId);
    const std::vector<std::shared_ptr<Track>> tracks = librarian->getTracksByUniversalIds(asked);
    ASSERT_EQ(tracks.size(), asked.size());
    for (std::size_t i = 0; i + 2 < asked.size(); ++i) {
        ASSERT_TRUE(tracks[i]) << i;
        const std::shared_ptr<Track> record = librarian->getTrackByUniversalId(asked[i]);
        ASSERT_TRUE(record) << i;
        EXPECT_EQ(facts(*tracks[i]), facts(*record)) << i;
    }
    EXPECT_EQ(tracks[0]->getAbsoluteFilePath(), usb + "/Music/2.wav");
    EXPECT_EQ(tracks[tracks.size() - 3]->_title.getValue(), "Title 5");
    EXPECT_FALSE(tracks[tracks.size() - 2]);
    EXPECT_FALSE(tracks.back());
    EXPECT_TRUE(librarian->getTracksByUniversalIds({}).empty());
}

TEST_F(TracksByIdsTest, ALiveTrackAsItIsNowAndOnlyThePartsAsked)
{
    ASSERT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
    const std::string home = computerFolder("Music");
    const std::shared_ptr<Track> pictured = makeTrack(home + "/pictured.wav", 1);
    pictured->setAlbumArt(Bytes { 1, 2, 3, 4, 5, 6, 7, 8 });
    ASSERT_EQ(librarian->addTrack(*pictured), Ok);
    const std::shared_ptr<Track> plain = makeTrack(home + "/plain.wav", 2);
    ASSERT_EQ(librarian->addTrack(*plain), Ok);

    const std::vector<std::shared_ptr<Track>> withArt
        = librarian->getTracksByUniversalIds({ pictured->getUniversalId() });
    ASSERT_TRUE(withArt[0]);
    EXPECT_EQ(withArt[0]->getAlbumArt().size(), 8u);
    const std::vector<std::shared_ptr<Track>> withoutArt
        = librarian->getTracksByUniversalIds({ pictured->getUniversalId() }, withoutArtParts());
    ASSERT_TRUE(withoutArt[0]);
    EXPECT_TRUE(withoutArt[0]->getAlbumArt().empty());
    EXPECT_EQ(withoutArt[0]->getAlbumArtHash(), withArt[0]->getAlbumArtHash());

    // The library's live record, with a change not saved yet.
    const std::shared_ptr<Track> live = librarian->getTrackByUniversalId(plain->getUniversalId());
    ASSERT_TRUE(live);
    live->_title.setValue("Changed");
    const std::vector<std::shared_ptr<Track>> read = librarian->getTracksByUniversalIds(
        { plain->getUniversalId(), pictured->getUniversalId() }, withoutArtParts());
    EXPECT_EQ(read[0], live);
    EXPECT_EQ(read[0]->_title.getValue(), "Changed");
    EXPECT_EQ(read[1]->_title.getValue(), "Title 1");

    // Only the title and the rating of the attributes (read from the file,
    // not the live records): the others read as those of a track without
    // them, the track's own columns are all there.
    Track bare;
    bare._path.setValue(home + "/bare.wav");
    bare._filename.setValue("bare.wav");
    ASSERT_EQ(librarian->addTrack(bare), Ok);
    const std::shared_ptr<Database> database = librarian->getDatabaseForTrackUniversalId(pictured->getUniversalId());
    ASSERT_TRUE(database);
    const auto connection = database->getDatabaseConnectionMetaData();
    ASSERT_TRUE(connection);
    Track::RowParts some = withoutArtParts();
    some.texts = std::vector<MetaDataType> { MetaDataTitle };
    some.integers = std::vector<MetaDataIntegerType> { MetaDataIntegerRating };
    Track::Pointers rows;
    ASSERT_EQ(Track::findByIds(*connection, { pictured->_id.getValue(), bare._id.getValue() }, some, rows), Ok);
    ASSERT_EQ(rows.size(), 2u);
    if (rows[0]->_id.getValue() != pictured->_id.getValue())
        std::swap(rows[0], rows[1]);
    const Track& partial = *rows[0];
    const Track& without = *rows[1];
    EXPECT_EQ(partial._title.getValue(), "Title 1");
    EXPECT_EQ(partial._rating.getValue(), 1);
    EXPECT_EQ(partial._artist.getValue(), without._artist.getValue());
    EXPECT_EQ(partial._genre.getValue(), without._genre.getValue());
    EXPECT_EQ(partial._key.isNull(), without._key.isNull());
    EXPECT_EQ(partial._key.getValue(), without._key.getValue());
    EXPECT_EQ(partial._dateImported.getValue(), without._dateImported.getValue());
    EXPECT_TRUE(partial.getAlbumArt().empty());
    EXPECT_EQ(partial._bpmAnalyzed.getValue(), 121.0);
    EXPECT_EQ(partial._length.getValue(), 201);
    EXPECT_EQ(partial.getAbsoluteFilePath(), home + "/pictured.wav");
    // All of them when nothing is left out.
    rows.clear();
    ASSERT_EQ(Track::findByIds(*connection, { pictured->_id.getValue() }, Track::RowParts(), rows), Ok);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->_artist.getValue(), "Artist 1");
    EXPECT_EQ(rows[0]->_genre.getValue(), "House");
    EXPECT_EQ(rows[0]->getAlbumArt().size(), 8u);
}

// The computer's whole collection in one ordered pass: the rows of the
// ordered ids as the ids read them, for every ordering, with attributes set
// on some tracks only (a row's value never left over from the row before);
// the drive's tracks are not the computer's.
TEST_F(TracksByIdsTest, TheOrderedPassReadsTheCollectionsRecordsInItsOrder)
{
    ASSERT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
    const std::string usb = drive("USB");
    ASSERT_TRUE(librarian->findOrCreateDeviceForPath(usb, true));
    const std::string home = computerFolder("Music");
    const std::size_t count = Track::kTracksPerStatement + 31;
    std::vector<Librarian::TrackWithPerformanceData> added;
    for (std::size_t i = 0; i < count; ++i) {
        std::shared_ptr<Track> track = makeTrack(home + "/" + std::to_string(i) + ".wav", static_cast<int>(i));
        if (i % 3 == 0)
            track->_comment.setValue("Comment " + std::to_string(i));
        if (i % 4 == 1)
            track->_genre.setValue("");
        if (i % 5 == 2)
            track->_rating.setNull();
        added.emplace_back(std::move(track), std::make_shared<PerformanceData>());
    }
    ASSERT_EQ(librarian->addTracksWithPerformanceData(added, NormalDatabase, DatabaseInterruptor()), Ok);
    // Read back from the file, not as the live records.
    added.clear();
    ASSERT_EQ(librarian->addTrack(*makeTrack(usb + "/Music/on-drive.wav", 5000)), Ok);

    const std::shared_ptr<Device> computer = librarian->getDefaultDevice();
    ASSERT_TRUE(computer);
    const auto read = [&](const TrackOrdering& ordering, const Track::RowParts& parts, std::vector<std::string>& rows) {
        const std::shared_ptr<List> crate = List::createList(Crate, nullptr);
        const EErrorCode found = librarian->getListByListPathOfDevice(computer, Crate, {}, NormalDatabase, *crate);
        if (found != Ok)
            return found;
        MultipleDatabaseConnectionSqlite attached(librarian->getLogCallback(), MetaDataSchema);
        const List::Connections connections = crate->attachLibrariesOfCrate(NormalDatabase, attached);
        return Track::forEachWithOrder(attached, *librarian, ordering, connections, parts, [&](const Track& track) {
            rows.push_back(facts(track) + "|" + track._comment.getValue());
            return Ok;
        });
    };
    const auto expected = [&](const TrackOrdering& ordering, const Track::RowParts& parts) {
        const std::shared_ptr<List> crate = List::createList(Crate, nullptr);
        std::vector<std::string> rows;
        if (librarian->getListByListPathOfDevice(computer, Crate, {}, NormalDatabase, *crate) != Ok)
            return rows;
        std::shared_ptr<TrackCollection> collection
            = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionCrate, false);
        if (crate->getTrackCollectionOfCrate(NormalDatabase, collection, ordering, DatabaseInterruptor()) != Ok)
            return rows;
        for (const std::shared_ptr<Track>& track : librarian->getTracksByUniversalIds(collection->getData(), parts))
            if (track)
                rows.push_back(facts(*track) + "|" + track->_comment.getValue());
        return rows;
    };

    Track::RowParts listed = withoutArtParts();
    listed.texts = std::vector<MetaDataType> { MetaDataTitle, MetaDataArtist, MetaDataGenre, MetaDataComment };
    listed.integers = std::vector<MetaDataIntegerType> { MetaDataIntegerKey, MetaDataIntegerRating };
    listed.columns = std::vector<std::string> { Track::kColumnNamePath, Track::kColumnNameBpmAnalyzed };
    const std::vector<TrackOrdering> orderings {
        { { TrackColumnArtist, OrderAscending }, { TrackColumnTitle, OrderAscending },
            { TrackColumnFilename, OrderAscending } },
        { { TrackColumnBpmAnalyzed, OrderDescending }, { TrackColumnArtist, OrderAscending } },
        { { TrackColumnGenre, OrderAscending }, { TrackColumnRating, OrderDescending } },
        { { TrackColumnComment, OrderDescending }, { TrackColumnKey, OrderAscending } },
        {},
    };
    for (const Track::RowParts& parts : { withoutArtParts(), listed }) {
        for (std::size_t i = 0; i < orderings.size(); ++i) {
            std::vector<std::string> rows;
            ASSERT_EQ(read(orderings[i], parts, rows), Ok) << i;
            const std::vector<std::string> wanted = expected(orderings[i], parts);
            ASSERT_EQ(rows.size(), count) << i;
            EXPECT_EQ(rows, wanted) << i;
        }
    }

    // An answer other than Ok stops the pass and is its result.
    std::vector<std::string> rows;
    const std::shared_ptr<List> crate = List::createList(Crate, nullptr);
    ASSERT_EQ(librarian->getListByListPathOfDevice(computer, Crate, {}, NormalDatabase, *crate), Ok);
    MultipleDatabaseConnectionSqlite attached(librarian->getLogCallback(), MetaDataSchema);
    const List::Connections connections = crate->attachLibrariesOfCrate(NormalDatabase, attached);
    int calls = 0;
    EXPECT_EQ(Track::forEachWithOrder(attached, *librarian, orderings[0], connections, listed,
                  [&calls](const Track&) {
                      ++calls;
                      return Interrupted;
                  }),
        Interrupted);
    EXPECT_EQ(calls, 1);
}

} // namespace facadetest
