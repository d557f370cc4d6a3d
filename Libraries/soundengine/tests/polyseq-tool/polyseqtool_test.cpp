// enginetool part drives the poly step sequencer: its triggers on their
// frames as --records shows them, whatever the rate and block split, the
// export through --get 116, and what it reports to the host and observers.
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

// A packed pattern: lane 0 with notes of `velocity` on steps 0, 8, 16, 24, the other lanes empty.
QByteArray packedPattern(int velocity)
{
    QByteArray out(50, '\0');
    const float length = 4.0f;
    std::memcpy(out.data(), &length, 4);
    for (int lane = 0; lane < 12; ++lane) {
        const float stepLength = 0.125f;
        const std::int32_t header[5] = { 32, 0, 32, lane == 0 ? 1 : 0, 0 };
        out.append(reinterpret_cast<const char*>(&stepLength), 4);
        out.append(reinterpret_cast<const char*>(header), 20);
        for (int group = 0; group < 16; ++group) {
            const bool note = lane == 0 && group < 4;
            out.append(static_cast<char>(note ? 1 : 0));
            if (note) {
                const std::int32_t flags[2] = { 1, velocity };
                const float rest[6] = { 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.5f };
                out.append(reinterpret_cast<const char*>(flags), 8);
                out.append(reinterpret_cast<const char*>(rest), 24);
            }
        }
    }
    return out;
}

struct ToolRun {
    int exitCode = -1;
    QJsonObject json;
    QByteArray err;
    std::vector<QJsonObject> records;
    std::vector<QJsonObject> triggers() const
    {
        std::vector<QJsonObject> out;
        for (const QJsonObject& r : records) {
            if (r.value("kind").toInt() == 0x60)
                out.push_back(r);
        }
        return out;
    }
};

ToolRun run(
    const QTemporaryDir& dir, int rate, int block, const QString& extraEvents = {}, const QStringList& extraArgs = {})
{
    QFile pattern(dir.filePath("pattern.bin"));
    EXPECT_TRUE(pattern.open(QIODevice::WriteOnly));
    pattern.write(packedPattern(90));
    pattern.close();
    QFile events(dir.filePath("events.txt"));
    EXPECT_TRUE(events.open(QIODevice::WriteOnly));
    events.write(QStringLiteral("at 0 part 0 data Patt1 @%1\n"
                                "at 0 part 0 param LoopEnd1 0.25\n")
                     .arg(dir.filePath("pattern.bin"))
                     .toUtf8());
    events.write(extraEvents.toUtf8());
    events.write("at 0 part 0 note 36 100\n");
    events.close();
    QProcess process;
    QStringList args { "part", "PolyStepSequencer", "--rate", QString::number(rate), "--block", QString::number(block),
        "--tempo", "120", "--seconds", "2.1", "--events", dir.filePath("events.txt"), "--records",
        dir.filePath("records.jsonl"), "--json" };
    args += extraArgs;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), args);
    EXPECT_TRUE(process.waitForFinished(60000));
    ToolRun r;
    r.exitCode = process.exitCode();
    r.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    r.err = process.readAllStandardError();
    QFile records(dir.filePath("records.jsonl"));
    if (records.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : records.readAll().split('\n')) {
            if (!line.isEmpty())
                r.records.push_back(QJsonDocument::fromJson(line).object());
        }
    }
    return r;
}

std::vector<long> framesOf(const std::vector<QJsonObject>& records)
{
    std::vector<long> frames;
    for (const QJsonObject& r : records)
        frames.push_back(static_cast<long>(r.value("frame").toDouble()));
    return frames;
}

