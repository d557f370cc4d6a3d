// tools/listctl over a small library: the trees it prints, a rename followed
// into the tree, a column sorting stored by one run and read by the next, and
// the editing commands on a library of their own.
#include "testsupport/besideprogram.h"
#include "listtreesfixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace listtreestest;

namespace
{

struct ToolRun {
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

ToolRun listctl(const QStringList& arguments, const QString& home = QString(),
    const QStringList& library = SmallLibrary::get().common())
{
    QProcess process;
    if (!home.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        process.setProcessEnvironment(environment);
    }
    process.start(testsupport::besideProgram(LISTCTL_PATH), library + arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    ToolRun run;
    run.exitCode = process.exitCode();
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QJsonObject object(const QString& line)
{
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

} // namespace

TEST(ListctlTest, TreePrintsEveryItemAsJsonInPreOrder)
{
    const ToolRun run = listctl({ "tree", "--kind", "playlists", "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ASSERT_GE(run.lines.size(), 7) << run.lines.join('\n').toStdString();
    EXPECT_EQ(object(run.lines.at(0)).value("isEmpty"), QJsonValue(false));
    QStringList order;
    for (int i = 1; i < run.lines.size(); ++i) {
        const QJsonObject item = object(run.lines.at(i));
        for (const char* key : { "depth", "id", "display", "devicePath", "trackCount", "uniqueId", "typeRole",
                 "databaseIdRole", "isFolder", "order" }) {
            EXPECT_TRUE(item.contains(key)) << key << " in " << run.lines.at(i).toStdString();
        }
        order << QStringLiteral("%1 %2").arg(item.value("depth").toInt()).arg(item.value("id").toString());
        if (item.value("id") == QJsonValue("One")) {
            EXPECT_EQ(item.value("trackCount").toInt(), 3);
            EXPECT_FALSE(item.value("isFolder").toBool());
        }
        if (item.value("id") == QJsonValue("Sets")) {
            EXPECT_TRUE(item.value("isFolder").toBool());
        }
    }
    // Each folder's lists follow it, one level deeper.
    const int sets = order.indexOf("1 Sets");
    ASSERT_GE(sets, 0) << order.join(',').toStdString();
    EXPECT_EQ(order.mid(sets + 1, 3), (QStringList { "2 One", "2 Two", "2 Three" }));
    EXPECT_TRUE(order.contains("1 Root"));

    const ToolRun crates = listctl({ "tree", "--kind", "crates" });
    ASSERT_EQ(crates.exitCode, 0) << crates.errors.toStdString();
    ASSERT_GE(crates.lines.size(), 2);
    EXPECT_EQ(crates.lines.at(0), QStringLiteral("isEmpty false"));
    EXPECT_TRUE(crates.lines.at(1).startsWith(QStringLiteral("0\tCollection\t")));
    EXPECT_NE(listctl({ "tree", "--kind", "nothing" }).exitCode, 0);
}

TEST(ListctlTest, FollowShowsARenameAndItsMilliseconds)
{
    const ToolRun run = listctl({ "follow", "--kind", "playlists", "--rename", "Sets/Two", "Dos" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), 1);
    bool number = false;
    EXPECT_GE(run.lines.front().toInt(&number), 0);
    EXPECT_TRUE(number);
    const ToolRun tree = listctl({ "tree", "--kind", "playlists" });
    EXPECT_TRUE(tree.lines.filter(QStringLiteral("\tDos\t")).size() == 1) << tree.lines.join('\n').toStdString();
    EXPECT_NE(listctl({ "follow", "--kind", "playlists", "--rename", "Sets/Nine", "X" }).exitCode, 0);
}

TEST(ListctlTest, AColumnSortingStoredByOneRunIsReadByTheNext)
{
    testsupport::TempFolder home;
    const ToolRun first = listctl({ "sorting", "--kind", "playlists", "--store", "artist:desc,bpm:asc" }, home.path());
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    ASSERT_EQ(first.lines.size(), 1);
    EXPECT_EQ(first.lines.front(), QStringLiteral("artist:asc,album:asc,track:asc"));
    const ToolRun second = listctl({ "sorting", "--kind", "playlists" }, home.path());
    ASSERT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_EQ(second.lines, QStringList { "artist:desc,bpm:asc" });
    // Each tree keeps its own.
    const ToolRun crates = listctl({ "sorting", "--kind", "crates" }, home.path());
    EXPECT_EQ(crates.lines, QStringList { "artist:asc,album:asc,track:asc" });
}

TEST(ListctlTest, EditingCommandsChangeTheLibraryAndPrintTheTree)
{
    testsupport::TempFolder folder;
    const QString music = folder.file(QStringLiteral("Music"));
    ASSERT_TRUE(QDir().mkpath(music));
    ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("roots"))));
    for (int n = 1; n <= 3; ++n)
        browsertest::run(QStringLiteral("sox"),
            { "-n", "-r", "8000", "-c", "1", music + QStringLiteral("/s%1.wav").arg(n), "synth", "1", "sine", "440" });
    const QStringList library { "--library", folder.file(QStringLiteral("Library")), "--device-roots",
        folder.file(QStringLiteral("roots")) };
    const QString database = folder.file(QStringLiteral("Library/m.db"));
    browsertest::run(testsupport::besideProgram(LIBJOBS_PATH),
        QStringList { "--create" } + library + QStringList { "add", "--folder", music });
    for (const char* title : { "A", "B", "C" })
        browsertest::run(testsupport::besideProgram(LIBJOBS_PATH), library + QStringList { "mklist", title });
    browsertest::run(testsupport::besideProgram(LIBJOBS_PATH),
        library + QStringList { "add", "--playlist", "A", music + "/s1.wav", music + "/s2.wav" });
    const auto titles = [&] { return sqlite(database, "SELECT title FROM List WHERE type = 1 ORDER BY ordering"); };
    const auto edit = [&](const QStringList& arguments) { return listctl(arguments, QString(), library); };

    // A move end to end: C before A.
    ToolRun run = edit({ "move", "--kind", "playlists", "C", "A", "--option", "before" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(titles(), (QStringList { "C", "A", "B" }));
    EXPECT_TRUE(run.lines.value(1).startsWith(QStringLiteral("1\tC\t"))) << run.lines.join('\n').toStdString();

    const struct {
        QStringList arguments;
        int exitCode;
        QStringList titles;
    } steps[] = {
        { { "create", "--kind", "playlists" }, 0, { "C", "A", "B", "Playlist" } },
        { { "rename", "--kind", "playlists", "Playlist", "Warm up" }, 0, { "C", "A", "B", "Warm up" } },
        { { "rename", "--kind", "playlists", "A", "a;b" }, 1, { "C", "A", "B", "Warm up" } },
        { { "rename", "--kind", "playlists", "A", "B" }, 1, { "C", "A", "B", "Warm up" } },
        { { "move", "--kind", "playlists", "A", "Nine", "--option", "into" }, 1, { "C", "A", "B", "Warm up" } },
        { { "move", "--kind", "playlists", "A", "B", "--option", "aside" }, 2, { "C", "A", "B", "Warm up" } },
        { { "remove", "--kind", "playlists", "Warm up" }, 0, { "C", "A", "B" } },
    };
    for (const auto& step : steps) {
        run = edit(step.arguments);
        EXPECT_EQ(run.exitCode, step.exitCode) << step.arguments.join(' ').toStdString() << run.errors.toStdString();
        EXPECT_EQ(titles(), step.titles) << step.arguments.join(' ').toStdString();
    }

    run = edit({ "drop", "--kind", "playlists", "B", "--files", music + "/s3.wav" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(sqlite(database,
                  "SELECT count(*) FROM ListTrackList l JOIN List p ON p.id = l.listId WHERE p.title = 'B' AND p.type "
                  "= 1"),
        QStringList { "1" });

    const QString exported = folder.file(QStringLiteral("a.m3u8"));
    run = edit({ "export", "--kind", "playlists", "A", exported });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_LT(text.indexOf(QStringLiteral("s1.wav")), text.lastIndexOf(QStringLiteral("s2.wav")));
    EXPECT_EQ(edit({ "renumber", "--kind", "playlists", "A" }).exitCode, 0);

    // The prepare list: row 1 goes onto deck 1, a track arrives above it,
    // and the completion removes the loaded track wherever it went; a failed
    // load on deck 2 removes nothing.
    run = edit({ "prepare", "--add", music + "/s1.wav", music + "/s2.wav", "--load", "1", "--deck", "1", "--insert",
        "0", music + "/s3.wav", "--complete", "1", "--fail", "2" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QString s1 = QFileInfo(music + "/s1.wav").absoluteFilePath();
    const QString s2 = QFileInfo(music + "/s2.wav").absoluteFilePath();
    const QString s3 = QFileInfo(music + "/s3.wav").absoluteFilePath();
    const QStringList expected { "--", s1, s2, "--", s1, s2, "--", s3, s1, s2, "--", s3, s1, "--", s3, s1, "--" };
    EXPECT_EQ(run.lines, expected) << run.lines.join('\n').toStdString();
    EXPECT_NE(edit({ "prepare", "--add", folder.file("elsewhere.wav") }).exitCode, 0);
}
