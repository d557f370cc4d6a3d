// The developer tool's check-modified and sync commands on a drive whose
// packed copies were edited beforehand.

#include "drivetoolfixture.h"
#include "modified/modifiedfixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace
{

// An edited and an unedited copy on the drive.
class ModifiedToolTest : public libjobstest::UsbToolTest
{
protected:
    void SetUp() override
    {
        UsbToolTest::SetUp();
        const auto librarian = openLibraries();
        packed = libjobstest::packTrack(
            *librarian, folder.file("Music/a.mp3").toStdString(), usb().toStdString() + "/a.mp3", true);
        libjobstest::packTrack(
            *librarian, folder.file("Music/b.mp3").toStdString(), usb().toStdString() + "/b.mp3", false);
    }

    libjobstest::Packed packed;
};

TEST_F(ModifiedToolTest, ChecksAndSyncsTheEditedCopies)
{
    const libjobstest::ToolRun checked = run({ "check-modified", usb() });
    EXPECT_EQ(checked.exitCode, 0) << checked.errors.toStdString();
    const QRegularExpression listed("^modified: \\d+ " + QRegularExpression::escape(usb()) + "/a.mp3\\n$");
    EXPECT_TRUE(listed.match(checked.output).hasMatch()) << checked.output.toStdString();
    EXPECT_TRUE(checked.errors.contains("message: Checking USB\nstatus: Success\n")) << checked.errors.toStdString();

    const libjobstest::ToolRun synced = run({ "sync", usb() });
    EXPECT_EQ(synced.exitCode, 0) << synced.errors.toStdString();
    EXPECT_TRUE(synced.errors.contains("message: 0 remaining\n")) << synced.errors.toStdString();
    EXPECT_TRUE(synced.errors.endsWith("status: Success\n")) << synced.errors.toStdString();
    const std::string library = folder.file("Library/m.db").toStdString();
    EXPECT_EQ(libjobstest::titleOf(library, *packed.source), "Title of a.mp3");
    EXPECT_EQ(
        libjobstest::packedMarks(usb().toStdString() + librarian::Librarian::kLibraryDirectory + "/m.db", *packed.copy),
        "0 0");
    const libjobstest::ToolRun unchanged = run({ "check-modified", usb() });
    EXPECT_EQ(unchanged.output, "");
    EXPECT_TRUE(unchanged.errors.contains("message: Checking USB\nstatus: Success\n"))
        << unchanged.errors.toStdString();
}

TEST_F(ModifiedToolTest, AnUnknownDriveIsAUsageError)
{
    EXPECT_EQ(run({ "sync", folder.file("Drives/None") }).exitCode, 2);
    EXPECT_EQ(run({ "check-modified" }).exitCode, 2);
}

} // namespace