TEST(PolyStepTool, TriggersLandOnTheirFramesWhateverTheBlocks)
{
    QTemporaryDir dir;
    const ToolRun base = run(dir, 48000, 256);
    ASSERT_EQ(base.exitCode, 0) << base.err.toStdString();
    const auto triggers = base.triggers();
    const std::vector<long> expected { 0, 24000, 48000, 72000, 96000 };
    ASSERT_EQ(triggers.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(framesOf(triggers)[k], expected[k], 1) << k;
        EXPECT_EQ(triggers[k].value("note").toInt(), 48);
        EXPECT_EQ(triggers[k].value("velocity").toInt(), 90);
        EXPECT_EQ(triggers[k].value("pan").toDouble(), 0.5);
        EXPECT_EQ(triggers[k].value("filter").toDouble(), 1.0);
        EXPECT_EQ(triggers[k].value("decay").toDouble(), 1.0);
        EXPECT_EQ(triggers[k].value("pitch").toDouble(), 0.0);
    }
    for (const int block : { 64, 1000 }) {
        const ToolRun split = run(dir, 48000, block);
        ASSERT_EQ(split.exitCode, 0);
        EXPECT_EQ(framesOf(split.triggers()), framesOf(triggers)) << block;
    }
    const ToolRun other = run(dir, 44100, 256);
    const std::vector<long> at441 { 0, 22050, 44100, 66150, 88200 };
    ASSERT_EQ(other.triggers().size(), at441.size());
    for (std::size_t k = 0; k < at441.size(); ++k)
        EXPECT_NEAR(framesOf(other.triggers())[k], at441[k], 1) << k;

    // The part told its host it started, and the observers heard of it.
    const QJsonArray host = base.json.value("hostData").toArray();
    ASSERT_FALSE(host.isEmpty());
    EXPECT_EQ(host[0].toObject().value("id").toString(), "play");
    EXPECT_EQ(host[0].toObject().value("hex").toString(), "01");
    bool tran = false;
    for (const QJsonValue& n : base.json.value("notices").toArray())
        tran = tran || n.toObject().value("id").toString() == "tran";
    EXPECT_TRUE(tran);
    EXPECT_EQ(base.json.value("realtime").toObject().value("allocations").toDouble(), 0.0);
}

TEST(PolyStepTool, IntensityAndSimplify)
{
    QTemporaryDir dir;
    const ToolRun down = run(dir, 48000, 256, "at 0 part 0 param Intensity 0\n");
    ASSERT_EQ(down.exitCode, 0) << down.err.toStdString();
    EXPECT_TRUE(down.triggers().empty());
    int offs = 0;
    for (const QJsonObject& r : down.records)
        offs += r.value("midi").toString() == "803080";
    EXPECT_EQ(offs, 5);

    // Simplify all the way keeps only the strongest steps (the bar's downbeat).
    const ToolRun thin = run(dir, 48000, 256, "at 0 part 0 param Complexity 1\n");
    ASSERT_EQ(thin.exitCode, 0);
    EXPECT_LT(thin.triggers().size(), 5u);
    EXPECT_GE(thin.triggers().size(), 1u);
    EXPECT_EQ(framesOf(thin.triggers()).front(), 0);
}

TEST(PolyStepTool, TheExportOfThePlayingPattern)
{
    QTemporaryDir dir;
    const ToolRun r = run(dir, 48000, 256, {}, { "--get", "116", "--seed", "5" });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray gets = r.json.value("gets").toArray();
    ASSERT_EQ(gets.size(), 1);
    const QString hex = gets[0].toObject().value("hex").toString();
    EXPECT_TRUE(hex.startsWith("4d546864")); // "MThd"
    // Lane 0's notes a beat (480 ticks) apart, each ending where the next begins.
    EXPECT_TRUE(hex.contains("0090305a83608030000090305a83608030000090305a")) << hex.toStdString();
}

} // namespace

