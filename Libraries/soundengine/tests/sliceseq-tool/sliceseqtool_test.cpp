// enginetool part drives the slice sequencer: a variation loaded from a
// chunk file plays its slices on their frames as --records shows them,
// whatever the rate and block split, and the part tells its host it started.
#include "testsupport/besideprogram.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

// A variation chunk: slices 0..3 at beats 0..3 at the default level, a 4-beat loop.
QByteArray variationChunk()
{
    QByteArray out;
    const std::int32_t n = 4;
    const float loopEnd = 4.0f;
    out.append(reinterpret_cast<const char*>(&n), 4);
    out.append(reinterpret_cast<const char*>(&loopEnd), 4);
    for (int i = 0; i < n; ++i) {
        const float position = static_cast<float>(i);
        const std::int32_t words[3] = { i, 0, 0 };
        const float attributes[5] = { 0.78f, 0.0f, 0.0f, 1.0f, 1.0f };
        const std::int32_t spare[3] = { 0, 0, 0 };
        out.append(reinterpret_cast<const char*>(&position), 4);
        out.append(reinterpret_cast<const char*>(words), 12);
        out.append(reinterpret_cast<const char*>(attributes), 20);
        out.append(reinterpret_cast<const char*>(spare), 12);
    }
    const float loopStart = 0.0f;
    out.append(reinterpret_cast<const char*>(&loopStart), 4);
    return out;
}

struct ToolRun {
    int exitCode = -1;
    QJsonObject json;
    QByteArray err;
    std::vector<QJsonObject> triggers;
    std::vector<long> allNotesOff;
};

ToolRun run(
    const QTemporaryDir& dir, int rate, int block, const QString& extraEvents = {}, const QStringList& extraArgs = {})
{
    QFile chunk(dir.filePath("variation.bin"));
    EXPECT_TRUE(chunk.open(QIODevice::WriteOnly));
    chunk.write(variationChunk());
    chunk.close();
    QFile events(dir.filePath("events.txt"));
    EXPECT_TRUE(events.open(QIODevice::WriteOnly));
    events.write(QStringLiteral("at 0 part 0 data VARIATION1 @%1\nat 0 part 0 note 36 100\n")
                     .arg(dir.filePath("variation.bin"))
                     .toUtf8());
    events.write(extraEvents.toUtf8());
    events.close();
    QProcess process;
    const QStringList args { "part", "SliceSequencer", "--rate", QString::number(rate), "--block",
        QString::number(block), "--tempo", "120", "--seconds", "1.9", "--events", dir.filePath("events.txt"),
        "--records", dir.filePath("records.jsonl"), "--json" };
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), args + extraArgs);
    EXPECT_TRUE(process.waitForFinished(60000));
    ToolRun r;
    r.exitCode = process.exitCode();
    r.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    r.err = process.readAllStandardError();
    QFile records(dir.filePath("records.jsonl"));
    if (records.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : records.readAll().split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            if (record.value("kind").toInt() == 0x60)
                r.triggers.push_back(record);
            if (record.value("midi").toString() == "b07b00")
                r.allNotesOff.push_back(static_cast<long>(record.value("frame").toDouble()));
        }
    }
    return r;
}

TEST(SliceSeqTool, ALoadedVariationPlaysOnItsFrames)
{
    QTemporaryDir dir;
    for (const auto& [rate, block] :
        { std::pair<int, int> { 48000, 256 }, { 48000, 64 }, { 48000, 1000 }, { 44100, 256 } }) {
        const ToolRun r = run(dir, rate, block);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        ASSERT_EQ(r.triggers.size(), 4u) << rate << " " << block;
        for (int i = 0; i < 4; ++i) {
            const QJsonObject& t = r.triggers[static_cast<std::size_t>(i)];
            EXPECT_EQ(static_cast<long>(t.value("frame").toDouble()), static_cast<long>(rate / 2) * i) << rate;
            EXPECT_EQ(t.value("note").toInt(), 48 + i);
            EXPECT_EQ(t.value("velocity").toInt(), 99);
            EXPECT_EQ(t.value("pan").toDouble(), 0.5);
            EXPECT_EQ(t.value("reverse").toDouble(), 0.0);
        }
        const QJsonArray host = r.json.value("hostData").toArray();
        ASSERT_FALSE(host.isEmpty());
        EXPECT_EQ(host[0].toObject().value("id").toString(), "play");
        EXPECT_EQ(host[0].toObject().value("hex").toString(), "01");
    }
}

