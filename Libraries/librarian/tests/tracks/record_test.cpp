// The track record in memory: initial values, copies, changed marks,
// derived values, the album-art hash and the text form.
#include "librarian/tracks/track.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace librarian;

namespace
{

TEST(TrackRecord, NewTrackHasItsInitialValuesAndNoChangedMarks)
{
    const Track track;
    EXPECT_EQ(track.columns().size(), 43u);
    EXPECT_EQ(track._trackType.getValue(), 1);
    EXPECT_EQ(track._key.getValue(), -1);
    EXPECT_FALSE(track._key.isNull());
    EXPECT_EQ(track._rating.getValue(), 0);
    EXPECT_FALSE(track._rating.isNull());
    EXPECT_TRUE(track._isFileAvailable.getValue());
    EXPECT_FALSE(track._isMetadataRead.getValue());
    EXPECT_FALSE(track._isMetadataRead.isNull());
    EXPECT_EQ(track._zvx7000Compatibility.getValue(), 2);
    EXPECT_EQ(track._idAlbumArt.getValue(), -1);
    EXPECT_FALSE(track._isExternalTrack.getValue());
    EXPECT_TRUE(track._id.isNull());
    EXPECT_TRUE(track._title.isNull());
    EXPECT_TRUE(track._length.isNull());
    EXPECT_TRUE(track._path.getValue().empty());
    EXPECT_FALSE(track.hasChangedColumns());
    EXPECT_EQ(track.getUniversalId(), -1);
    EXPECT_FALSE(track.isValid()) << "no database";
    int references = 0;
    for (const ValueBase* column : track.columns())
        references += column->isReference();
    EXPECT_EQ(references, 26);
}

TEST(TrackRecord, DerivedValues)
{
    struct TypeCase {
        int stored;
        int answered;
    };
    for (const TypeCase& c : { TypeCase { 3, 3 }, { 4, 0 }, { 7, 0 }, { -2, -2 }, { 0, 0 } }) {
        Track track;
        track._trackType.setValue(c.stored);
        EXPECT_EQ(track.getTrackType(), c.answered) << c.stored;
    }
    struct LengthCase {
        int length;
        bool null;
        int calculated;
        const char* text;
    };
    for (const LengthCase& c : { LengthCase { 225, false, 225, "03:45" }, { 3725, false, 3725, "1:02:05" },
             { 0, false, 1, "00:01" }, { -5, false, 1, "00:01" }, { 0, true, 1, "00:01" } }) {
        Track track;
        if (!c.null)
            track._length.setValue(c.length);
        EXPECT_EQ(track.getLengthCalculated(), c.calculated) << c.length;
        EXPECT_EQ(track.getLengthDisplayString(), c.text) << c.length;
    }
}

TEST(TrackRecord, AlbumArtHashWritesEachDigestWordWithAtLeastTwoDigits)
{
    EXPECT_EQ(Track::calculateHashForAlbumArt({}), "");
    EXPECT_EQ(Track::calculateHashForAlbumArt({ 'a', 'b', 'c' }), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // SHA-1 of {1, 0} is 0e356ba5 05631fbf ...: those words lose their zero.
    EXPECT_EQ(Track::calculateHashForAlbumArt({ 1, 0 }), "e356ba55631fbf715758bed27d503f8b260e3a");
}

TEST(TrackRecord, CopiesCarryValuesWithoutChangedMarks)
{
    Track source;
    source._title.setValue("Title");
    source._bpm.setValue(128);
    source._rating.setValue(4);
    source._drive.setValue("Drive");
    source.setUniversalId(7);
    source.setAlbumArt({ 1, 2 });
    source.setAlbumArtHash("hash");
    source._isPacked.setValue(true);

    const Track copy(source);
    EXPECT_EQ(copy._title.getValue(), "Title");
    EXPECT_EQ(copy._bpm.getValue(), 128);
    EXPECT_EQ(copy._rating.getValue(), 4);
    EXPECT_EQ(copy._drive.getValue(), "Drive");
    EXPECT_EQ(copy.getUniversalId(), 7);
    EXPECT_EQ(copy.getAlbumArt(), (Bytes { 1, 2 }));
    EXPECT_EQ(copy.getAlbumArtHash(), "hash");
    EXPECT_TRUE(copy._isPacked.getValue());
    EXPECT_FALSE(copy.hasChangedColumns());

    Track self(source);
    self._title.setValue("Changed");
    self = self;
    EXPECT_EQ(self._title.getValue(), "Changed");
}

TEST(TrackRecord, AssigningOnlyUnchangedColumnsKeepsTheChangedOnes)
{
    Track source;
    source._title.setValue("New title");
    source._rating.setValue(5);
    source.setUniversalId(3);
    source.setAlbumArtHash("h");
    source._playlistPosition.setValue(9);

    Track destination;
    destination._rating.setValue(2);
    Track::assignTrackDataToTrack(source, destination, true);
    EXPECT_EQ(destination._title.getValue(), "New title");
    EXPECT_EQ(destination._rating.getValue(), 2) << "a changed column stays";
    EXPECT_EQ(destination.getUniversalId(), 3);
    EXPECT_EQ(destination.getAlbumArtHash(), "h");
    EXPECT_EQ(destination._playlistPosition.getValue(), 9);
    EXPECT_TRUE(destination._playlistPosition.hasChanged());
}

TEST(TrackRecord, ColumnNumbersOutsideTheTableGiveTheId)
{
    Track track;
    EXPECT_EQ(track.retrieveValueBaseForColumn(TrackColumnId), &track._id);
    EXPECT_EQ(track.retrieveValueBaseForColumn(static_cast<ETrackColumn>(40)), &track._id);
    EXPECT_EQ(track.retrieveValueBaseForColumn(TrackColumnTitle), &track._title);
    EXPECT_EQ(track.retrieveValueBaseForColumn(TrackColumnPreparelistPosition), &track._preparelistPosition);
    EXPECT_EQ(track.retrieveValueBaseForColumn(TrackColumnFileBytes), &track._fileBytes);
}

TEST(TrackRecord, MeetsSearchCriteriaWhenOneColumnHoldsAWord)
{
    Track track;
    track._title.setValue("Deep House Anthem");
    track._artist.setValue("Somebody");
    EXPECT_TRUE(track.isMeetingSearchCriteria({ { "house" }, { TrackColumnArtist, TrackColumnTitle } }));
    EXPECT_FALSE(track.isMeetingSearchCriteria({ { "techno" }, { TrackColumnArtist, TrackColumnTitle } }));
    EXPECT_TRUE(track.isMeetingSearchCriteria({ {}, { TrackColumnArtist } }));
    EXPECT_FALSE(track.isMeetingSearchCriteria({ { "house" }, {} }));
}

TEST(TrackRecord, TextFormOfATrackWithoutDatabase)
{
    Track track;
    track._title.setValue("T");
    std::ostringstream text;
    text << track;
    const std::string form = text.str();
    EXPECT_EQ(form.rfind("content of track\n****************\n* id = 0\n", 0), 0u) << form;
    EXPECT_NE(form.find("* reference (MetaData - category 1) = T\n"), std::string::npos);
    EXPECT_NE(form.find("* pdbImportKey = \n"), std::string::npos);
    const std::string end = "universal id:-1\ndatabase: none\nis valid: 0\n";
    EXPECT_EQ(form.substr(form.size() - end.size()), end);
}

} // namespace