namespace
{

// Two seconds in real time while the editor side stops, re-initialises,
// restores and moves the loop end: no hang, nothing allocated, locked or
// logged on the render thread, every record well-formed.
TEST(PolyStepTool, RealtimeEditsWhileItPlays)
{
    QTemporaryDir dir;
    QFile pattern(dir.filePath("pattern.bin"));
    ASSERT_TRUE(pattern.open(QIODevice::WriteOnly));
    pattern.write(packedPattern(100));
    pattern.close();
    QString lines
        = QStringLiteral("at 0 part 0 data Patt1 @%1\nat 0 part 0 note 36 100\n").arg(dir.filePath("pattern.bin"));
    for (int k = 1; k < 40; ++k) {
        const double t = 0.05 * k;
        switch (k % 6) {
        case 0:
            lines += QStringLiteral("at %1 part 0 data Zqzz 00\nat %1 part 0 data play 00\n").arg(t);
            break;
        case 1:
            lines += QStringLiteral("at %1 part 0 data Patt1 @%2\n").arg(t).arg(dir.filePath("pattern.bin"));
            break;
        case 2:
            lines += QStringLiteral("at %1 part 0 param LoopEnd1 %2\n").arg(t).arg((k % 5) / 16.0);
            break;
        case 3:
            lines += QStringLiteral("at %1 part 0 data 140 f32:4\n").arg(t);
            break;
        case 4:
            lines += QStringLiteral("at %1 part 0 data stop 00\nat %1 part 0 note 37 90\n").arg(t);
            break;
        default:
            lines += QStringLiteral("at %1 part 0 param LoopEnd1 0.25\nat %1 part 0 data play 00\n").arg(t);
            break;
        }
    }
    QFile events(dir.filePath("events.txt"));
    ASSERT_TRUE(events.open(QIODevice::WriteOnly));
    events.write(lines.toUtf8());
    events.close();
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "part", "PolyStepSequencer", "--rate", "48000", "--block", "256", "--seconds", "2", "--events",
            dir.filePath("events.txt"), "--records", dir.filePath("records.jsonl"), "--realtime", "--json" });
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QJsonObject json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    const QJsonObject realtime = json.value("realtime").toObject();
    EXPECT_EQ(realtime.value("allocations").toDouble(), 0.0);
    EXPECT_EQ(realtime.value("lockWaits").toDouble(), 0.0);
    EXPECT_EQ(realtime.value("logCalls").toDouble(), 0.0);
    QFile records(dir.filePath("records.jsonl"));
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    int triggers = 0;
    for (const QByteArray& line : records.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject r = QJsonDocument::fromJson(line).object();
        const int kind = r.value("kind").toInt();
        if (kind == 0x60) {
            ++triggers;
            EXPECT_GE(r.value("note").toInt(), 48);
            EXPECT_LE(r.value("note").toInt(), 59);
            EXPECT_GE(r.value("pan").toDouble(), 0.0);
            EXPECT_LE(r.value("pan").toDouble(), 1.0);
        } else {
            EXPECT_TRUE(kind == 0x80 || kind == 0xB0 || kind == 0x30)
                << kind; // note-offs, all-off, the pitch passed on
        }
    }
    EXPECT_GT(triggers, 0);
}

} // namespace

namespace
{

// The Master groove comes from the patch (--patch-data "mgrv"): sixteen offsets of 0.1 beat delay every step.
TEST(PolyStepTool, TheMasterGrooveOfThePatch)
{
    QTemporaryDir dir;
    QString table;
    for (int k = 0; k < 16; ++k)
        table += "cdcccc3d"; // 0.1f
    const ToolRun r = run(dir, 48000, 256, {}, { "--patch-data", "mgrv=" + table });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto frames = framesOf(r.triggers());
    ASSERT_GE(frames.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(frames[k], static_cast<long>(k) * 24000 + 2400, 1) << k;
    const ToolRun bad = run(dir, 48000, 256, {}, { "--patch-data", "mgrv=cdcccc3d" }); // not 64 bytes: none
    ASSERT_EQ(bad.exitCode, 0);
    EXPECT_EQ(framesOf(bad.triggers()).front(), 0);
}

} // namespace
