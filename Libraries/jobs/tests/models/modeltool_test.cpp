// The developer tool modeltool, run as a separate process.
#include "treemodeltestsupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#ifdef ULVO_MODELTOOL_PATH

namespace
{

struct ToolRun {
    int exitCode;
    QString output;
};

ToolRun modeltool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(ULVO_MODELTOOL_PATH), arguments);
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

TEST(ModelTool, WrongUsageExitsWithTwo)
{
    EXPECT_EQ(modeltool({}).exitCode, 2);
    EXPECT_EQ(modeltool({ "merge", "A" }).exitCode, 2);
    EXPECT_EQ(modeltool({ "unknown" }).exitCode, 2);
}

#endif
