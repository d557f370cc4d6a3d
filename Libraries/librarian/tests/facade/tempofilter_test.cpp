// A tempo filter keeps the tracks whose analysed tempo, as the browser shows
// it, is among the chosen values: in a playlist (the list's own statement)
// as in the whole collection (the track search), at each number of decimals.
#include "facadetestsupport.h"

#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"

#include <set>

namespace facadetest
{

namespace
{

const std::vector<double> kAnalysedTempi { 128.4, 127.6, 126.4, 128.0, 131.0, 125.44 };

class TempoFilter : public FacadeTest
{
protected:
    TempoFilter()
    {
        EXPECT_TRUE(librarian->addDefaultDevice(computer.path().toStdString() + "/Library"));
        std::vector<Database::TrackWithPerformanceData> pairs;
        std::vector<std::shared_ptr<Track>> tracks;
        for (std::size_t i = 0; i < kAnalysedTempi.size(); ++i) {
            auto track = std::make_shared<Track>();
            track->_path.setValue(computerFolder("Music") + "/" + std::to_string(i) + ".mp3");
            track->_filename.setValue(std::to_string(i) + ".mp3");
            track->_bpmAnalyzed.setValue(kAnalysedTempi[i]);
            pairs.emplace_back(track, std::make_shared<PerformanceData>());
            tracks.push_back(track);
        }
        EXPECT_EQ(librarian->addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor()), Ok);
        for (const auto& track : tracks)
            EXPECT_EQ(librarian->addTrackToPlaylistWithListPath(
                          track, { "Mix" }, NormalDatabase, List::kIndexBehindLastEntry),
                Ok);
    }

    std::shared_ptr<TrackCollection> filtered(const std::vector<double>& chosen)
    {
        FilterValues::ValueSet values;
        for (const double tempo : chosen)
            values.insert(ColumnValue(tempo));
        const auto collection
            = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, false);
        collection->setColumnFilters({ { TrackColumnBpmAnalyzed, values } });
        return collection;
    }

    static std::set<double> tempiOf(const TrackCollection& collection)
    {
        std::set<double> tempi;
        for (std::size_t i = 0; i < collection.size(); ++i)
            if (const auto track = collection.getTrackAt(i))
                tempi.insert(track->_bpmAnalyzed.getValue());
        return tempi;
    }
};

} // namespace

TEST_F(TempoFilter, KeepsTheTracksWhoseShownTempoIsChosenInAPlaylistAsInTheCollection)
{
    const struct {
        unsigned long decimals;
        std::vector<double> chosen;
        std::set<double> kept;
    } rows[] = {
        // 128 ±2 as the filter box offers it with whole tempi.
        { 0, { 126, 127, 128, 129, 130 }, { 128.4, 127.6, 126.4, 128.0 } },
        { 0, { 125 }, { 125.44 } },
        { 1, { 128.4, 127.6 }, { 128.4, 127.6 } },
        { 1, { 125.4, 131 }, { 125.44, 131.0 } },
        { 2, { 125.44, 128 }, { 125.44, 128.0 } },
    };
    const std::shared_ptr<List> mix = List::createList(Playlist, nullptr);
    ASSERT_EQ(librarian->getListByListPath(Playlist, { "Mix" }, NormalDatabase, *mix), Ok);
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.chosen) + " shown with " + std::to_string(row.decimals));
        librarian->setNumberOfDecimalsToShowForBpmAnalyzed(row.decimals);
        const auto inPlaylist
            = librarian->getTrackCollectionForListWithOrdering(*mix, {}, NormalDatabase, filtered(row.chosen), {});
        ASSERT_TRUE(inPlaylist);
        EXPECT_EQ(tempiOf(*inPlaylist), row.kept) << "in the playlist";
        const auto everywhere = librarian->getAllTracks({}, AllDatabaseTypes, filtered(row.chosen), {});
        ASSERT_TRUE(everywhere);
        EXPECT_EQ(tempiOf(*everywhere), row.kept) << "in the collection";
    }
}

} // namespace facadetest
