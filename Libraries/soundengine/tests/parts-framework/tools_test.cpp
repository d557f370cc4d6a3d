// The part registry and the bus fold from the command line.
#include "testsupport/besideprogram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

#ifndef ULVO_ZQTOOL_PATH
#error "the build names zqtool"
#endif
#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

struct ToolAnswer {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

ToolAnswer runTool(const char* path, const QStringList& arguments)
{
    QProcess process;
    process.start(testsupport::besideProgram(path), arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << qPrintable(arguments.join(' '));
    return { process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError() };
}

TEST(PartTools, PartinfoListsTheRegistryAndMakesParts)
{
    const ToolAnswer list = runTool(ULVO_ENGINETOOL_PATH, { "partinfo", "--list", "--json" });
    ASSERT_EQ(list.exitCode, 0) << list.err.constData();
    const QJsonArray rows = list.json().value("parts").toArray();
    ASSERT_EQ(rows.size(), 112);
    int loopAutomator = -1;
    for (const QJsonValue& row : rows) {
        if (row.toObject().value("name").toString() == "LoopAutomator")
            loopAutomator = row.toObject().value("category").toInt();
    }
    EXPECT_EQ(loopAutomator, 1);
    EXPECT_TRUE(rows.first().toObject().value("creator").toBool());
    EXPECT_TRUE(rows.at(1).toObject().value("creator").toBool()); // AudioInputSynth
    // Every built-in type has its class, and the list says so for each.
    const bool allWith = std::all_of(
        rows.begin(), rows.end(), [](const QJsonValue& row) { return row.toObject().value("creator").toBool(); });
    EXPECT_TRUE(allWith);

    const ToolAnswer refused = runTool(ULVO_ENGINETOOL_PATH, { "partinfo", "delay", "--json" });
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.isEmpty()) << refused.out.constData();
    EXPECT_TRUE(refused.err.contains("failed to create \"delay\"")) << refused.err.constData();

    const ToolAnswer pumper = runTool(ULVO_ENGINETOOL_PATH, { "partinfo", "Pumper", "--json" });
    ASSERT_EQ(pumper.exitCode, 0) << pumper.err.constData();
    const QJsonObject part = pumper.json();
    EXPECT_EQ(part.value("category").toInt(), 4);
    const QJsonArray entries = part.value("entries").toArray();
    EXPECT_EQ(entries.size(), part.value("total").toInt());
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.first().toObject().value("name").toString(), "Depth");
    EXPECT_EQ(entries.first().toObject().value("text").toString(), "80");
}

TEST(PartTools, FoldPrintsTheHostChannels)
{
    struct Row {
        QStringList arguments;
        std::vector<double> out;
    };
    const double c = 0.70710671;
    const Row rows[] = {
        { { "fold", "--host", "2", "--bus", "1,0,0.5,0,0.25,1,0,0" }, { 1 + 0.5 + c * 0.25 + 0.1, c * 0.25 + 0.1 } },
        { { "fold", "--host", "6", "--bus", "1,2,3,4,5,6" }, { 1, 5, 2, 3, 4, 6 } },
    };
    for (const Row& row : rows) {
        const ToolAnswer run = runTool(ULVO_ZQTOOL_PATH, row.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err.constData();
        const QJsonArray out = run.json().value("out").toArray();
        ASSERT_EQ(out.size(), static_cast<int>(row.out.size())) << run.out.constData();
        for (int i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out.at(i).toDouble(), row.out[static_cast<size_t>(i)], 1e-6) << i;
    }
    EXPECT_EQ(runTool(ULVO_ZQTOOL_PATH, { "fold", "--host", "9", "--bus", "1" }).exitCode, 2);
    EXPECT_EQ(runTool(ULVO_ZQTOOL_PATH, { "fold", "--host", "2", "--bus", "1,2,3,4,5,6,7,8,9" }).exitCode, 2);
    EXPECT_EQ(runTool(ULVO_ZQTOOL_PATH, { "fold", "--host", "2" }).exitCode, 2);
}

} // namespace
