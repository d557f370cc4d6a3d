// enginetool part renders the drum deck's layout: the sequencer's note
// records as --records sees them, and a loop render it waits for.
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

struct ToolRun {
    int exitCode = -1;
    QJsonObject json;
    QByteArray err;
    std::vector<QJsonObject> records;
};

ToolRun runDrumDeck(const QTemporaryDir& dir, float swing, bool renderLoop)
{
    QFile lane(dir.filePath("lane.bin"));
    EXPECT_TRUE(lane.open(QIODevice::WriteOnly));
    for (int step = 0; step < 128; ++step) {
        const std::int32_t words[2] = { step == 0 || step == 2 ? 1 : 0, 100 };
        lane.write(reinterpret_cast<const char*>(words), 8);
    }
    lane.close();
    QProcess sox;
    sox.start("sox",
        { "-n", "-r", "44100", "-c", "1", "-b", "16", dir.filePath("click.wav"), "synth", "0.05", "sine", "1000" });
    EXPECT_TRUE(sox.waitForFinished(30000));
    QFile events(dir.filePath("events.txt"));
    EXPECT_TRUE(events.open(QIODevice::WriteOnly));
    events.write(QStringLiteral("at 0 part 1 data 512 text:%1\n"
                                "at 0 part 0 data 150 text:My Kit\n"
                                "at 0 part 0 data 154 text:A\n"
                                "at 0 part 0 data 79 @%2\n"
                                "at 0 part 0 param 8 %3\n"
                                "at 0 part 0 param 0 1\n")
                     .arg(dir.filePath("click.wav"), dir.filePath("lane.bin"))
                     .arg(static_cast<double>(swing))
                     .toUtf8());
    if (renderLoop)
        events.write("at 0.5 part 0 data 149 i32:0\n");
    events.close();
    QDir(dir.path()).mkpath("loops");
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "part", "ZIRSequencer,DrumModule", "--rate", "44100", "--seconds", "1", "--events",
            dir.filePath("events.txt"), "--path-var", "RenderedDrumLoops=" + dir.filePath("loops"), "--records",
            dir.filePath("records.jsonl"), "--wait-render", "--get", "152", "--json" });
    EXPECT_TRUE(process.waitForFinished(60000));
    ToolRun run;
    run.exitCode = process.exitCode();
    run.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    run.err = process.readAllStandardError();
    QFile records(dir.filePath("records.jsonl"));
    if (records.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : records.readAll().split('\n')) {
            if (!line.isEmpty())
                run.records.push_back(QJsonDocument::fromJson(line).object());
        }
    }
    return run;
}

TEST(DrumDeckTool, RecordsShowTheStepsOnTheirFrames)
{
    for (const auto& [swing, second] : { std::pair<float, int> { 0.0f, 5512 }, { 1.0f, 7349 } }) {
        QTemporaryDir dir;
        const ToolRun run = runDrumDeck(dir, swing, false);
        ASSERT_EQ(run.exitCode, 0) << run.err.constData();
        std::vector<int> frames;
        for (const QJsonObject& record : run.records) {
            if (record.value("kind").toInt() == 0x60) {
                EXPECT_EQ(record.value("note").toInt(), 48);
                EXPECT_EQ(record.value("velocity").toInt(), 100);
                EXPECT_EQ(record.value("part").toInt(), 0);
                EXPECT_EQ(record.value("hex").toString().size(), 104);
                EXPECT_FALSE(record.contains("midi"));
                frames.push_back(record.value("frame").toInt());
            }
        }
        EXPECT_EQ(frames, (std::vector<int> { 0, second })) << swing;
        EXPECT_GT(run.json.value("peak").toArray().at(0).toDouble(), 0.1) << "the drum module played the click";
        const QJsonObject realtime = run.json.value("realtime").toObject();
        for (const char* key : { "allocations", "frees", "lockWaits", "logCalls" })
            EXPECT_EQ(realtime.value(key).toInt(), 0) << key;
    }
}

TEST(DrumDeckTool, RendersTheLoopAndThenTheNextName)
{
    QTemporaryDir dir;
    for (const char* name : { "MyKit-A.wav", "MyKit-A(2).wav" }) {
        const ToolRun run = runDrumDeck(dir, 0.0f, true);
        ASSERT_EQ(run.exitCode, 0) << run.err.constData();
        const QJsonArray gets = run.json.value("gets").toArray();
        ASSERT_EQ(gets.size(), 1);
        EXPECT_EQ(gets.at(0).toObject().value("text").toString(), dir.filePath("loops/") + name);
        QProcess soxi;
        soxi.start("soxi", { "-s", dir.filePath("loops/") + name });
        ASSERT_TRUE(soxi.waitForFinished(30000));
        EXPECT_EQ(soxi.readAllStandardOutput().trimmed(), "88200");
    }
}

} // namespace
