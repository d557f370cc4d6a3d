// Shared records: one live object per universal id while anybody holds it.
#include "database/databasetestsupport.h"

#include "librarian/perfdata/performancedata.h"

#include <atomic>
#include <thread>

namespace databasetest
{
namespace
{

class SharedRecords : public DatabaseTest
{
protected:
    void SetUp() override
    {
        database = trackLibrary("Library");
        id = stored(*meta(database), "/music/a.mp3", "A")->getUniversalId();
        ASSERT_NE(id, Librarian::kInvalidTrackId);
    }

    std::shared_ptr<Database> database;
    long long id = Librarian::kInvalidTrackId;
};

TEST_F(SharedRecords, HoldersShareOneTrackUntilAllLetGo)
{
    // The track saved in SetUp was given to the cache by its record, and
    // has gone with it.
    auto first = database->getTrackByUniversalId(id);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->_title.getValue(), "A");
    EXPECT_EQ(first->getUniversalId(), id);
    EXPECT_EQ(database->getTrackByUniversalId(id), first);

    // Changed behind the library's back while held: the held object is served.
    ASSERT_EQ(meta(database)->executeQueryWithBindingsNoResult(
                  "UPDATE MetaData SET text = 'B' WHERE type = ?", { ColumnValue(static_cast<int>(MetaDataTitle)) }),
        Ok);
    EXPECT_EQ(database->getTrackByUniversalId(id)->_title.getValue(), "A");
    first.reset();
    auto again = database->getTrackByUniversalId(id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->_title.getValue(), "B") << "nobody held it: read again from the library";
}

TEST_F(SharedRecords, AChangeThroughOneHolderIsSeenByAll)
{
    auto editor = database->getTrackByUniversalId(id);
    auto viewer = librarian->getTrackByUniversalId(id);
    ASSERT_EQ(editor, viewer);
    editor->_title.setValue("Renamed");
    EXPECT_EQ(editor->update(false), Ok);
    EXPECT_EQ(viewer->_title.getValue(), "Renamed");
}

TEST_F(SharedRecords, ASaveOfAnotherObjectLeavesTheLiveTrackAsItWasAndServesTheSavedState)
{
    auto live = database->getTrackByUniversalId(id);
    ASSERT_TRUE(live);
    auto other = std::make_shared<Track>(*live);
    other->_title.setValue("Saved elsewhere");
    ASSERT_EQ(other->update(true), Ok);
    EXPECT_EQ(live->_title.getValue(), "A") << "a live track is not rewritten by another object's save";
    EXPECT_EQ(database->getTrackByUniversalId(id), other);
    other.reset();
    auto next = database->getTrackByUniversalId(id);
    ASSERT_TRUE(next);
    EXPECT_NE(next, live);
    EXPECT_EQ(next->_title.getValue(), "Saved elsewhere");
}

TEST_F(SharedRecords, ARemovedLiveTrackIsMarkedForItsHolders)
{
    auto live = database->getTrackByUniversalId(id);
    ASSERT_TRUE(live && live->isValid());
    ASSERT_TRUE(database->removeTracks({ id }));
    EXPECT_FALSE(live->isValid());
    EXPECT_EQ(live->getUniversalId(), Librarian::kInvalidTrackId);
    EXPECT_FALSE(database->getTrackByUniversalId(id));
}

// Readers of the live track on their threads while saves of copies run on
// others: nothing writes what they read (the thread sanitizer's check).
TEST_F(SharedRecords, SavesOfCopiesOnOtherThreadsLeaveTheLiveTrackToItsReaders)
{
    const auto live = database->getTrackByUniversalId(id);
    ASSERT_TRUE(live);
    std::atomic<bool> saving { true };
    std::thread reader([&] {
        std::size_t letters = 0;
        while (saving)
            letters += live->_title.getValue().size() + live->getAbsoluteFilePath().size();
        EXPECT_GT(letters, 0u);
    });
    std::thread saver([&] {
        for (int i = 0; i < 20; ++i) {
            auto copy = std::make_shared<Track>(*live);
            copy->_title.setValue("Title " + std::to_string(i));
            EXPECT_EQ(copy->update(true), Ok);
        }
    });
    saver.join();
    saving = false;
    reader.join();
    EXPECT_EQ(live->_title.getValue(), "A");
    EXPECT_EQ(database->getTrackByUniversalId(id)->_title.getValue(), "Title 19");
}

TEST_F(SharedRecords, IdsOfAnotherLibraryAreNotServed)
{
    const auto other = trackLibrary("Other");
    const long long foreign = stored(*meta(other), "/music/b.mp3")->getUniversalId();
    EXPECT_FALSE(database->getTrackByUniversalId(foreign));
    EXPECT_FALSE(database->getTrackByUniversalId(Librarian::kInvalidTrackId));
    EXPECT_TRUE(other->getTrackByUniversalId(foreign));
}

TEST_F(SharedRecords, AStoredTrackIsServedWithoutReadingTheLibrary)
{
    auto track = newTrack("/music/c.mp3", "C");
    ASSERT_EQ(track->save(false, *meta(database)), Ok);
    // The row goes behind the library's back: a held track is still served.
    ASSERT_EQ(meta(database)->executeQueryWithBindingsNoResult(
                  "DELETE FROM Track WHERE id = ?", { ColumnValue(track->_id.getValue()) }),
        Ok);
    const long long stored = track->getUniversalId();
    database->updateTrackCache(stored, track);
    EXPECT_EQ(database->getTrackByUniversalId(stored), track);
    track.reset();
    EXPECT_FALSE(database->getTrackByUniversalId(stored)) << "nobody holds it: the (missing) row is read";
}

TEST_F(SharedRecords, CleanupDropsOnlyExpiredEntries)
{
    auto held = database->getTrackByUniversalId(id);
    {
        auto other = stored(*meta(database), "/music/d.mp3");
        ASSERT_TRUE(database->getTrackByUniversalId(other->getUniversalId()));
    }
    EXPECT_EQ(database->cachedTrackEntries(), 2u);
    librarian->cleanupStailCache();
    EXPECT_EQ(database->cachedTrackEntries(), 1u);
    EXPECT_EQ(database->getTrackByUniversalId(id), held);
}

TEST_F(SharedRecords, PerformanceDataIsSharedAndReadAgainAfterARemoteChange)
{
    const auto connection = database->getDatabaseConnectionPerformanceData();
    ASSERT_TRUE(connection);
    PerformanceData row;
    row.setId(database->convertUniversalIdToId(id));
    row._isAnalyzed.setValue(true);
    ASSERT_EQ(row.save(*connection), Ok);

    auto first = database->getPerformanceDataByUniversalId(id);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->_isAnalyzed.getValue());
    EXPECT_EQ(database->getPerformanceDataByUniversalId(id), first);

    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("UPDATE PerformanceData SET isAnalyzed = 0", {}), Ok);
    librarian->notifyPerformanceDataChangeObservers(id, false);
    EXPECT_EQ(database->getPerformanceDataByUniversalId(id), first) << "a change made here: the held record";

    librarian->notifyPerformanceDataChangeObservers(id, true);
    auto fresh = database->getPerformanceDataByUniversalId(id);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, first);
    EXPECT_FALSE(fresh->_isAnalyzed.getValue());
    EXPECT_TRUE(first->_isAnalyzed.getValue()) << "the earlier holder keeps its record";

    const auto other = trackLibrary("Other");
    EXPECT_FALSE(other->getPerformanceDataByUniversalId(id));
    EXPECT_FALSE(database->getPerformanceDataByUniversalId(Librarian::kInvalidTrackId));
}

TEST_F(SharedRecords, MissingPerformanceDataIsNotCached)
{
    EXPECT_FALSE(database->getPerformanceDataByUniversalId(id));
    EXPECT_EQ(database->cachedPerformanceDataEntries(), 0u);
}

TEST_F(SharedRecords, ThreadsLoadingTogetherEndWithOneObject)
{
    constexpr int kThreads = 8;
    std::vector<std::shared_ptr<Track>> loaded(kThreads);
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            while (ready < kThreads)
                std::this_thread::yield();
            loaded[static_cast<std::size_t>(t)] = database->getTrackByUniversalId(id);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& track : loaded)
        EXPECT_EQ(track, loaded.front());
}

} // namespace
} // namespace databasetest
