// The poly step sequencer's pattern commands through enginetool part: the
// command record (data 119) sent while a pattern plays reaches playback at
// the next block — cleared, the pattern falls silent and undo restores it;
// a lane turned triplet plays on the triplet grid.
#include "testsupport/besideprogram.h"

#include <QByteArray>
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

namespace polypatterntooltest
{

// A packed pattern: lane 0 with notes on steps 0, 8, 16 and 24 (one a beat), the other lanes empty.
QByteArray packedPattern()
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
                const std::int32_t flags[2] = { 1, 100 };
                const float rest[6] = { 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.5f };
                out.append(reinterpret_cast<const char*>(flags), 8);
                out.append(reinterpret_cast<const char*>(rest), 24);
            }
        }
    }
    return out;
}

// The command record as the editor sends it: code, a, b in host order, in hex.
QString commandRecord(std::int32_t code, std::int32_t a = 0, std::int32_t b = 0)
{
    const std::int32_t record[3] = { code, a, b };
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(record), sizeof record).toHex());
}

struct ToolRun {
    int exitCode = -1;
    QByteArray err;
    QJsonObject json;
    std::vector<long> triggerFrames;
};

// Plays the pattern (a 4-beat loop, from frame 0) for `seconds` at 48 kHz and 120 bpm with `events` besides.
ToolRun play(const QString& events, double seconds)
{
    QTemporaryDir dir;
    QFile pattern(dir.filePath("pattern.bin"));
    EXPECT_TRUE(pattern.open(QIODevice::WriteOnly));
    pattern.write(packedPattern());
    pattern.close();
    QFile file(dir.filePath("events.txt"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("at 0 part 0 data Patt1 @%1\n"
                              "at 0 part 0 param LoopEnd1 0.25\n"
                              "at 0 part 0 note 36 100\n")
                   .arg(dir.filePath("pattern.bin"))
                   .toUtf8());
    file.write(events.toUtf8());
    file.close();
    QProcess process;
    const QStringList args { "part", "PolyStepSequencer", "--rate", "48000", "--block", "256", "--tempo", "120",
        "--seconds", QString::number(seconds), "--events", dir.filePath("events.txt"), "--records",
        dir.filePath("records.jsonl"), "--json" };
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), args);
    EXPECT_TRUE(process.waitForFinished(60000));
    ToolRun r;
    r.exitCode = process.exitCode();
    r.err = process.readAllStandardError();
    r.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    QFile records(dir.filePath("records.jsonl"));
    if (records.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : records.readAll().split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            if (!line.isEmpty() && record.value("kind").toInt() == 0x60)
                r.triggerFrames.push_back(static_cast<long>(record.value("frame").toDouble()));
        }
    }
    return r;
}

void expectFrames(const std::vector<long>& got, const std::vector<long>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(got[k], expected[k], 2) << k;
}

TEST(PolyPatternTool, ClearedPatternFallsSilentAndUndoBringsItBack)
{
    // Cleared at 1.1 s (beat 2.2): nothing sounds after beat 2; undo at 2.1 s restores the pattern byte for byte.
    const ToolRun r = play(QStringLiteral("at 0.05 part 0 get 83\n"
                                          "at 1.1 part 0 data 119 %1\n"
                                          "at 1.2 part 0 get 83\n"
                                          "at 2.1 part 0 undo\n"
                                          "at 2.2 part 0 get 83\n")
                               .arg(commandRecord(26)),
        3.0);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    expectFrames(r.triggerFrames, { 0, 24000, 48000 });
    const QJsonArray gets = r.json.value("gets").toArray();
    ASSERT_EQ(gets.size(), 3);
    const QString loaded = gets[0].toObject().value("hex").toString();
    EXPECT_FALSE(loaded.isEmpty());
    EXPECT_NE(gets[1].toObject().value("hex").toString(), loaded);
    EXPECT_EQ(gets[2].toObject().value("hex").toString(), loaded);
    const QJsonArray undo = r.json.value("undo").toArray();
    ASSERT_EQ(undo.size(), 1);
    EXPECT_TRUE(undo[0].toObject().value("available").toBool());
    EXPECT_FALSE(undo[0].toObject().value("undoAvailable").toBool());
}

TEST(PolyPatternTool, ALaneTurnedTripletPlaysOnTheTripletGrid)
{
    // At 1.1 s (beat 2.2) lane 0 turns triplet: its steps 0, 8 and 16 now lie at beats 0, 4/3 and 8/3 of the
    // loop (step 24 is past its end).
    const ToolRun r = play(QStringLiteral("at 1.1 part 0 data 119 %1\n").arg(commandRecord(82, 0, 0)), 4.1);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    expectFrames(r.triggerFrames, { 0, 24000, 48000, 64000, 96000, 128000, 160000, 192000 });
}

} // namespace polypatterntooltest
