// Searches that ignore letter case do so in every alphabet, over the
// computer's library and a drive's (attached to one connection): the track
// search, the search within a playlist (the list's own statement), the
// search among column filters with the distinct values of what it found,
// and the look-up of tracks by example values. ASCII words find what they
// found before; accents are never ignored.
#include "facadetestsupport.h"

#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"

#include <set>

namespace facadetest
{

namespace
{

struct Song {
    const char* title;
    const char* artist;
    const char* genre;
};

// Song i lies on the computer for even i and on the drive for odd i (both
// libraries attached to the searching connection); a
// drive song's file name holds its title as well (a column of Track itself
// beside the title in the attributes).
const std::vector<Song> kSongs {
    { "CAFÉ NOIR", "ÉDITH", "Other" }, // 0
    { "café au lait", "édith", "Other" },
    { "Café Tacuba", "Édith", "Other" },
    { "Cafe Racer", "Edith", "Other" },
    { "ΣΟΦΊΑ", "", "Greek" }, // 4
    { "σοφία", "", "Greek" },
    { "ΟΔΟΣ", "", "Greek" },
    { "\u03bf\u03b4\u03bf\u03c2", "", "Greek" }, // final sigma
    { "ǅuro", "", "Other" }, // 8: titlecase digraph
    { "ǄURO", "", "Other" },
    { "ǆuro", "", "Other" },
    { "Straße", "", "Other" }, // 11
    { "STRASSE", "", "Other" },
    { "STRAẞE", "", "Other" },
    { "strasse", "", "Other" },
    { "İstanbul", "", "Other" }, // 15
    { "ISTANBUL", "", "Other" },
    { "ıstanbul", "", "Other" },
    { "istanbul", "", "Other" },
    { "100% pure", "", "Other" }, // 19
    { "1000 pure", "", "Other" },
    { "a_b", "", "Other" }, // 21
    { "axb", "", "Other" },
    { "back\\slash", "", "Other" }, // 23
    { "backslash", "", "Other" },
};

using Songs = std::set<int>;

// What the search finds with the folding chosen: simple case folding, one
// character for one. "ẞ" folds to "ß" but "ß" never becomes "ss"; the
// Turkish dotted "İ" and dotless "ı" fold to themselves, so neither finds
// nor is found by "i"/"I"; "ǅ", "Ǆ" and "ǆ" fold alike, so do "ς", "σ" and
// "Σ"; accented letters never match unaccented ones.
struct Case {
    std::vector<std::string> words;
    Songs found;
};
const std::vector<Case> kCases {
    { { "café" }, { 0, 1, 2 } },
    { { "CAFÉ" }, { 0, 1, 2 } },
    { { "Café" }, { 0, 1, 2 } },
    { { "cafe" }, { 3 } },
    { { "CAFE" }, { 3 } },
    { { "café", "NOIR" }, { 0 } },
    { { "ÉDITH" }, { 0, 1, 2 } },
    { { "σοφία" }, { 4, 5 } },
    { { "ΣΟΦΊΑ" }, { 4, 5 } },
    { { "σοφια" }, {} },
    { { "ΟΔΟΣ" }, { 6, 7 } },
    { { "\u03bf\u03b4\u03bf\u03c3" }, { 6, 7 } }, // medial sigma
    { { "ǅ" }, { 8, 9, 10 } },
    { { "ǆURO" }, { 8, 9, 10 } },
    { { "straße" }, { 11, 13 } },
    { { "ẞ" }, { 11, 13 } },
    { { "SS" }, { 12, 14 } },
    { { "strasse" }, { 12, 14 } },
    { { "İstanbul" }, { 15 } },
    { { "istanbul" }, { 16, 18 } },
    { { "ISTANBUL" }, { 16, 18 } },
    { { "ı" }, { 17 } },
    { { "STANBUL" }, { 15, 16, 17, 18 } },
    { { "100%" }, { 19 } },
    { { "%" }, { 19 } },
    { { "PURE" }, { 19, 20 } },
    { { "a_b" }, { 21 } },
    { { "_" }, { 21 } },
    { { "\\" }, { 23 } },
    { { "K\\S" }, { 23 } },
};

class CaseFoldedSearch : public FacadeTest
{
protected:
    CaseFoldedSearch()
    {
        EXPECT_TRUE(librarian->addDefaultDevice(computer.path().toStdString() + "/Library"));
        usb = drive("USB");
        std::vector<Database::TrackWithPerformanceData> pairs;
        for (std::size_t i = 0; i < kSongs.size(); ++i) {
            auto track = std::make_shared<Track>();
            const bool onDrive = i % 2 == 1;
            const std::string file = (onDrive ? std::string(kSongs[i].title) : std::to_string(i)) + ".mp3";
            track->_path.setValue((onDrive ? usb : computerFolder("Music")) + "/" + file);
            track->_filename.setValue(file);
            track->_title.setValue(kSongs[i].title);
            track->_artist.setValue(kSongs[i].artist);
            track->_genre.setValue(kSongs[i].genre);
            pairs.emplace_back(track, std::make_shared<PerformanceData>());
            tracks.push_back(track);
        }
        EXPECT_EQ(librarian->addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor()), Ok);
        // The folders of the files are temporary ones with random names.
        std::vector<ETrackColumn> columns;
        for (const ETrackColumn column : Librarian::kDefaultColumnsToIncludeInSearch)
            if (column != TrackColumnDirectory)
                columns.push_back(column);
        librarian->setColumnsOfTrackToIncludeInSearch(columns);
        librarian->setTrackCollectionColumnsToUpdateForUniqueValues({ TrackColumnArtist, TrackColumnGenre });
    }

