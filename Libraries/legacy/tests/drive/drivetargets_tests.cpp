// The rule of the drive conversion's writes over a folder-backed drive with
// links of every kind: each writer in its own place, nothing through a link
// that leaves the drive, nothing lexically outside it.

#include "legacy/drivetargets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

using Legacy::DriveTargets;
using Legacy::DriveWriter;

class DriveTargetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        for (const char* folder :
            { "drive/KESTROMDJ2/qbeWork", "drive/Music/Real", "drive/Music/A", "outside", "linked/KESTROMDJ2" })
            ASSERT_TRUE(QDir().mkpath(temp.path() + "/" + folder)) << folder;
        const struct {
            const char* link;
            QString to;
        } links[] = {
            { "drive/Out", temp.path() + "/outside" },
            { "drive/Music/Sneaky", temp.path() + "/drive/KESTROMDJ2/qbeWork" },
            { "drive/Music/Alias", "Real" },
            { "drive/Music/Dead", temp.path() + "/nothing" },
            { "drive/Music/A/.ZDJMEMO", temp.path() + "/outside" },
            { "drive/Music/Up", "../.." },
            { "linked/KESTROMDJ2/qbeWork", temp.path() + "/outside" },
        };
        for (const auto& l : links)
            ASSERT_TRUE(QFile::link(l.to, temp.path() + "/" + l.link)) << l.link;
    }

    std::string path(const char* relative) const { return (temp.path() + "/" + relative).toStdString(); }

    QTemporaryDir temp;
};

TEST_F(DriveTargetsTest, EachWriterWritesInItsOwnPlaceOnTheDriveOnly)
{
    const DriveTargets targets(path("drive"));
    EXPECT_EQ(targets.databaseRoot(), path("drive") + "/KESTROMDJ2/");
    const struct {
        const char* target;
        DriveWriter writer;
        const char* refusal; // empty: written
    } cases[] = {
        { "drive/KESTROMDJ2/ZDJ_MUSIC/A/x.wav", DriveWriter::TrackCopy, "" },
        { "drive/KESTROMDJ2/x.wav", DriveWriter::TrackCopy, "" },
        { "drive/Music/Alias/x.wav", DriveWriter::TrackCopy, "" },
        { "drive/KESTROMDJ2/qbeWork/0.qbe", DriveWriter::TrackCopy, "lies in the database's workspace" },
        { "drive/kestromdj2/QBEWORK/0.qbe", DriveWriter::TrackCopy, "lies in the database's workspace" },
        { "drive/KESTROMDJ2/qbeWork/0.qbe", DriveWriter::Workspace, "" },
        { "drive/KESTROMDJ2/qbeWork.lock", DriveWriter::TrackCopy, "lies in the database's workspace" },
        { "drive/KESTROMDJ2/qbeWork.lock", DriveWriter::Workspace, "" },
        { "drive/KESTROMDJ2/qbeWork.saved/0.qbe", DriveWriter::Memo, "lies in the database's workspace" },
        { "drive/KESTROMDJ2/.HISTORY/History.dpl", DriveWriter::TrackCopy, "lies in the database's list folders" },
        { "drive/KESTROMDJ2/.History/History.dpl", DriveWriter::TrackCopy, "lies in the database's list folders" },
        { "drive/KESTROMDJ2/.HISTORY/History.dpl", DriveWriter::List, "" },
        { "drive/KESTROMDJ2/.CRATE/A/B/crate.dcl", DriveWriter::List, "" },
        { "drive/KESTROMDJ2/.PLAYLIST/Mix.dpl", DriveWriter::Memo, "lies in the database's list folders" },
        { "drive/KESTROMDJ2/.RECENT/Recent.dpl", DriveWriter::Workspace, "lies in the database's list folders" },
        { "drive/KESTROMDJ2/ZDJ_MUSIC/A/.ZDJMEMO/x.mwv", DriveWriter::Memo, "" },
        { "drive/KESTROMDJ2/ZDJ_MUSIC/A/.ZDJMEMO/x.mwv", DriveWriter::TrackCopy, "lies in a memo folder" },
        { "drive/KESTROMDJ2/ZDJ_MUSIC/A/.zdjmemo/x.wav", DriveWriter::TrackCopy, "lies in a memo folder" },
        { "drive/KESTROMDJ2/ZDJ_MUSIC/A/.ZDJMEMO", DriveWriter::TrackCopy, "lies in a memo folder" },
        { "drive/KESTROMDJ2/qbeWork/.ZDJMEMO/0.mwv", DriveWriter::Memo, "lies in the database's workspace" },
        { "drive/KESTROMDJ2/ZDJ_MUSIC/A/x.mwv", DriveWriter::Memo, "outside the place of a memo" },
        { "drive/KESTROMDJ2/ZDJ_MUSIC/A/x.wav.copying", DriveWriter::TrackCopy, "the name of a temporary copy" },
        { "drive/KESTROMDJ2", DriveWriter::TrackCopy, "is the database's own folder" },
        { "drive/KESTROMDJ2/../../outside/x.wav", DriveWriter::TrackCopy, "lies outside the drive" },
        { "drive/../outside/x.wav", DriveWriter::TrackCopy, "lies outside the drive" },
        { "drive", DriveWriter::TrackCopy, "lies outside the drive" },
        { "drive/Out/x.wav", DriveWriter::TrackCopy, "drive/Out is a link that leaves the drive" },
        { "drive/Music/Up/x.wav", DriveWriter::TrackCopy, "drive/Music/Up is a link that leaves the drive" },
        { "drive/Music/Sneaky/0.qbe", DriveWriter::TrackCopy, "lies in the database's workspace" },
        { "drive/Music/Dead/x.wav", DriveWriter::TrackCopy, "drive/Music/Dead is a link that leads nowhere" },
        { "drive/Music/A/.ZDJMEMO/x.mwv", DriveWriter::Memo, "drive/Music/A/.ZDJMEMO is a link that leaves the drive" },
    };
    for (const auto& c : cases) {
        const std::string refusal = targets.refusal(path(c.target), c.writer);
        if (*c.refusal == '\0') {
            EXPECT_EQ(refusal, "") << c.target;
            continue;
        }
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.target << ": " << refusal;
    }
    EXPECT_NE(
        targets.refusal("KESTROMDJ2/x.wav", DriveWriter::TrackCopy).find("lies outside the drive"), std::string::npos)
        << "a relative target";
}

