// The developer tool librarian over folder-backed drives.
#include "testsupport/besideprogram.h"
#include "facadetestsupport.h"

#include <QProcess>

namespace facadetest
{

#ifdef ULVO_LIBRARIAN_TOOL_PATH
namespace
{
struct ToolRun {
    int status = -1;
    QStringList lines;
};

ToolRun runTool(const QString& library, const QString& roots, const QStringList& command)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_LIBRARIAN_TOOL_PATH),
        QStringList { "--create", "--library", library, "--device-roots", roots } + command);
    ToolRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.status = process.exitCode();
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return run;
}
} // namespace

TEST_F(FacadeTest, ToolAnswersOneLinePerPath)
{
    const QString library = QString::fromStdString(computerFolder("Library"));
    const QString usb = QString::fromStdString(drive("USB/Korvel Library")).section('/', 0, -2);
    drive("EMPTY");
    const ToolRun devices = runTool(library, roots.path(), { "devices", "--initial" });
    EXPECT_EQ(devices.status, 0);
    EXPECT_EQ(devices.lines, (QStringList { "/\tmain\t6", usb + "\tdrive\t2" }));
    const ToolRun mountPoints
        = runTool(library, roots.path(), { "mountpoint", usb + "/Music/a.mp3", "/home/x.mp3", "net://h/s/x" });
    EXPECT_EQ(mountPoints.lines, (QStringList { usb, "/", "net://h/s" }));
    const ToolRun databases = runTool(library, roots.path(), { "db-for", usb + "/a.mp3", "/home/x.mp3" });
    EXPECT_EQ(databases.lines, (QStringList { usb + "/Korvel Library", library }));
    const ToolRun tracks = runTool(library, roots.path(), { "has-track", usb + "/a.mp3" });
    EXPECT_EQ(tracks.status, 0);
    EXPECT_EQ(tracks.lines, QStringList { "no" });
    EXPECT_EQ(runTool(library, roots.path(), { "unknown" }).status, 2);
}

TEST_F(FacadeTest, ToolExitsWithThreeWhenADeviceWasDropped)
{
    const QString library = QString::fromStdString(computerFolder("Library"));
    const QString broken = QString::fromStdString(driveWithTracks("BROKEN", true));
    const QString intact = QString::fromStdString(driveWithTracks("INTACT", false));
    // The drives' tracks lie below their library folders.
    const ToolRun run = runTool(library, roots.path(),
        { "has-track", broken + "/Korvel Library/Music/1.mp3", intact + "/Korvel Library/Music/1.mp3" });
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.lines, (QStringList { "no", "yes" }));
    EXPECT_EQ(runTool(library, roots.path(), { "has-track", intact + "/Korvel Library/Music/1.mp3" }).status, 0);
}

TEST_F(FacadeTest, ToolSeedsDrivesAndQueriesAllLibraries)
{
    const QString library = QString::fromStdString(computerFolder("Library"));
    const ToolRun seeded = runTool(library, roots.path(), { "seed", "--tracks", "600", "--drives", "2" });
    ASSERT_EQ(seeded.status, 0);
    EXPECT_EQ(seeded.lines, QStringList { "600 tracks in 3 libraries" });
    const QStringList files { library + "/m.db", roots.path() + "/Drive1/Korvel Library/m.db",
        roots.path() + "/Drive2/Korvel Library/m.db" };
    const auto sqliteSum = [&](const QString& sql) {
        long long sum = 0;
        for (const QString& file : files)
            sum += librariantest::sqliteCli(file, sql).trimmed().toLongLong();
        return sum;
    };

    EXPECT_EQ(runTool(library, roots.path(), { "query", "--count" }).lines, QStringList { "600" });
    const ToolRun search = runTool(library, roots.path(), { "query", "--search", "velvet", "--count" });
    EXPECT_EQ(search.lines,
        QStringList { QString::number(sqliteSum("SELECT COUNT(*) FROM Track WHERE path LIKE '%velvet%'")) });
    const ToolRun totals = runTool(library, roots.path(), { "query", "--totals" });
    EXPECT_EQ(totals.lines,
        (QStringList { "duration " + QString::number(sqliteSum("SELECT SUM(length) FROM Track")),
            "bytes " + QString::number(sqliteSum("SELECT SUM(fileBytes) FROM Track")) }));
    const ToolRun genres = runTool(library, roots.path(), { "query", "--distinct", "12" });
    EXPECT_EQ(genres.lines,
        (QStringList { "Ambient", "Deep House", "Disco", "Drum & Bass", "Electro", "Funk", "Hip Hop", "House", "Techno",
            "Trance" }));
    const ToolRun paths = runTool(library, roots.path(), { "query", "--search", "velvet", "--order", "0" });
    EXPECT_EQ(paths.lines.size(), search.lines.value(0).toInt());
    EXPECT_EQ(runTool(library, roots.path(), { "query", "--order", "99" }).status, 2);
    EXPECT_EQ(runTool(library, roots.path(), { "seed", "--tracks", "-1", "--drives", "1" }).status, 2);
}

