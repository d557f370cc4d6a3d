// The tools on patches: zqtool's new and round trip, and enginetool part
// swapping copies of its patch through an instance's slots.
#include "testsupport/besideprogram.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef ULVO_ZQTOOL_PATH
#error "the build names zqtool"
#endif
#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

ToolResult runTool(const char* path, const QStringList& arguments)
{
    QProcess process;
    process.start(testsupport::besideProgram(path), arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << qPrintable(arguments.join(' '));
    return { process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError() };
}

TEST(PatchTools, ANewPatchRoundTripsByteForByteAndUnknownPartsAreLeftOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("new.xml");
    const ToolResult made
        = runTool(ULVO_ZQTOOL_PATH, { "patch", "new", "--parts", "ZqPart,DJRiser,ZqPart", "--out", file });
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    EXPECT_EQ(made.json().value("parts").toInt(), 3);
    const ToolResult trip = runTool(ULVO_ZQTOOL_PATH, { "patch", "roundtrip", file });
    EXPECT_EQ(trip.exitCode, 0) << trip.err.constData();
    EXPECT_TRUE(trip.json().value("identical").toBool());

    const QString odd = dir.filePath("odd.xml");
    QFile out(odd);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("<ZqPatch><ZqPart Type='NoSuchPart' Name='gone'/><ZqPart Type='ZqPart'/></ZqPatch>");
    out.close();
    const ToolResult kept = runTool(ULVO_ZQTOOL_PATH, { "patch", "roundtrip", odd });
    EXPECT_EQ(kept.exitCode, 0);
    EXPECT_EQ(kept.json().value("parts").toInt(), 1);
    EXPECT_TRUE(kept.err.contains("  failed to create NoSuchPart")) << kept.err.constData();

    EXPECT_EQ(runTool(ULVO_ZQTOOL_PATH, { "patch", "roundtrip", dir.filePath("missing.xml") }).exitCode, 2);
    EXPECT_EQ(runTool(ULVO_ZQTOOL_PATH, { "patch", "new", "--parts", "ZqPart" }).exitCode, 2);
}

TEST(PatchTools, SwappingSlotsDestroysEveryRetiredPatchOnce)
{
    const ToolResult run = runTool(ULVO_ENGINETOOL_PATH,
        { "part", "ZqPart", "--rate", "48000", "--slots", "2", "--swap-every", "100", "--seconds", "2", "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QJsonObject slotCounts = run.json().value("slots").toObject();
    EXPECT_EQ(slotCounts.value("swaps").toInt(), 19);
    EXPECT_EQ(slotCounts.value("created").toInt(), 21);
    EXPECT_EQ(slotCounts.value("retired").toInt(), 19);
    EXPECT_EQ(slotCounts.value("destroyed").toInt(), 19);
    const QJsonObject realtime = run.json().value("realtime").toObject();
    EXPECT_EQ(realtime.value("allocations").toInt(), 0);
    EXPECT_EQ(realtime.value("lockWaits").toInt(), 0);
    EXPECT_EQ(runTool(ULVO_ENGINETOOL_PATH,
                  { "part", "ZqPart", "--rate", "48000", "--swap-every", "100", "--seconds", "1", "--json" })
                  .exitCode,
        2);
}

} // namespace