    std::shared_ptr<TrackCollection> newCollection()
    {
        return TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, true);
    }

    // The songs of a collection by their number.
    Songs songs(const TrackCollection& collection) const
    {
        Songs found;
        for (std::size_t i = 0; i < collection.size(); ++i) {
            const auto track = collection.getTrackAt(i);
            for (std::size_t k = 0; track && k < kSongs.size(); ++k)
                if (track->_title.getValue() == kSongs[k].title)
                    found.insert(static_cast<int>(k));
        }
        return found;
    }

    std::string usb;
    std::vector<std::shared_ptr<Track>> tracks;
};

} // namespace

TEST_F(CaseFoldedSearch, TheTrackSearchIgnoresCaseInEveryAlphabet)
{
    for (const Case& c : kCases) {
        const auto result = librarian->getAllTrackContainingText(c.words, {}, AllDatabaseTypes, newCollection(), {});
        EXPECT_TRUE(result->isComplete());
        EXPECT_EQ(songs(*result), c.found) << ::testing::PrintToString(c.words);
    }
}

TEST_F(CaseFoldedSearch, APlaylistsOwnSearchIgnoresCaseInEveryAlphabet)
{
    // The computer's songs in a playlist of the computer's library.
    for (std::size_t i = 0; i < tracks.size(); i += 2)
        ASSERT_EQ(librarian->addTrackToPlaylistWithListPath(
                      tracks[i], { "Mix" }, NormalDatabase, List::kIndexBehindLastEntry),
            Ok);
    const std::shared_ptr<List> list = List::createList(Playlist, nullptr);
    ASSERT_EQ(librarian->getListByListPath(Playlist, { "Mix" }, NormalDatabase, *list), Ok);
    const auto mix = librarian->getTrackCollectionForListWithOrdering(*list, {}, NormalDatabase, newCollection(), {});
    ASSERT_TRUE(mix && mix->getList());
    ASSERT_EQ(mix->size(), (kSongs.size() + 1) / 2);
    for (const Case& c : kCases) {
        Songs expected;
        for (const int song : c.found)
            if (song % 2 == 0)
                expected.insert(song);
        const auto result
            = librarian->getAllTrackContainingText(c.words, {}, AllDatabaseTypes, *mix, newCollection(), {});
        EXPECT_EQ(songs(*result), expected) << ::testing::PrintToString(c.words);
    }
}

TEST_F(CaseFoldedSearch, ASearchAmongFiltersGivesTheDistinctValuesOfWhatItFound)
{
    const auto greek = newCollection();
    greek->setColumnFilters({ { TrackColumnGenre, { ColumnValue(std::string("Greek")) } } });
    EXPECT_EQ(
        songs(*librarian->getAllTrackContainingText({ "Σ" }, {}, AllDatabaseTypes, greek, {})), (Songs { 4, 5, 6, 7 }));
    const auto other = newCollection();
    other->setColumnFilters({ { TrackColumnGenre, { ColumnValue(std::string("Other")) } } });
    EXPECT_EQ(songs(*librarian->getAllTrackContainingText({ "Σ" }, {}, AllDatabaseTypes, other, {})), Songs {});

    // Distinct values keep every spelling of a value apart.
    const auto edith = librarian->getAllTrackContainingText({ "édith" }, {}, AllDatabaseTypes, newCollection(), {});
    ASSERT_EQ(songs(*edith), (Songs { 0, 1, 2 }));
    ASSERT_EQ(edith->updateUniqueColumnValues({}), Ok);
    const std::vector<ColumnValue> artists = edith->getUniqueColumnValues(TrackColumnArtist);
    EXPECT_EQ(std::set<ColumnValue>(artists.begin(), artists.end()),
        (std::set<ColumnValue> { std::string("ÉDITH"), std::string("Édith"), std::string("édith") }));
    EXPECT_EQ(artists.size(), 3u);
}

TEST_F(CaseFoldedSearch, ALookUpByExampleValuesIgnoresCaseUnlessExact)
{
    const auto library = librarian->getDatabaseForFilePath(usb + "/any.mp3");
    ASSERT_TRUE(library);
    const auto connection = library->getDatabaseConnectionMetaData();
    struct LookUp {
        std::string filename;
        bool exact;
        std::size_t found;
    };
    for (const LookUp& c : std::vector<LookUp> {
             { "CAFÉ AU LAIT.MP3", false, 1 },
             { "CAFÉ AU LAIT.MP3", true, 0 },
             { "café au lait.mp3", true, 1 },
             { "cafe au lait.mp3", false, 0 },
             { "ǆuro.mp3", false, 1 },
             { "ΣΟΦΊΑ.MP3", false, 1 },
         }) {
        Track probe;
        probe._filename.setValue(c.filename);
        Track::Pointers found;
        ASSERT_EQ(Track::findBy({ &probe._filename }, c.exact, *connection, found), Ok) << c.filename;
        EXPECT_EQ(found.size(), c.found) << c.filename << (c.exact ? " exactly" : "");
    }
}

} // namespace facadetest
