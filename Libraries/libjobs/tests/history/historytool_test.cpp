// The developer tool's history command on a drive made beforehand.

#include "refreshfixtures.h"
#include "toolrun.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "testsupport/tempfolder.h"

#include "ulvo/pathutils.h"

#include <QDir>

#include <gtest/gtest.h>

namespace
{

class HistoryToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(folder.path()).mkpath(QStringLiteral("Library"));
        QDir(folder.path()).mkpath(QStringLiteral("Drives/USB"));
        ulvoUtils::path::setAdditionalDeviceRoots({ folder.file("Drives") });
        // "History 1" with a played track and an empty "Old" on the drive.
        auto librarian = std::make_shared<librarian::Librarian>();
        ASSERT_TRUE(librarian->addDefaultDevice(folder.file("Library").toStdString()));
        ASSERT_TRUE(librarian->findOrCreateDeviceForPath(folder.file("Drives/USB").toStdString(), true));
        const auto library = librarian->getDatabaseForFilePath(folder.file("Drives/USB/x.mp3").toStdString());
        ASSERT_TRUE(library);
        auto track = std::make_shared<librarian::Track>();
        track->_path.setValue(folder.file("Drives/USB/x.mp3").toStdString());
        track->_filename.setValue("x.mp3");
        std::vector<librarian::Database::TrackWithPerformanceData> pairs { { track,
            std::make_shared<librarian::PerformanceData>() } };
        ASSERT_EQ(librarian->addTracksWithPerformanceData(
                      pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor(), false),
            librarian::Ok);
        librarian::List played;
        ASSERT_EQ(librarian->createList(librarian::HistoryList, library, "History 1", false, played), librarian::Ok);
        ASSERT_EQ(played.addEntryForTrackWithUniversalIdAndTime(track->getUniversalId(), 1), librarian::Ok);
        librarian::List old;
        ASSERT_EQ(librarian->createList(librarian::HistoryList, library, "Old", false, old), librarian::Ok);
    }
    void TearDown() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    libjobstest::ToolRun run(const QStringList& arguments) const { return libjobstest::runTool(folder, arguments); }

    testsupport::TempFolder folder;
};

TEST_F(HistoryToolTest, TheDesktopOnlyClearsEmptyLists)
{
    const libjobstest::ToolRun result = run({ "history", folder.file("Drives/USB") });
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    EXPECT_EQ(result.output, "list: History 1\nstatus: Success\n");
}

TEST_F(HistoryToolTest, EmbeddedGivesTheDriveItsSessionList)
{
    const libjobstest::ToolRun result = run({ "history", "--embedded", folder.file("Drives/USB") });
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    EXPECT_EQ(result.output, "list: History 1\nlist: History 2\nsession: History 2\nstatus: Success\n");
}

TEST_F(HistoryToolTest, AnUnknownDriveIsAUsageError)
{
    EXPECT_EQ(run({ "history", folder.file("Drives/None") }).exitCode, 2);
    EXPECT_EQ(run({ "history" }).exitCode, 2);
}

} // namespace
