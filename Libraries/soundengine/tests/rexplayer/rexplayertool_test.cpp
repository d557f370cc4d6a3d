// enginetool part drives the loop-slice player: sixteen slices of a 4-beat
// phrase loaded from a block file play on key 60 as notes 24..39 every
// sixteenth (--records), whatever the rate and the block split; a click
// loop imported by its path plays its slices; and --realtime keeps the
// render clean while the editor's lines edit, revert and randomise.
#include "clickloop.h"
#include "rexplayerrig.h"
#include "testsupport/besideprogram.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

struct RexToolRun {
    int exitCode = -1;
    QJsonObject json;
    QByteArray err;
    std::vector<QJsonObject> notes;
    std::vector<QJsonObject> noteOffs;
};

RexToolRun runRexPlayer(const QTemporaryDir& dir, int rate, int block, const QString& events,
    const QStringList& extraArgs = {}, double seconds = 2.0)
{
    QFile phrase(dir.filePath("phrase.bin"));
    EXPECT_TRUE(phrase.open(QIODevice::WriteOnly));
    const auto bytes = rexsupport::blockOf(RexPlayer::sixteenSliceBar());
    phrase.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    phrase.close();
    QFile file(dir.filePath("events.txt"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QString(events).replace("PHRASE", dir.filePath("phrase.bin")).toUtf8());
    file.close();
    QProcess process;
    const QStringList args { "part", "RexPlayer", "--rate", QString::number(rate), "--block", QString::number(block),
        "--tempo", "120", "--seconds", QString::number(seconds), "--events", dir.filePath("events.txt"), "--records",
        dir.filePath("records.jsonl"), "--json" };
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), args + extraArgs);
    EXPECT_TRUE(process.waitForFinished(60000));
    RexToolRun r;
    r.exitCode = process.exitCode();
    r.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    r.err = process.readAllStandardError();
    QFile records(dir.filePath("records.jsonl"));
    if (records.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : records.readAll().split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            if (record.value("kind").toInt() == 0x10)
                r.notes.push_back(record);
            else if (record.value("midi").toString().startsWith("80"))
                r.noteOffs.push_back(record);
        }
    }
    return r;
}

TEST(RexPlayerTool, SixteenSlicesOnKeySixtyEverySixteenth)
{
    QTemporaryDir dir;
    const QString events = QStringLiteral("at 0 part 0 data VARIATION1 @PHRASE\nat 0 part 0 note 60 100\n");
    for (const auto& [rate, block] :
        { std::pair<int, int> { 48000, 256 }, { 48000, 64 }, { 48000, 1000 }, { 44100, 256 } }) {
        const RexToolRun r = runRexPlayer(dir, rate, block, events);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        ASSERT_EQ(r.notes.size(), 16u) << rate << " " << block;
        const double step = rate / 8.0; // a sixteenth at 120 BPM
        for (int i = 0; i < 16; ++i) {
            const QJsonObject& n = r.notes[static_cast<std::size_t>(i)];
            EXPECT_EQ(static_cast<long>(n.value("frame").toDouble()), static_cast<long>(std::floor(step * i + 1e-6)))
                << rate << " " << block << " " << i;
            EXPECT_EQ(n.value("note").toInt(), 24 + i);
            EXPECT_EQ(n.value("velocity").toInt(), 100);
            EXPECT_EQ(n.value("pitch").toDouble(), 0.0);
            EXPECT_EQ(n.value("level").toDouble(), 1.0);
        }
        EXPECT_EQ(r.noteOffs.size(), 15u);
    }
}

TEST(RexPlayerTool, AClickLoopImportedByItsPathPlaysItsSlices)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("clicks.wav");
    ASSERT_TRUE(seqsupport::writeClickLoop(wav));
    const RexToolRun r = runRexPlayer(
        dir, 48000, 256, QStringLiteral("at 0 part 0 data IMPORT_REXFILE text:%1\nat 0 part 0 note 60 100\n").arg(wav));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_GE(r.notes.size(), 2u);
    for (std::size_t i = 0; i < r.notes.size(); ++i)
        EXPECT_EQ(r.notes[i].value("note").toInt(), 24 + static_cast<int>(i));
}

// --realtime: the render paced on a thread of its own while the calling
// thread loads, edits, reverts, pastes and randomises and turns Latch and the
// loop length: nothing is allocated, waited on or logged on the audio thread.
TEST(RexPlayerTool, RealtimeEditsWhileItPlays)
{
    QTemporaryDir dir;
    QString lines = QStringLiteral("at 0 part 0 data VARIATION1 @PHRASE\nat 0 part 0 param Latch 1\n");
    for (int k = 1; k < 40; ++k) {
        const double t = 0.05 * k;
        switch (k % 6) {
        case 0:
            lines += QStringLiteral("at %1 part 0 data VARIATION%2 @PHRASE\n").arg(t).arg(k % 4 + 1);
            break;
        case 1:
            lines += QStringLiteral("at %1 part 0 data 22 00\n").arg(t);
            break;
        case 2:
            lines += QStringLiteral("at %1 part 0 data 26 %2\n").arg(t).arg("01000000010000000000000000000000");
            break;
        case 3:
            lines += QStringLiteral("at %1 part 0 data %2 00\n").arg(t).arg(k % 2 ? 23 : 25);
            break;
        case 4:
            lines += QStringLiteral("at %1 part 0 param Length %2\n").arg(t).arg((k % 5) / 4.0);
            break;
        default:
            lines += QStringLiteral("at %1 part 0 note %2 90\n").arg(t).arg(60 + k % 5);
            break;
        }
    }
    const RexToolRun r = runRexPlayer(dir, 48000, 256, lines, { "--realtime" });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject realtime = r.json.value("realtime").toObject();
    EXPECT_EQ(realtime.value("allocations").toDouble(), 0.0);
    EXPECT_EQ(realtime.value("lockWaits").toDouble(), 0.0);
    EXPECT_EQ(realtime.value("logCalls").toDouble(), 0.0);
    EXPECT_FALSE(r.notes.empty());
    for (const QJsonObject& n : r.notes) {
        EXPECT_GE(n.value("note").toInt(), 24);
        EXPECT_LE(n.value("note").toInt(), 39);
    }
}

} // namespace