TEST_F(FacadeTest, ToolChangesTracksAndLists)
{
    const QString library = QString::fromStdString(computerFolder("Library"));
    const QString usb = QString::fromStdString(drive("USB"));
    const QString file = usb + "/a.mp3";
    const auto run = [&](const QStringList& command) { return runTool(library, roots.path(), command); };
    EXPECT_EQ(run({ "add", file, QString::fromStdString(computerFolder("Music")) + "/b.mp3" }).status, 0);
    EXPECT_EQ(run({ "crate", "add", "House/Deep", file }).status, 0);
    EXPECT_EQ(run({ "crate", "tree" }).lines, (QStringList { "House", "  Deep" }));
    const ToolRun refused = run({ "crate", "mv", "House", "House/Deep" });
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.lines, QStringList { "mv refused: 5" });
    EXPECT_EQ(run({ "crate", "mv", "House/Deep", "" }).status, 0);
    EXPECT_EQ(run({ "crate", "tree" }).lines, (QStringList { "Deep", "House" }));
    EXPECT_EQ(run({ "crate", "rm", "House" }).status, 0);
    EXPECT_EQ(run({ "playlist", "add", "Gig", file }).status, 0);
    EXPECT_EQ(run({ "history", "add", file }).status, 0);
    EXPECT_EQ(run({ "prepare", "add", file }).status, 0);
    const QString driveLibrary = usb + "/Korvel Library/m.db";
    EXPECT_EQ(
        librariantest::sqliteCli(driveLibrary, "SELECT group_concat(type) FROM (SELECT type FROM List ORDER BY type)"),
        "1,3,4");
    EXPECT_EQ(librariantest::sqliteCli(library + "/m.db", "SELECT count(*) FROM Track WHERE isExternalTrack = 1"), "1");
    EXPECT_EQ(run({ "rm", file }).status, 0);
    EXPECT_EQ(librariantest::sqliteCli(driveLibrary, "SELECT count(*) FROM Track"), "0");
    EXPECT_EQ(librariantest::sqliteCli(library + "/m.db", "SELECT count(*) FROM Track"), "1");
    EXPECT_EQ(run({ "crate", "mv" }).status, 2);
}

namespace
{
// Every table of the library files in `folder` refuses inserts, updates and deletes.
void refuseChanges(const QString& folder)
{
    for (const QString& name : QDir(folder).entryList({ "*.db" }, QDir::Files)) {
        const QString file = folder + "/" + name;
        QString sql;
        for (const QString& table : librariantest::sqliteCliLines(
                 file, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))
            for (const char* action : { "INSERT", "UPDATE", "DELETE" })
                sql += QStringLiteral("CREATE TRIGGER \"refuse_%1_%2\" BEFORE %1 ON \"%2\" "
                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                           .arg(QLatin1String(action), table);
        ASSERT_EQ(librariantest::sqliteCli(file, sql + "SELECT 'made';"), "made") << file.toStdString();
    }
}
} // namespace

TEST_F(FacadeTest, ToolExitsNonZeroWhenTheLibraryRefusesAChange)
{
    const QString library = QString::fromStdString(computerFolder("Library"));
    const QString usb = QString::fromStdString(drive("USB"));
    const QString file = usb + "/a.mp3";
    const auto run = [&](const QStringList& command) { return runTool(library, roots.path(), command); };
    ASSERT_EQ(run({ "add", file }).status, 0);
    ASSERT_EQ(run({ "crate", "add", "House", file }).status, 0);
    const QString driveLibrary = usb + "/Korvel Library";
    refuseChanges(library);
    refuseChanges(driveLibrary);
    const auto contents = [&] {
        return librariantest::sqliteCli(library + "/m.db", ".dump")
            + librariantest::sqliteCli(driveLibrary + "/m.db", ".dump");
    };
    const QString before = contents();

    const QStringList commands[] = {
        { "rm", file },
        { "add", usb + "/b.mp3" },
        { "crate", "add", "Other", file },
        { "crate", "rm", "House" },
        { "playlist", "add", "Gig", file },
        { "history", "add", file },
        { "prepare", "add", file },
    };
    for (const QStringList& command : commands) {
        EXPECT_NE(run(command).status, 0) << command.join(' ').toStdString();
        EXPECT_EQ(contents(), before) << command.join(' ').toStdString();
    }
}
#endif

} // namespace facadetest
