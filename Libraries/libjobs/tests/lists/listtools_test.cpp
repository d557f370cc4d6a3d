// The list commands of the developer tool libjobs, run as a program.

#include "testsupport/besideprogram.h"
#include "listjobsfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>

namespace
{

#ifdef ULVO_LIBJOBS_TOOL_PATH

using listjobstest::ListJobsTest;

struct ToolRun {
    int exitCode;
    QStringList lines;
    // The standard error: progress, status and log lines.
    QString errors;
};

// The tool on the computer's library of the fixture, with the drives below
// its device root; the fixture's own library is closed first.
class ListEditingToolTest : public ListJobsTest
{
protected:
    void SetUp() override
    {
        ListJobsTest::SetUp();
        QDir(m_roots.path()).mkpath("Alpha");
    }

    ToolRun run(const QStringList& arguments)
    {
        librarian.reset();
        QProcess tool;
        tool.start(testsupport::besideProgram(ULVO_LIBJOBS_TOOL_PATH),
            QStringList { "--create", "--library", m_folder.file("Library"), "--device-roots", m_roots.path() }
                + arguments);
        EXPECT_TRUE(tool.waitForFinished(120000));
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
        return { tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
            QString::fromUtf8(tool.readAllStandardError()) };
    }

    QString sql(const QString& statement) const
    {
        return testsupport::sqliteWaiting(m_folder.file("Library/m.db"), statement);
    }
};

TEST_F(ListEditingToolTest, CreatesMovesShowsAndRemovesLists)
{
    for (const char* expected : { "list: Sets/Mix", "list: Sets/Mix 2", "list: Sets/Mix 3" }) {
        const ToolRun created = run({ "mklist", "--unique", "Sets/Mix" });
        EXPECT_EQ(created.exitCode, 0);
        EXPECT_EQ(lines(created.lines), lines(QStringList { expected }));
        EXPECT_TRUE(created.errors.contains("status: Success\n")) << created.errors.toStdString();
    }
    EXPECT_EQ(sql("SELECT group_concat(path, ' ') FROM (SELECT path FROM List WHERE type = 1 ORDER BY id)"),
        "Sets; Sets;Mix; Sets;Mix 2; Sets;Mix 3;");
    EXPECT_EQ(run({ "mklist", "--type", "crate", "Rock; Pop" }).exitCode, 0);
    EXPECT_EQ(sql("SELECT title FROM List WHERE type = 4"), QString::fromUtf8("Rock\xCD\xBE Pop"))
        << "a title's own \";\" becomes its look-alike";

    const QString before = sql("SELECT ordering FROM List WHERE title = 'Mix'");
    const ToolRun moved = run({ "mvlist", "--into", "--ordering", before, "Sets/Mix 3", "Sets" });
    EXPECT_EQ(lines(moved.lines), lines(QStringList { "moved: /\tSets\tMix 3" }));
    EXPECT_EQ(sql("SELECT ordering FROM List WHERE title = 'Mix 3'"), before);
    EXPECT_EQ(lines(run({ "mvlist", "--into", "Sets/Mix 2", "Sets" }).lines), lines(QStringList { "unchanged" }));

    const ToolRun tree = run({ "tree" });
    EXPECT_EQ(tree.exitCode, 0);
    ASSERT_GE(tree.lines.size(), 6) << tree.errors.toStdString();
    EXPECT_EQ(tree.lines[0], "title\ttype\ttracks\torder\tfolder") << "the columns are named";
    EXPECT_TRUE(tree.lines[1].startsWith(QSysInfo::machineHostName() + "\t0\t0\t-1"));
    EXPECT_TRUE(tree.lines[2].startsWith("  Sets\t0\t0\t")) << tree.lines.join('\n').toStdString();
    EXPECT_TRUE(tree.lines[3].startsWith("    Mix 3\t0\t0\t")) << "by the stored ordering";
    EXPECT_EQ(tree.lines.filter("Alpha").size(), 1) << "the drive without a library shows empty";
    EXPECT_TRUE(tree.errors.contains("tree: the playlists of the computer's library and of every drive (--type "
                                     "crate, history or prepare shows the others)\n"))
        << tree.errors.toStdString();
    EXPECT_TRUE(tree.errors.endsWith("status: Success\n")) << tree.errors.toStdString();
    EXPECT_EQ(run({ "tree", "--internal" }).lines, tree.lines) << "the switch that once added the computer";
    const ToolRun drives = run({ "tree", "--drives-only" });
    EXPECT_EQ(drives.lines.filter("Sets").size(), 0) << drives.lines.join('\n').toStdString();
    EXPECT_EQ(drives.lines.filter("Alpha").size(), 1);
    const ToolRun crates = run({ "tree", "--type", "crate" });
    EXPECT_EQ(crates.lines.filter("Rock").size(), 1) << crates.lines.join('\n').toStdString();
    EXPECT_TRUE(crates.errors.contains("tree: the crates of the computer's library and of every drive\n"))
        << crates.errors.toStdString();

    const ToolRun unknown = run({ "rmlist", "--drive", m_roots.path() + "/Nowhere", "Sets" });
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(lines(unknown.lines), lines(QStringList { "code: 50" }));
    EXPECT_TRUE(unknown.errors.contains("status: Failed\n")) << unknown.errors.toStdString();
    EXPECT_EQ(run({ "rmlist", "Sets" }).exitCode, 0);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM List WHERE type = 1"), "0");
}

// The merged tree is the computer's, as the window's crates show it: a
// drive's crate of a title the computer has, and one only the drive has,
// show under the drive alone.
TEST_F(ListEditingToolTest, TheMergedTreeHoldsTheComputersListsAndEachDriveItsOwn)
{
    const auto alpha = addDrive("Alpha");
    makeList(computerLibrary(), librarian::Crate, { "Friday Set" });
    makeList(alpha, librarian::Crate, { "Friday Set" });
    makeList(alpha, librarian::Crate, { "Drive Only" });

    const ToolRun tree = run({ "tree", "--type", "crate", "--merged" });
    ASSERT_EQ(tree.exitCode, 0) << tree.errors.toStdString();
    QStringList shown;
    for (const QString& line : tree.lines.mid(1))
        shown.append(line.section('\t', 0, 0));
    EXPECT_EQ(lines(shown),
        lines(QStringList { "Collection", "  Friday Set", QSysInfo::machineHostName(), "  Friday Set", "Alpha",
            "  Drive Only", "  Friday Set" }))
        << tree.lines.join('\n').toStdString();
    EXPECT_TRUE(tree.errors.contains("tree: the crates of the computer's libraries under \"Collection\", then those "
                                     "of the computer's library and of every drive\n"))
        << tree.errors.toStdString();
}

TEST_F(ListEditingToolTest, RenumbersAPlaylistByAColumn)
{
    ASSERT_TRUE(makeFilledPlaylist());
    const QString order = kEntryOrder;
    ASSERT_EQ(sql(order), "b.mp3 a.mp3 c.mp3");

    const ToolRun renumbered = run({ "renumber", "--by", "filename", "Set" });
    EXPECT_EQ(lines(renumbered.lines), lines(QStringList {}));
    EXPECT_TRUE(renumbered.errors.contains("status: Success\n")) << renumbered.errors.toStdString();
    EXPECT_EQ(sql(order), "a.mp3 b.mp3 c.mp3");
    EXPECT_EQ(run({ "renumber", "--by", "filename", "--desc", "Set" }).exitCode, 0);
    EXPECT_EQ(sql(order), "c.mp3 b.mp3 a.mp3");
}

// Only playlist folders hold lists, wherever a list is made or moved: the
// levels a new list needs above it are made as folders, and a plain playlist
// above it refuses it with the reason before anything is made, in the
// computer's library and on a drive; a playlist folder takes no tracks.
TEST_F(ListEditingToolTest, OnlyPlaylistFoldersHoldListsWhereverOneIsMade)
{
    const QString alpha = drivePath("Alpha");
    addDrive("Alpha");
    QFile file(alpha + "/a.mp3");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("no audio"), 8);
    file.close();
    for (const bool onDrive : { false, true }) {
        SCOPED_TRACE(onDrive ? "on a drive" : "in the computer's library");
        const QStringList on = onDrive ? QStringList { "--drive", alpha } : QStringList {};
        const QString library = onDrive
            ? alpha + QString::fromStdString(librarian::Librarian::kLibraryDirectory) + "/m.db"
            : m_folder.file("Library/m.db");
        const auto lists = [&library] {
            return testsupport::sqliteWaiting(library,
                "SELECT group_concat(path || isFolder, ' ') FROM (SELECT path, isFolder FROM List WHERE type = 1 "
                "ORDER BY path)");
        };
        EXPECT_EQ(run(QStringList { "mklist" } + on + QStringList { "Nope/Deeper/Sub" }).exitCode, 0);
        EXPECT_EQ(run(QStringList { "mklist" } + on + QStringList { "Plain" }).exitCode, 0);
        const QString made = "Nope;1 Nope;Deeper;1 Nope;Deeper;Sub;0 Plain;0";
        EXPECT_EQ(lists(), made);
        for (const QStringList& refused : { QStringList { "Plain/Sub" }, QStringList { "--folder", "Plain/Sub" },
                 QStringList { "--unique", "Plain/Sub" }, QStringList { "Plain/Deeper/Sub" },
                 QStringList { "Nope/Deeper/Sub/Lower" } }) {
            const ToolRun creation = run(QStringList { "mklist" } + on + refused);
            EXPECT_EQ(creation.exitCode, 1) << refused.join(' ').toStdString();
            EXPECT_TRUE(creation.errors.contains(
                "cannot be made: only playlist folders hold lists, and a list above it is a playlist."))
                << creation.errors.toStdString();
        }
        // Moved into a plain playlist: refused.
        EXPECT_EQ(
            run(QStringList { "mvlist", "--into" } + on + QStringList { "Plain", "Nope/Deeper/Sub" }).exitCode, 1);
        EXPECT_EQ(lists(), made);
    }
    // Tracks go into no folder, and into no playlist below a plain one.
    for (const char* playlist : { "Nope", "Plain/Sub" }) {
        const ToolRun added = run({ "add", "--playlist", playlist, alpha + "/a.mp3" });
        EXPECT_EQ(added.exitCode, 1) << playlist;
        EXPECT_TRUE(added.errors.contains(
            QStringLiteral("cannot make the playlist %1 (error %2)")
                .arg(playlist)
                .arg(std::string(playlist) == "Nope" ? librarian::ListIsAFolder : librarian::ListParentNotAFolder)))
            << added.errors.toStdString();
    }
    EXPECT_EQ(
        testsupport::sqliteWaiting(alpha + QString::fromStdString(librarian::Librarian::kLibraryDirectory) + "/m.db",
            "SELECT count(*) FROM ListTrackList"),
        "0");
}

TEST_F(ListEditingToolTest, WrongUsageExitsWithTwo)
{
    for (const QStringList& arguments : { QStringList { "mklist" }, QStringList { "mklist", "--type", "nonsense", "A" },
             QStringList { "tree", "extra" }, QStringList { "mvlist", "Nope" }, QStringList { "rmlist" },
             QStringList { "renumber", "--by", "nothing", "Set" } })
        EXPECT_EQ(run(arguments).exitCode, 2) << arguments.join(' ').toStdString();
}

#endif

} // namespace
