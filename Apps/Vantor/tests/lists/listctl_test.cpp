// tools/listctl over a small library: the trees it prints, a rename followed
// into the tree, and a column sorting stored by one run and read by the next.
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

ToolRun listctl(const QStringList& arguments, const QString& home = QString())
{
    QProcess process;
    if (!home.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        process.setProcessEnvironment(environment);
    }
    process.start(QStringLiteral(LISTCTL_PATH), SmallLibrary::get().common() + arguments);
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
