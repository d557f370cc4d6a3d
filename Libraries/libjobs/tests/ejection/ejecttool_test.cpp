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

// A drive mounted in a mount namespace of the tool's own, which the system's
// disk service cannot unmount: the ejection fails for good. The window would
// show its reason in a box and wait for Ok; the tool has nobody to answer, so
// it tells why and ends with the drive kept, rather than waiting for ever.
TEST_F(EjectToolTest, AnEjectionThatFailsForGoodSaysWhyAndKeepsTheDrive)
{
    if (QProcess::execute(QStringLiteral("unshare"), { "-rm", "true" }) != 0)
        GTEST_SKIP() << "this machine makes no user and mount namespaces";
    const QString mounted = QStringLiteral("mount -t tmpfs tmpfs '%1' && mkdir -p '%1/Korvel Library' && "
                                           "exec \"$0\" \"$@\"")
                                .arg(stick());
    const libjobstest::ToolRun run
        = libjobstest::runTool(folder, { "eject", stick() }, { "unshare", "-rm", "sh", "-c", mounted });
    EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
    EXPECT_EQ(run.output.toStdString(), "drive: kept\n");
    EXPECT_TRUE(run.errors.contains("error: the drive could not be ejected: ")) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("status: Aborted\n")) << run.errors.toStdString();
}

} // namespace
