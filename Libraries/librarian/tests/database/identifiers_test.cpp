// Universal track ids and unique list ids: library-wide, handed out once per
// row, also when many threads convert at the same time.
#include "database/databasetestsupport.h"

#include <atomic>
#include <set>
#include <thread>

namespace databasetest
{
namespace
{

using Identifiers = DatabaseTest;

TEST_F(Identifiers, ARowKeepsItsUniversalIdAndRowsOfTwoLibrariesDiffer)
{
    const auto first = trackLibrary("First");
    const auto second = trackLibrary("Second");
    const long long id = first->convertIdToUniversalId(7);
    EXPECT_EQ(first->convertIdToUniversalId(7), id);
    EXPECT_NE(first->convertIdToUniversalId(8), id);
    EXPECT_NE(second->convertIdToUniversalId(7), id);
    EXPECT_EQ(first->convertUniversalIdToId(id), 7);
    EXPECT_TRUE(first->containsUniversalId(id));
    EXPECT_TRUE(first->isTrackInDatabase(id));
    EXPECT_FALSE(second->containsUniversalId(id));
    EXPECT_EQ(second->convertUniversalIdToId(id), Librarian::kInvalidTrackId);
    // Row ids beyond the dense range are kept as well.
    const long long large = first->convertIdToUniversalId(1LL << 40);
    EXPECT_EQ(first->convertIdToUniversalId(1LL << 40), large);
    EXPECT_EQ(first->convertUniversalIdToId(large), 1LL << 40);
}

TEST_F(Identifiers, UnknownIdsAreSkippedOrInvalid)
{
    const auto database = trackLibrary("Library");
    const std::vector<long long> ids = database->convertIdsToUniversalIds({ 1, 2 });
    EXPECT_EQ(database->convertUniversalIdsToTrackIds({ ids[0], 12345, ids[1] }), (std::vector<long long> { 1, 2 }));
    EXPECT_EQ(database->convertUniversalIdToId(12345), Librarian::kInvalidTrackId);
    EXPECT_FALSE(database->containsUniversalId(12345));
}

TEST_F(Identifiers, WithoutALibrarianNoIdIsHandedOut)
{
    const auto alone = library("Alone");
    EXPECT_EQ(alone->convertIdToUniversalId(1), Librarian::kInvalidTrackId);
    EXPECT_EQ(alone->convertIdToUniqueListId(1, Playlist), Librarian::kInvalidListId);
    EXPECT_TRUE(alone->convertUniversalIdsToTrackIds({ Librarian::kInvalidTrackId }).empty());
}

TEST_F(Identifiers, ListIdsAreKeyedByRowIdAndType)
{
    const auto database = trackLibrary("Library");
    const long long playlist = database->convertIdToUniqueListId(3, Playlist);
    const long long crate = database->convertIdToUniqueListId(3, Crate);
    EXPECT_NE(playlist, crate);
    EXPECT_EQ(database->convertIdToUniqueListId(3, Playlist), playlist);
    EXPECT_EQ(database->convertUniqueListIdToId(crate), std::make_pair(3LL, Crate));
    EXPECT_EQ(database->convertUniqueListIdToId(999), std::make_pair(Librarian::kInvalidListId, EListType(0)));
    EXPECT_TRUE(database->isListInDatabase(playlist));
    EXPECT_FALSE(database->containsOneOfTheseUniqueListIds({}));
    EXPECT_FALSE(database->containsOneOfTheseUniqueListIds({ 999, 998 }));
    EXPECT_TRUE(database->containsOneOfTheseUniqueListIds({ 999, crate }));
}

TEST_F(Identifiers, ThreadsConvertingTheSameRowsGetOneIdPerRow)
{
    const auto database = trackLibrary("Library");
    constexpr int kThreads = 8;
    constexpr long long kRows = 2000;
    std::vector<std::vector<long long>> seen(kThreads);
    std::vector<std::vector<long long>> seenLists(kThreads);
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready < kThreads)
                std::this_thread::yield();
            // Half the threads walk the rows backwards, so they meet.
            for (long long i = 0; i < kRows; ++i) {
                const long long row = t % 2 ? kRows - i : i + 1;
                seen[t].push_back(database->convertIdToUniversalId(row));
                seenLists[t].push_back(database->convertIdToUniqueListId(row, Crate));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 1; t < kThreads; ++t) {
        for (long long i = 0; i < kRows; ++i) {
            const long long row = t % 2 ? kRows - i : i + 1;
            const std::size_t index = static_cast<std::size_t>(row - 1);
            ASSERT_EQ(seen[t][static_cast<std::size_t>(i)], seen[0][index]) << "row " << row;
            ASSERT_EQ(seenLists[t][static_cast<std::size_t>(i)], seenLists[0][index]) << "list " << row;
        }
    }
    EXPECT_EQ(std::set<long long>(seen[0].begin(), seen[0].end()).size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(librarian->getNextAvailableUniversalId(), kRows + 1) << "no number was handed out twice or wasted";
}

} // namespace
} // namespace databasetest
