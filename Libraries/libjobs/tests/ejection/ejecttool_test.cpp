#include "toolrun.h"

#include <gtest/gtest.h>

namespace
{

// A drive folder with a library on it, below the tool's device roots.
class EjectToolTest : public ::testing::Test
{
protected:
    void SetUp() override { QDir(folder.path()).mkpath(QStringLiteral("Drives/Stick/Korvel Library")); }
    QString stick() const { return folder.file(QStringLiteral("Drives/Stick")); }
    testsupport::TempFolder folder;
};

TEST_F(EjectToolTest, EjectsAFolderDrive)
{
    const libjobstest::ToolRun run = libjobstest::runTool(folder, { "eject", stick() });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output.toStdString(), "drive: gone\n");
    EXPECT_TRUE(run.errors.contains("message: Preparing ejection of Stick\nmessage: Ejecting Stick\n"))
        << run.errors.toStdString();
    EXPECT_TRUE(run.errors.endsWith("status: Success\n")) << run.errors.toStdString();
}

TEST_F(EjectToolTest, ReleaseOnlyKeepsTheDrive)
{
    const libjobstest::ToolRun run = libjobstest::runTool(folder, { "eject", "--release-only", stick() });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output.toStdString(), "drive: kept\n");
    EXPECT_TRUE(run.errors.contains("status: Success\n")) << run.errors.toStdString();
}

TEST_F(EjectToolTest, RefusesWhatIsNoDrive)
{
    EXPECT_EQ(libjobstest::runTool(folder, { "eject" }).exitCode, 2);
    EXPECT_EQ(libjobstest::runTool(folder, { "eject", folder.file("Elsewhere") }).exitCode, 2);
}

} // namespace
