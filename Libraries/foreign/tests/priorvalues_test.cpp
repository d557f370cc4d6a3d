// What a run keeps of the records it changes, to put back when the run is
// not kept: a record the run left as it was is not kept, none is held alive,
// and what it changed, or a change pending from before it, still goes back
// into the records somebody holds.
#include "foreign/priorvalues.h"

#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{

std::shared_ptr<librarian::Track> storedTrack()
{
    auto track = std::make_shared<librarian::Track>();
    track->_title.setValue("Alpha");
    track->_artist.setValue("Someone");
    track->_rating.setValue(60);
    track->_path.setValue("/music/a.mp3");
    // As read from its library: nothing left to store.
    track->resetChangedStatusOfAllTrackMembers();
    return track;
}

} // namespace

// Each case changes a kept track as a run does (the import's values, then
// its store, after which no column is marked changed), then the run is not
// kept.
TEST(PriorValues, ARunNotKeptPutsBackWhatItChangedAndHoldsNothingItLeftAsItWas)
{
    const struct {
        const char* name;
        std::function<void(librarian::Track&)> before; // the window's edit before the run
        std::function<void(librarian::Track&)> run;
    } cases[] {
        { "found again as it was", nullptr,
            [](librarian::Track& track) {
                track._title.setValue("Alpha");
                track._artist.setValue("Someone");
                track._rating.setValue(60);
            } },
        { "a new title", nullptr, [](librarian::Track& track) { track._title.setValue("Alpha II"); } },
        { "an edit of the window not yet stored, the run changing nothing",
            [](librarian::Track& track) { track._rating.setValue(80); },
            [](librarian::Track& track) { track._rating.setValue(80); } },
    };
    for (const auto& test : cases) {
        std::shared_ptr<librarian::Track> track = storedTrack();
        if (test.before)
            test.before(*track);
        const std::string title = track->_title.getValue();
        const int rating = track->_rating.getValue();
        const bool pending = track->hasChangedColumns();
        const std::weak_ptr<librarian::Track> alive = track;

        foreign::PriorValues prior;
        prior.keep(track);
        test.run(*track);
        // The run's store: what it wrote is no longer to be stored.
        track->resetChangedStatusOfAllTrackMembers();
        prior.settle();

        const std::shared_ptr<librarian::Track> shown = track;
        track.reset();
        EXPECT_EQ(alive.use_count(), 1) << test.name << ": held only by the window";
        prior.restore();
        EXPECT_EQ(shown->_title.getValue(), title) << test.name;
        EXPECT_EQ(shown->_rating.getValue(), rating) << test.name;
        EXPECT_EQ(shown->_artist.getValue(), "Someone") << test.name;
        EXPECT_EQ(shown->hasChangedColumns(), pending) << test.name << ": the changes still to store";
    }
}

// A record the run changed that nobody else holds goes with its last holder
// (the mirror serves it as it holds it to whoever asks next), the records
// still held go back, and restore() leaves alone a record gone since.
TEST(PriorValues, ARecordNobodyElseHoldsIsNotKeptAlive)
{
    std::shared_ptr<librarian::Track> gone = storedTrack();
    const std::shared_ptr<librarian::Track> shown = storedTrack();
    auto record = std::make_shared<librarian::PerformanceData>();
    const std::weak_ptr<librarian::Track> goneAlive = gone;
    const std::weak_ptr<librarian::PerformanceData> recordAlive = record;
    foreign::PriorValues prior;
    prior.keep(gone);
    prior.keep(shown);
    prior.keep(record);
    for (const auto& track : { gone, shown })
        track->_title.setValue("Alpha II");
    record->_quickCues.setValue(librarian::Bytes { 4, 5, 6 });
    gone->resetChangedStatusOfAllTrackMembers();
    shown->resetChangedStatusOfAllTrackMembers();
    record->_quickCues.resetHasChanged();
    gone.reset();
    record.reset();
    EXPECT_TRUE(goneAlive.expired());
    EXPECT_TRUE(recordAlive.expired());
    prior.settle();
    prior.restore();
    EXPECT_EQ(shown->_title.getValue(), "Alpha");
    EXPECT_FALSE(shown->hasChangedColumns());
}

// A record found twice in a run goes back to the first of its values, the
// second change undoing part of the first: kept twice in one batch, or in
// two batches, each stored and settled.
TEST(PriorValues, ARecordKeptTwiceGoesBackToItsFirstValues)
{
    for (const bool oneBatch : { true, false }) {
        const std::shared_ptr<librarian::Track> track = storedTrack();
        foreign::PriorValues prior;
        prior.keep(track);
        track->_title.setValue("Alpha II");
        track->_rating.setValue(80);
        if (!oneBatch) {
            track->resetChangedStatusOfAllTrackMembers();
            prior.settle();
        }
        prior.keep(track);
        track->_title.setValue("Alpha");
        track->_artist.setValue("Someone Else");
        track->resetChangedStatusOfAllTrackMembers();
        prior.settle();
        prior.restore();
        EXPECT_EQ(track->_title.getValue(), "Alpha") << "one batch " << oneBatch;
        EXPECT_EQ(track->_rating.getValue(), 60) << "one batch " << oneBatch;
        EXPECT_EQ(track->_artist.getValue(), "Someone") << "one batch " << oneBatch;
        EXPECT_FALSE(track->hasChangedColumns()) << "one batch " << oneBatch;
    }
}

// An analysis record keeps only what the imports set; one they set to what
// it held is not held.
TEST(PriorValues, AnAnalysisRecordLeftAsItWasIsNotHeld)
{
    for (const bool moved : { false, true }) {
        auto record = std::make_shared<librarian::PerformanceData>();
        record->_quickCues.setValue(librarian::Bytes { 1, 2, 3 });
        record->_hasTraktorValues.setValue(true);
        record->_quickCues.resetHasChanged();
        record->_hasTraktorValues.resetHasChanged();
        const std::weak_ptr<librarian::PerformanceData> alive = record;

        foreign::PriorValues prior;
        prior.keep(record);
        record->_quickCues.setValue(moved ? librarian::Bytes { 4, 5, 6 } : librarian::Bytes { 1, 2, 3 });
        record->_hasTraktorValues.setValue(true);
        record->_quickCues.resetHasChanged();
        record->_hasTraktorValues.resetHasChanged();
        prior.settle();
        const std::shared_ptr<librarian::PerformanceData> shown = record;
        record.reset();
        EXPECT_EQ(alive.use_count(), 1) << "moved " << moved << ": held only by the window";
        prior.restore();
        EXPECT_EQ(shown->_quickCues.getValue(), (librarian::Bytes { 1, 2, 3 })) << "moved " << moved;
        EXPECT_FALSE(shown->_quickCues.hasChanged()) << "moved " << moved;
    }
}