TEST_F(DriveTargetsTest, AWorkspaceBehindALinkIsRefused)
{
    const DriveTargets targets(path("linked"));
    EXPECT_NE(targets.refusal(path("linked/KESTROMDJ2/qbeWork/0.qbe"), DriveWriter::Workspace)
                  .find("qbeWork is a link that leaves the drive"),
        std::string::npos);
    EXPECT_NE(
        DriveTargets(path("missing")).refusal(path("missing/a.wav"), DriveWriter::TrackCopy).find("cannot be found"),
        std::string::npos);
}

TEST_F(DriveTargetsTest, WithFolderChecksKeptOnlyRealFoldersAreTakenAsCheckedAndEveryLinkIsLookedAtAgain)
{
    DriveTargets targets(path("drive"));
    targets.keepFolderChecks();
    const auto refused = [&](const char* target) { return targets.refusal(path(target), DriveWriter::TrackCopy); };
    EXPECT_EQ(refused("drive/Music/Real/x.wav"), "");
    EXPECT_TRUE(targets.isCheckedFolder(path("drive/Music/Real")));
    EXPECT_TRUE(targets.isCheckedFolder(path("drive/Music")));
    EXPECT_FALSE(targets.isCheckedFolder(path("drive/Music/Real/x.wav"))) << "a target is no folder on the way";

    // Below a checked folder a link in the target's place, or in a folder's, is still refused.
    ASSERT_TRUE(QFile::link(temp.path() + "/outside", temp.path() + "/drive/Music/Real/y.wav"));
    EXPECT_NE(refused("drive/Music/Real/y.wav").find("leaves the drive"), std::string::npos);
    ASSERT_TRUE(QFile::link(temp.path() + "/outside", temp.path() + "/drive/Music/Real/Sub"));
    EXPECT_NE(refused("drive/Music/Real/Sub/x.wav").find("leaves the drive"), std::string::npos);

    // A link on the way, and what lies past it, is looked at every time.
    ASSERT_TRUE(QDir().mkpath(temp.path() + "/drive/Music/Real/Deeper"));
    EXPECT_EQ(refused("drive/Music/Alias/Deeper/x.wav"), "");
    EXPECT_FALSE(targets.isCheckedFolder(path("drive/Music/Alias")));
    EXPECT_FALSE(targets.isCheckedFolder(path("drive/Music/Alias/Deeper")));
    ASSERT_TRUE(QFile::remove(temp.path() + "/drive/Music/Alias"));
    ASSERT_TRUE(QFile::link(temp.path() + "/outside", temp.path() + "/drive/Music/Alias"));
    EXPECT_NE(refused("drive/Music/Alias/Deeper/x.wav").find("leaves the drive"), std::string::npos);

    // A folder missing at first is looked at again once it is made.
    EXPECT_EQ(refused("drive/Music/New/x.wav"), "");
    EXPECT_FALSE(targets.isCheckedFolder(path("drive/Music/New")));
    ASSERT_TRUE(QDir().mkpath(temp.path() + "/drive/Music/New"));
    EXPECT_EQ(refused("drive/Music/New/x.wav"), "");
    EXPECT_TRUE(targets.isCheckedFolder(path("drive/Music/New")));

    // Without the option nothing is kept.
    const DriveTargets plain(path("drive"));
    EXPECT_EQ(plain.refusal(path("drive/Music/Real/x.wav"), DriveWriter::TrackCopy), "");
    EXPECT_FALSE(plain.isCheckedFolder(path("drive/Music/Real")));
}

} // namespace