TEST(SliceSeqTool, StoppingTwiceSendsAllNotesOffTwiceAndTellsTheHostOnce)
{
    QTemporaryDir dir;
    const ToolRun r = run(dir, 48000, 256, "at 0.5 part 0 data stop 00\nat 0.7 part 0 data stop 00\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.triggers.size(), 1u);
    EXPECT_EQ(r.allNotesOff, (std::vector<long> { 24000, 33600 }));
    const QJsonArray host = r.json.value("hostData").toArray();
    ASSERT_EQ(host.size(), 2);
    EXPECT_EQ(host[1].toObject().value("hex").toString(), "00");
}

// --realtime: the render paced on a thread of its own while the calling
// thread replays variation loads, stops, plays, variation presses and speeds.
TEST(SliceSeqTool, RealtimeLoadsAndTransportWhileItPlays)
{
    QTemporaryDir dir;
    QString lines;
    const QString chunk = dir.filePath("variation.bin");
    for (int k = 1; k < 30; ++k) {
        const double t = 0.05 * k;
        switch (k % 5) {
        case 0:
            lines += QStringLiteral("at %1 part 0 data VARIATION%2 @%3\n").arg(t).arg(k % 12 + 1).arg(chunk);
            break;
        case 1:
            lines += QStringLiteral("at %1 part 0 data stop 00\n").arg(t);
            break;
        case 2:
            lines += QStringLiteral("at %1 part 0 data play 00\n").arg(t);
            break;
        case 3:
            lines += QStringLiteral("at %1 part 0 param Speed %2\n").arg(t).arg((k % 5) / 4.0);
            break;
        default:
            lines += QStringLiteral("at %1 part 0 note %2 90\n").arg(t).arg(36 + k % 3);
            break;
        }
    }
    const ToolRun r = run(dir, 48000, 256, lines, { "--realtime" });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject realtime = r.json.value("realtime").toObject();
    EXPECT_EQ(realtime.value("allocations").toDouble(), 0.0);
    EXPECT_EQ(realtime.value("lockWaits").toDouble(), 0.0);
    EXPECT_EQ(realtime.value("logCalls").toDouble(), 0.0);
    for (const QJsonObject& t : r.triggers) {
        EXPECT_GE(t.value("note").toInt(), 48);
        EXPECT_LE(t.value("note").toInt(), 51);
    }
}

// --models: a recording made during the run is one step the undo model can take back.
TEST(SliceSeqTool, ModelsShowTheUndoState)
{
    QTemporaryDir dir;
    const ToolRun r = run(dir, 48000, 256,
        QStringLiteral("at 0.2 part 0 data reco 01\nat 0.3 part 0 note 50 100\nat 0.6 part 0 data reco 00\n"),
        { "--models" });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray models = r.json.value("models").toArray();
    ASSERT_EQ(models.size(), 1);
    EXPECT_EQ(models[0].toObject().value("type").toString(), "SliceSequencer");
    const QJsonObject undo = models[0].toObject().value("undo").toObject();
    EXPECT_TRUE(undo.value("undoAvailable").toBool());
    EXPECT_FALSE(undo.value("redoAvailable").toBool());
}

// --models: a randomisation opens a run the browser can step back through.
TEST(SliceSeqTool, ModelsShowTheBrowserAfterARandomisation)
{
    QTemporaryDir dir;
    const ToolRun r = run(dir, 48000, 256, QStringLiteral("at 0.2 part 0 data 69 00\n"), { "--models" });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray models = r.json.value("models").toArray();
    ASSERT_EQ(models.size(), 1);
    const QJsonObject browse = models[0].toObject().value("browse").toObject();
    EXPECT_TRUE(browse.value("back").toBool());
    EXPECT_FALSE(browse.value("forward").toBool());
}

} // namespace
