// enginetool part drives the simple drum sequencer: pattern 1's Kick and
// closed hi-hats land on their frames at their velocity levels whatever the
// rate and block split, and a second pattern key held with the first
// chains pattern 3 in after the current pass.
#include "testsupport/besideprogram.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

struct DrumRun {
    int exitCode = -1;
    QByteArray err;
    QJsonObject json;
    std::vector<std::pair<long, int>> kicks;
    std::vector<std::pair<long, int>> hats;
};

DrumRun runDrums(
    const QTemporaryDir& dir, int rate, int block, const QString& events, double seconds, const QStringList& extra = {})
{
    QFile file(dir.filePath("events.txt"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(events.toUtf8());
    file.close();
    QProcess process;
    const QStringList args { "part", "SimpleDrumSequencer", "--rate", QString::number(rate), "--block",
        QString::number(block), "--tempo", "120", "--seconds", QString::number(seconds), "--events",
        dir.filePath("events.txt"), "--records", dir.filePath("records.jsonl"), "--json" };
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), args + extra);
    EXPECT_TRUE(process.waitForFinished(60000));
    DrumRun r;
    r.exitCode = process.exitCode();
    r.err = process.readAllStandardError();
    r.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    QFile records(dir.filePath("records.jsonl"));
    if (records.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : records.readAll().split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            if (record.value("kind").toInt() != 0x60)
                continue;
            const auto hit
                = std::make_pair(static_cast<long>(record.value("frame").toDouble()), record.value("velocity").toInt());
            if (record.value("note").toInt() == 48)
                r.kicks.push_back(hit);
            if (record.value("note").toInt() == 52)
                r.hats.push_back(hit);
        }
    }
    return r;
}

TEST(SimpleDrumTool, TheDefaultPatternPlaysOnItsFrames)
{
    QTemporaryDir dir;
    const int levels[16] = { 127, 64, 96, 96, 127, 64, 96, 64, 127, 96, 96, 127, 127, 64, 96, 64 };
    for (const auto& [rate, block] :
        { std::pair<int, int> { 48000, 256 }, { 48000, 64 }, { 48000, 1000 }, { 44100, 256 } }) {
        const DrumRun r = runDrums(dir, rate, block, QStringLiteral("at 0 part 0 note 60 100\n"), 1.95);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        ASSERT_EQ(r.kicks.size(), 4u) << rate << " " << block;
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(r.kicks[i], std::make_pair(static_cast<long>(rate / 2 * i), 127)) << rate << " " << block;
        ASSERT_EQ(r.hats.size(), 16u) << rate << " " << block;
        for (std::size_t i = 0; i < 16; ++i) {
            const auto frame = static_cast<long>(std::floor(rate / 8.0 * static_cast<double>(i)));
            EXPECT_EQ(r.hats[i], std::make_pair(frame, levels[i])) << rate << " " << block << " " << i;
        }
    }
}

TEST(SimpleDrumTool, AHeldSecondKeyChainsItsPatternAfterThePass)
{
    QTemporaryDir dir;
    const DrumRun r
        = runDrums(dir, 48000, 256, QStringLiteral("at 0 part 0 note 60 100\nat 0.5 part 0 note 62 100\n"), 4.05);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    std::vector<long> frames;
    for (const auto& kick : r.kicks)
        frames.push_back(kick.first);
    // Pattern 1 for the first pass, pattern 3 (Kick also on step 11) from 96000, then pattern 1 again.
    EXPECT_EQ(frames, (std::vector<long> { 0, 24000, 48000, 72000, 96000, 120000, 144000, 162000, 168000, 192000 }));
}

// --models: what the two display models answer once the run is over.
TEST(SimpleDrumTool, ModelsShowTheChainAndTheLastPlayedSteps)
{
    QTemporaryDir dir;
    const DrumRun r = runDrums(
        dir, 48000, 256, QStringLiteral("at 0 part 0 note 60 100\nat 0.5 part 0 note 62 100\n"), 1.1, { "--models" });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray models = r.json.value("models").toArray();
    ASSERT_EQ(models.size(), 1);
    const QJsonObject bank = models[0].toObject().value("bank").toObject();
    EXPECT_EQ(bank.value("currentPattern").toInt(), 0);
    EXPECT_EQ(bank.value("selected").toArray(), (QJsonArray { 0, 2 }));
    EXPECT_EQ(bank.value("names").toArray()[15].toString(), "16 - D#4");
    const QJsonObject pattern = models[0].toObject().value("pattern").toObject();
    const QJsonArray lanes = pattern.value("lanes").toArray();
    ASSERT_EQ(lanes.size(), 10);
    const QJsonObject hats = lanes[4].toObject();
    EXPECT_EQ(hats.value("events").toArray().size(), 16);
    EXPECT_EQ(hats.value("events").toArray()[1].toObject().value("flags").toInt(), 1);
    // 1.1 s at 120 BPM is 2.2 beats: the hi-hat's last step played is the one at beat 2.
    EXPECT_EQ(hats.value("current").toObject().value("start").toDouble(), 2.0);
    EXPECT_EQ(lanes[5].toObject().value("enabled").toInt(), 0);
}

// --realtime: the render paced on a thread of its own while the calling
// thread replays Triplets, Stop, Play, pattern keys and pattern loads.
TEST(SimpleDrumTool, RealtimeControlWhileItPlays)
{
    QTemporaryDir dir;
    {
        const DrumRun once = runDrums(dir, 48000, 256, {}, 0.1, { "--get", "35=" + dir.filePath("pattern.bin") });
        ASSERT_EQ(once.exitCode, 0) << once.err.toStdString();
    }
    QString lines = QStringLiteral("at 0 part 0 note 60 100\n");
    for (int k = 1; k < 30; ++k) {
        const double t = 0.05 * k;
        switch (k % 5) {
        case 0:
            lines += QStringLiteral("at %1 part 0 param Triplets %2\n").arg(t).arg(k % 2);
            break;
        case 1:
            lines += QStringLiteral("at %1 part 0 param Stop 1\n").arg(t);
            break;
        case 2:
            lines += QStringLiteral("at %1 part 0 param Play 1\n").arg(t);
            break;
        case 3:
            lines += QStringLiteral("at %1 part 0 data Patt%2 @%3\n")
                         .arg(t)
                         .arg(k % 16 + 1)
                         .arg(dir.filePath("pattern.bin"));
            break;
        default:
            lines += QStringLiteral("at %1 part 0 note %2 90\n").arg(t).arg(60 + k % 16);
            break;
        }
    }
    const DrumRun r = runDrums(dir, 48000, 256, lines, 1.6, { "--realtime" });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject realtime = r.json.value("realtime").toObject();
    EXPECT_EQ(realtime.value("allocations").toDouble(), 0.0);
    EXPECT_EQ(realtime.value("lockWaits").toDouble(), 0.0);
    EXPECT_EQ(realtime.value("logCalls").toDouble(), 0.0);
    for (const auto& hit : r.kicks)
        EXPECT_GE(hit.second, 1);
}

} // namespace
