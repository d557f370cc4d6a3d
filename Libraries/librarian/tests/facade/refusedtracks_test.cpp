// Batches with records the library cannot store: the others are stored with
// their performance data, each refused one is named with its path and the
// library's error, and the batch's result is that error.
#include "pathstestsupport.h"

#include "librarian/tracks/refusedtrack.h"

#include <ostream>

namespace facadetest
{
namespace
{

using librariantest::sqliteCli;

constexpr int kBatch = 50;
constexpr int kBadRow = 17;

struct Refusal {
    const char* name;
    // The bad row's path, below the drive.
    std::string path;
    // Whether a track of that path is stored before the batch.
    bool storedBefore;
};

void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

class RefusedRecords : public PathsTest, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(RefusedRecords, TheRestOfTheBatchIsStored)
{
    const Refusal& refusal = GetParam();
    const std::string badPath = usb1 + "/" + refusal.path;
    if (refusal.storedBefore) {
        auto before = batch({ badPath });
        before.front().first->_title.setValue("before");
        ASSERT_EQ(librarian->addTracksWithPerformanceData(before, NormalDatabase, DatabaseInterruptor()), Ok);
    }
    std::vector<std::string> paths;
    for (int i = 0; i < kBatch; ++i)
        paths.push_back(i == kBadRow ? badPath : usb1 + "/" + std::to_string(i) + ".mp3");
    auto pairs = batch(paths);

    std::vector<RefusedTrack> refused;
    const EErrorCode result
        = librarian->addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor(), &refused);

    EXPECT_EQ(result, ConstraintViolation);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.front().path, badPath) << "absolute, as given";
    EXPECT_EQ(refused.front().error, ConstraintViolation);
    EXPECT_TRUE(log.contains("refused the track " + badPath));
    for (int i = 0; i < kBatch; ++i) {
        SCOPED_TRACE(paths[i]);
        const Track& track = *pairs[i].first;
        if (i == kBadRow) {
            EXPECT_TRUE(track._id.isNull());
            continue;
        }
        ASSERT_FALSE(track._id.isNull());
        const auto found = librarian->findTrackByPath(paths[i]);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->getUniversalId(), track.getUniversalId());
    }
    // The batch's other rows, and the bad row's path once.
    const QString rows = QString::number(kBatch - 1 + (refusal.storedBefore ? 1 : 0));
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT count(*) FROM Track"), rows);
    EXPECT_EQ(sqliteCli(driveFile(usb1, "p.db"), "SELECT count(*) FROM PerformanceData"), rows);
    const auto kept = librarian->findTrackByPath(badPath);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->_title.getValue(), refusal.storedBefore ? "before" : "t") << "the stored row is untouched";
}

INSTANTIATE_TEST_SUITE_P(Batches, RefusedRecords,
    ::testing::Values(
        Refusal { "StoredBeforeUnderAnotherId", "taken.mp3", true }, Refusal { "TwiceInTheBatch", "3.mp3", false }),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(PathsTest, StoredRecordsLeaveTheFilesystemMirrorEvenWhenOthersAreRefused)
{
    const std::string mirrored = usb1 + "/mirrored.mp3";
    const auto mirror = librarian->getFilesystemDatabase();
    storeIn(mirror, mirrored);
    ASSERT_TRUE(mirror->findTrackByPath(mirrored));
    auto before = batch({ usb1 + "/taken.mp3" });
    ASSERT_EQ(librarian->addTracksWithPerformanceData(before, NormalDatabase, DatabaseInterruptor()), Ok);

    auto pairs = batch({ usb1 + "/taken.mp3", mirrored });
    std::vector<RefusedTrack> refused;
    EXPECT_EQ(librarian->addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor(), &refused),
        ConstraintViolation);
    EXPECT_EQ(refused.size(), 1u);
    ASSERT_FALSE(pairs[1].first->_id.isNull());
    EXPECT_FALSE(mirror->findTrackByPath(mirrored)) << "the stored record took its mirror copy's place";
}

TEST_F(PathsTest, PathsWithoutALibraryAreRefusedBeforeAnyInsert)
{
    auto pairs = batch({ usb1 + "/a.mp3", usb2 + "/b.mp3" });
    std::vector<RefusedTrack> refused;
    EXPECT_EQ(librarian->addTracksWithPerformanceData(pairs, AllDatabaseTypes, DatabaseInterruptor(), &refused),
        NoDatabaseForPath);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].path, usb1 + "/a.mp3");
    EXPECT_EQ(refused[1].error, NoDatabaseForPath);
    EXPECT_TRUE(pairs[0].first->_id.isNull());
}

TEST_F(PathsTest, AnInterruptedBatchIsNotRetriedRecordByRecord)
{
    auto before = batch({ usb1 + "/taken.mp3" });
    ASSERT_EQ(librarian->addTracksWithPerformanceData(before, NormalDatabase, DatabaseInterruptor()), Ok);
    auto pairs = batch({ usb1 + "/a.mp3", usb1 + "/taken.mp3", usb1 + "/b.mp3" });
    DatabaseInterruptor interruptor;
    interruptor.interrupt();
    std::vector<RefusedTrack> refused;
    EXPECT_NE(librarian->addTracksWithPerformanceData(pairs, NormalDatabase, interruptor, &refused), Ok);
    EXPECT_TRUE(refused.empty()) << "nothing was refused: the batch was given up";
    EXPECT_EQ(sqliteCli(driveFile(usb1, "m.db"), "SELECT path FROM Track"), "../taken.mp3");
    EXPECT_FALSE(log.contains("refused the track"));
}

} // namespace
} // namespace facadetest
