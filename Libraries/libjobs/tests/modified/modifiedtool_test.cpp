// The developer tool's check-modified and sync commands on a drive whose
// packed copies were edited beforehand.

#include "modifiedfixture.h"
#include "toolrun.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace
{

// The computer's library in Library/ and the drive Drives/USB.
class ModifiedToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(folder.path()).mkpath(QStringLiteral("Library"));
        QDir(folder.path()).mkpath(QStringLiteral("Drives/USB"));
        ulvoUtils::path::setAdditionalDeviceRoots({ folder.file("Drives") });
        auto librarian = std::make_shared<librarian::Librarian>();
        ASSERT_TRUE(librarian->addDefaultDevice(folder.file("Library").toStdString()));
        ASSERT_TRUE(librarian->findOrCreateDeviceForPath(usb(), true));
        packed = libjobstest::packTrack(*librarian, folder.file("Music/a.mp3").toStdString(), usb() + "/a.mp3", true);
        libjobstest::packTrack(*librarian, folder.file("Music/b.mp3").toStdString(), usb() + "/b.mp3", false);
    }
    void TearDown() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    std::string usb() const { return folder.file("Drives/USB").toStdString(); }
    libjobstest::ToolRun run(const QStringList& arguments) const { return libjobstest::runTool(folder, arguments); }

    testsupport::TempFolder folder;
    libjobstest::Packed packed;
};

TEST_F(ModifiedToolTest, ChecksAndSyncsTheEditedCopies)
{
    const libjobstest::ToolRun checked = run({ "check-modified", QString::fromStdString(usb()) });
    EXPECT_EQ(checked.exitCode, 0) << checked.errors.toStdString();
    const QRegularExpression listed("^message: Checking USB\\nmodified: \\d+ "
        + QRegularExpression::escape(QString::fromStdString(usb())) + "/a.mp3\\nstatus: Success\\n$");
    EXPECT_TRUE(listed.match(checked.output).hasMatch()) << checked.output.toStdString();

    const libjobstest::ToolRun synced = run({ "sync", QString::fromStdString(usb()) });
    EXPECT_EQ(synced.exitCode, 0) << synced.errors.toStdString();
    EXPECT_TRUE(synced.output.contains("message: 0 remaining\n")) << synced.output.toStdString();
    EXPECT_TRUE(synced.output.endsWith("status: Success\n"));
    const std::string library = folder.file("Library/m.db").toStdString();
    EXPECT_EQ(libjobstest::titleOf(library, *packed.source), "Title of a.mp3");
    EXPECT_EQ(libjobstest::packedMarks(usb() + librarian::Librarian::kLibraryDirectory + "/m.db", *packed.copy), "0 0");
    EXPECT_EQ(
        run({ "check-modified", QString::fromStdString(usb()) }).output, "message: Checking USB\nstatus: Success\n");
}

TEST_F(ModifiedToolTest, AnUnknownDriveIsAUsageError)
{
    EXPECT_EQ(run({ "sync", folder.file("Drives/None") }).exitCode, 2);
    EXPECT_EQ(run({ "check-modified" }).exitCode, 2);
}

} // namespace
