// The developer tool modeltool, run as a separate process.
#include "testsupport/besideprogram.h"
#include "treemodeltestsupport.h"

#include "testsupport/tempfolder.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#ifdef ULVO_MODELTOOL_PATH

namespace
{

struct ToolRun {
    int exitCode;
    QString output;
};

ToolRun modeltool(
    const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(testsupport::besideProgram(ULVO_MODELTOOL_PATH), arguments);
    if (!tool.waitForFinished(60000))
        return { -1, QString() };
    return { tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()) };
}

} // namespace

TEST(ModelTool, MergePrintsTheOrderThenTheNotifications)
{
    const struct {
        QStringList arguments;
        const char* output;
    } cases[] = {
        { { "merge", "Z,X", "X,Y,Z" }, "X,Y,Z\nmoved 1 -> 0\ninserted 1\n" },
        { { "merge", "A,B,C", "C,A=Alpha" }, "C,A=Alpha\nchanged 0 display\nremoved 1\nmoved 1 -> 0\n" },
        { { "merge", "", "A,B" }, "A,B\ninserted 0..1\n" },
        { { "merge", "A,B", "A,B" }, "A,B\n" },
    };
    for (const auto& c : cases) {
        const ToolRun run = modeltool(c.arguments);
        EXPECT_EQ(run.exitCode, 0) << c.arguments.join(QLatin1Char(' '));
        EXPECT_EQ(run.output, QLatin1String(c.output)) << c.arguments.join(QLatin1Char(' '));
    }
}

TEST(ModelTool, NatsortPrintsTheTextsInNaturalOrder)
{
    const ToolRun run = modeltool({ "natsort", "Track 10", "a10b", "Track 2", "a9", "Track 1" });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, QStringLiteral("a9\na10b\nTrack 1\nTrack 2\nTrack 10\n"));
}

TEST(ModelTool, ASortingStoredByOneProcessIsReadByTheNext)
{
    // The program's settings store, in a private folder.
    const testsupport::TempFolder home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
    const auto run = [&](const QStringList& arguments) { return modeltool(arguments, environment); };

    EXPECT_EQ(run({ "sorting", "--key", "ColumnSortingCollection" }).output,
        QStringLiteral("artist:asc,album:asc,track:asc\n"));
    EXPECT_EQ(run({ "sorting", "--key", "ColumnSortingCollection", "--embedded" }).output, QStringLiteral("bpm:asc\n"));
    const ToolRun stored = run({ "sorting", "--key", "ColumnSortingCollection", "--store", "analyzed:desc,song:asc" });
    EXPECT_EQ(stored.exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("config/Trelmark/Solvane.conf"))));
    EXPECT_EQ(
        run({ "sorting", "--key", "ColumnSortingCollection" }).output, QStringLiteral("analyzed:desc,song:asc\n"));
    EXPECT_EQ(run({ "sorting", "--key", "ColumnSortingCollection", "--store", "" }).output,
        QStringLiteral("analyzed:desc,song:asc\n"));
    EXPECT_EQ(run({ "sorting", "--key", "ColumnSortingCollection", "--store", "bpmAnalyzed:asc" }).exitCode, 2);
    // A single pair is kept as a list too.
    run({ "sorting", "--key", "ColumnSortingPrepare", "--store", "bpm:desc" });
    EXPECT_EQ(run({ "sorting", "--key", "ColumnSortingPrepare" }).output, QStringLiteral("bpm:desc\n"));
}

TEST(ModelTool, WrongUsageExitsWithTwo)
{
    EXPECT_EQ(modeltool({}).exitCode, 2);
    EXPECT_EQ(modeltool({ "merge", "A" }).exitCode, 2);
    EXPECT_EQ(modeltool({ "unknown" }).exitCode, 2);
    EXPECT_EQ(modeltool({ "natsort" }).exitCode, 2);
    EXPECT_EQ(modeltool({ "sorting" }).exitCode, 2);
    EXPECT_EQ(modeltool({ "sorting", "--key" }).exitCode, 2);
}

#endif
