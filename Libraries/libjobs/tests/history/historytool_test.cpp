// The developer tool's history command on a drive made beforehand.

#include "drivetoolfixture.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <gtest/gtest.h>

namespace
{

// "History 1" with a played track and an empty "Old" on the drive.
class HistoryToolTest : public libjobstest::UsbToolTest
{
protected:
    void SetUp() override
    {
        UsbToolTest::SetUp();
        const auto librarian = openLibraries();
        const auto library = librarian->getDatabaseForFilePath(usb().toStdString() + "/x.mp3");
        ASSERT_TRUE(library);
        auto track = std::make_shared<librarian::Track>();
        track->_path.setValue(usb().toStdString() + "/x.mp3");
        track->_filename.setValue("x.mp3");
        std::vector<librarian::Database::TrackWithPerformanceData> pairs { { track,
            std::make_shared<librarian::PerformanceData>() } };
        ASSERT_EQ(
            librarian->addTracksWithPerformanceData(pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor()),
            librarian::Ok);
        librarian::List played;
        ASSERT_EQ(librarian->createList(librarian::HistoryList, library, "History 1", false, played), librarian::Ok);
        ASSERT_EQ(played.addEntryForTrackWithUniversalIdAndTime(track->getUniversalId(), 1), librarian::Ok);
        librarian::List old;
        ASSERT_EQ(librarian->createList(librarian::HistoryList, library, "Old", false, old), librarian::Ok);
    }
};

TEST_F(HistoryToolTest, TheDesktopOnlyClearsEmptyLists)
{
    const libjobstest::ToolRun result = run({ "history", usb() });
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    EXPECT_EQ(result.output, "list: History 1\n");
    EXPECT_TRUE(result.errors.contains("status: Success\n")) << result.errors.toStdString();
}

TEST_F(HistoryToolTest, EmbeddedGivesTheDriveItsSessionList)
{
    const libjobstest::ToolRun result = run({ "history", "--embedded", usb() });
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    EXPECT_EQ(result.output, "list: History 1\nlist: History 2\nsession: History 2\n");
    EXPECT_TRUE(result.errors.contains("status: Success\n")) << result.errors.toStdString();
}

TEST_F(HistoryToolTest, AnUnknownDriveIsAUsageError)
{
    EXPECT_EQ(run({ "history", folder.file("Drives/None") }).exitCode, 2);
    EXPECT_EQ(run({ "history" }).exitCode, 2);
}

} // namespace
