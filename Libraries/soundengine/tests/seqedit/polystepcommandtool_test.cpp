// enginetool part --realtime with the poly step sequencer playing on the
// render thread while the calling thread, as the editor, sends command
// records (gestures, copies and pastes, selections, pattern commands),
// undo and redo lines and randomise and browse commands: nothing allocated,
// locked or logged on the render thread, the pattern plays throughout and
// the edited pattern read back at the end is valid.
#include "../../fuzz/polystepeditscript.h"
#include "polyseqsupport.h"

#include "testsupport/besideprogram.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace polystepcommandtool
{
namespace
{

using polyseq::Seq;
using polystepedit::CommandRecord;

QString recordHex(const CommandRecord& record)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(&record), static_cast<int>(sizeof record)).toHex());
}

// The fixture pattern of the editor scripts, packed as data Patt1 takes it.
QByteArray packedFixture()
{
    polyseq::Rig rig;
    polystepedit::loadFixture(rig.seq());
    std::vector<unsigned char> out(static_cast<std::size_t>(Seq::kMaxPackedBytes));
    const long length = Seq::createPackedPattern(out.data(), rig.seq().pattern(0));
    return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<int>(length));
}

// One editor action of the session: its event lines at `t`.
QString actionLines(int k, double t)
{
    static const std::vector<std::vector<CommandRecord>> gestures {
        { { 3, 10, 14 }, { 2, 0, 4 }, { 0, 0, 0 } },
        { { 79, 0, 0 }, { 3, 10, 14 }, { 2, 0, 4 }, { 0, 0, 0 } },
        { { 3, 150, 40 }, { 1, 330, 0 }, { 2, 0, 120 }, { 0, 0, 0 } },
        { { 4, 0, 0 }, { 7, 0, 0 }, { 5, 0, 0 }, { 8, 0, 0 }, { 6, 0, 0 }, { 9, 0, 0 } },
        { { 3, 200, 60 }, { 1, 260, 0 }, { 2, 0, 90 }, { 1, 1000000, 0 }, { 0, 0, 0 } },
        { { 43, 0, 0 }, { 45, 0, 0 }, { 59, 0, 0 }, { 61, 0, 0 }, { 84, 0, 0 }, { 46, 0, 0 } },
        { { 82, 3, 2 }, { 82, 3, 1 }, { 47, 0, 0 }, { 60, 0, 0 }, { 76, 0, 0 } },
        { { 77, 0, 0 }, { 3, 10, 14 }, { 2, 0, 30 }, { 0, 0, 0 }, { 3, 405, 50 }, { 2, 0, 94 }, { 0, 0, 0 } },
    };
    QString lines;
    const QString at = QStringLiteral("at %1 ").arg(t);
    switch (k % 11) {
    case 8:
        return at + QStringLiteral("undo\n") + at + QStringLiteral("undo\n") + at + QStringLiteral("redo\n");
    case 9:
        return at + QStringLiteral("part 0 data 126 00\n") + at + QStringLiteral("part 0 data 126 00\n");
    case 10:
        return at + QStringLiteral("part 0 data 127 00\n") + at + QStringLiteral("part 0 data 128 00\n") + at
            + QStringLiteral("part 0 data 127 00\n");
    default:
        for (const CommandRecord& r : gestures[static_cast<std::size_t>(k % 11)])
            lines += at + QStringLiteral("part 0 data 119 %1\n").arg(recordHex(r));
        return lines;
    }
}

TEST(PolyStepCommandTool, RealtimeCommandRecordsUndoAndVariationsWhileItPlays)
{
    QTemporaryDir dir;
    QFile pattern(dir.filePath("pattern.bin"));
    ASSERT_TRUE(pattern.open(QIODevice::WriteOnly));
    pattern.write(packedFixture());
    pattern.close();
    QString lines = QStringLiteral("at 0 part 0 data Patt1 @%1\nat 0 part 0 param RandomMode 1\n"
                                   "at 0 part 0 note 36 100\n")
                        .arg(dir.filePath("pattern.bin"));
    for (int k = 0; k < 44; ++k)
        lines += actionLines(k, 0.05 + 0.03 * k);
    QFile events(dir.filePath("events.txt"));
    ASSERT_TRUE(events.open(QIODevice::WriteOnly));
    events.write(lines.toUtf8());
    events.close();
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "part", "PolyStepSequencer", "--rate", "48000", "--block", "256", "--seconds", "1.5", "--events",
            dir.filePath("events.txt"), "--records", dir.filePath("records.jsonl"), "--get",
            QStringLiteral("83=%1").arg(dir.filePath("end.bin")), "--clock", "100", "--seed", "9", "--realtime",
            "--json" });
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QJsonObject json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    const QJsonObject realtime = json.value("realtime").toObject();
    EXPECT_EQ(realtime.value("allocations").toDouble(), 0.0);
    EXPECT_EQ(realtime.value("lockWaits").toDouble(), 0.0);
    EXPECT_EQ(realtime.value("logCalls").toDouble(), 0.0);
    const QJsonArray accepted = json.value("dataAccepted").toArray();
    EXPECT_EQ(accepted.size(), lines.count(QStringLiteral(" data "))); // every data line delivered
    for (const QJsonValue& a : accepted)
        EXPECT_TRUE(a.toBool());
    EXPECT_EQ(json.value("undo").toArray().size(), 4 * 3); // every undo and redo line answered

    // It played throughout: triggers of the pattern's lanes in the first and the last half second.
    QFile records(dir.filePath("records.jsonl"));
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    int early = 0;
    int late = 0;
    for (const QByteArray& line : records.readAll().split('\n')) {
        const QJsonObject r = QJsonDocument::fromJson(line).object();
        if (r.value("kind").toInt() != 0x60)
            continue;
        EXPECT_GE(r.value("note").toInt(), Seq::kLaneNoteBase);
        EXPECT_LT(r.value("note").toInt(), Seq::kLaneNoteBase + Seq::kLanes);
        EXPECT_LE(r.value("velocity").toInt(), 127);
        const double frame = r.value("frame").toDouble();
        early += frame < 24000.0 ? 1 : 0;
        late += frame >= 48000.0 ? 1 : 0;
    }
    EXPECT_GT(early, 0);
    EXPECT_GT(late, 0);

    // The edit pattern as the editor left it.
    QFile end(dir.filePath("end.bin"));
    ASSERT_TRUE(end.open(QIODevice::ReadOnly));
    const QByteArray packed = end.readAll();
    const auto edited = std::make_unique<Seq::DrumPatt>();
    ASSERT_TRUE(Seq::unPackPatternData(
        reinterpret_cast<const unsigned char*>(packed.constData()), static_cast<long>(packed.size()), *edited));
    const char* fault = polystepedit::patternFault(*edited);
    EXPECT_EQ(fault, nullptr) << fault;
}

} // namespace
} // namespace polystepcommandtool
