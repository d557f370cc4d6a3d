// enginetool part: the one renderer of sound-engine parts and patches.
#include "testsupport/besideprogram.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

ToolAnswer runPart(const QStringList& arguments)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), QStringList { "part" } + arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << qPrintable(arguments.join(' '));
    return { process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError() };
}

TEST(PartTool, ATwoPartPatchOfPlainPartsPassesItsInputThroughCleanly)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("x.wav");
    const ToolAnswer a = runPart(
        { "ZqPart,ZqPart", "--in", "sine:440:-6", "--seconds", "1", "--out", wav, "--json" }); // 44100 Hz unless given
    ASSERT_EQ(a.exitCode, 0) << a.err.constData();
    const QJsonObject j = a.json();
    EXPECT_EQ(j.value("frames").toInt(), 44100);
    EXPECT_EQ(j.value("channels").toInt(), 2);
    EXPECT_NEAR(j.value("peak").toArray().at(0).toDouble(), 0.501187, 1e-4);
    EXPECT_NEAR(j.value("rms").toArray().at(1).toDouble(), 0.501187 / std::sqrt(2.0), 1e-3);
    EXPECT_EQ(j.value("nonFinite").toInt(), 0);
    EXPECT_EQ(j.value("silentBlocks").toArray().size(), 87); // 44100 / 512, rounded up
    EXPECT_FALSE(j.value("silentBlocks").toArray().at(3).toBool());
    const QJsonObject realtime = j.value("realtime").toObject();
    for (const char* key : { "allocations", "frees", "lockWaits", "logCalls" })
        EXPECT_EQ(realtime.value(key).toInt(), 0) << key;
    EXPECT_GT(QFile(wav).size(), 44100 * 8);
}

TEST(PartTool, EventsLandOnTheirFramesAndGetsDecodeWhatTheyRead)
{
    QTemporaryDir dir;
    QFile events(dir.filePath("e.txt"));
    ASSERT_TRUE(events.open(QIODevice::WriteOnly));
    events.write("# a comment\nat 0.01 get Zqpp\nat 0.005 part 1 note 60 100\nat 0.02 part 1 get 1234\n");
    events.close();
    const ToolAnswer a
        = runPart({ "ZqPart*3", "--rate", "48000", "--block", "64", "--seconds", "0.05", "--events", events.fileName(),
            "--data", "2:Zqzz=text:hi", "--get", "2:Zqzz", "--path-var", "RenderedDrumLoops=" + dir.path(), "--json" });
    ASSERT_EQ(a.exitCode, 0) << a.err.constData();
    const QJsonObject j = a.json();
    // 2400 frames in blocks of 64, cut at the three event frames (240, 480, 960: two on block edges).
    EXPECT_EQ(j.value("silentBlocks").toArray().size(), 38 + 1);
    EXPECT_TRUE(j.value("silentBlocks").toArray().at(0).toBool());
    const QJsonArray gets = j.value("gets").toArray();
    ASSERT_EQ(gets.size(), 3);
    EXPECT_DOUBLE_EQ(gets.at(0).toObject().value("at").toDouble(), 0.01);
    EXPECT_EQ(gets.at(1).toObject().value("part").toInt(), 1);
    EXPECT_EQ(gets.at(2).toObject().value("len").toInt(), 0);
    EXPECT_EQ(j.value("dataAccepted").toArray().size(), 1);
}

TEST(PartTool, BadCommandLinesAndEventsAreRefusedWithAReason)
{
    QTemporaryDir dir;
    QFile events(dir.filePath("bad.txt"));
    ASSERT_TRUE(events.open(QIODevice::WriteOnly));
    events.write("at 0.1 dance\n");
    events.close();
    const struct {
        QStringList args;
        int exit;
    } cases[] = {
        { { "ZqPart", "--rate", "44100", "--seconds", "1" }, 2 }, // no --json
        { { "ZqPart*0", "--rate", "44100", "--seconds", "1", "--json" }, 2 },
        { { "NoSuchPart", "--rate", "44100", "--seconds", "1", "--json" }, 1 },
        { { "DJRiser,NoSuchPart", "--rate", "44100", "--seconds", "1", "--json" }, 1 }, // part 1 unknown
        { { "ZqPart", "--rate", "44100", "--seconds", "1", "--events", events.fileName(), "--json" }, 1 },
        { { "ZqPart", "--rate", "44100", "--seconds", "1", "--in", "sine:0:-6", "--json" }, 1 },
        { { "ZqPart", "--rate", "44100", "--seconds", "1", "--param", "Nothing=0.5", "--json" }, 2 },
        { { "ZqPart", "--rate", "44100", "--seconds", "1", "--data", "1=xyz", "--json" }, 1 },
        { { "ZqPart", "--rate", "44100", "--seconds", "1", "--path-var", "Session=/tmp", "--json" }, 2 },
    };
    for (const auto& c : cases) {
        const ToolAnswer a = runPart(c.args);
        EXPECT_EQ(a.exitCode, c.exit) << qPrintable(c.args.join(' '));
        EXPECT_FALSE(a.err.isEmpty()) << qPrintable(c.args.join(' '));
    }
}

} // namespace
