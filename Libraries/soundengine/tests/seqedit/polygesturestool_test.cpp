// enginetool part PolyStepSequencer driven by the editor's command record
// (data 119 as "i32:code,a,b"): a press, a vertical move and a release leave
// step 0 of lane 0 at velocity 120; undo empties it and redo brings it back;
// two gestures 3 s apart on --clock are two undo steps, 1 s apart one.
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

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace polygesturestooltest
{

struct ToolRun {
    int exitCode = -1;
    QByteArray err;
    QJsonObject json;
};

ToolRun runPart(const QString& events, double seconds, const QStringList& extra = {})
{
    QTemporaryDir dir;
    QFile file(dir.filePath("events.txt"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(events.toUtf8());
    file.close();
    QProcess process;
    const QStringList args { "part", "PolyStepSequencer", "--rate", "48000", "--block", "256", "--tempo", "120",
        "--seconds", QString::number(seconds), "--events", dir.filePath("events.txt"), "--json" };
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), args + extra);
    EXPECT_TRUE(process.waitForFinished(60000));
    ToolRun r;
    r.exitCode = process.exitCode();
    r.err = process.readAllStandardError();
    r.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    return r;
}

// Step `step` (0..7) of lane 0 in the packed pattern a "get 83" answered: its
// velocity, or -1 when it is the default step (no note).
int laneZeroVelocity(const QJsonObject& get, int step)
{
    const QByteArray bytes = QByteArray::fromHex(get.value("hex").toString().toLatin1());
    constexpr int kMaskAt = 50 + 24; // the pattern's header, lane 0's header
    if (bytes.size() <= kMaskAt)
        return -2;
    const auto mask = static_cast<unsigned char>(bytes.at(kMaskAt));
    if ((mask & (1u << step)) == 0)
        return -1;
    int at = kMaskAt + 1;
    for (int j = 0; j < step; ++j)
        at += (mask & (1u << j)) != 0 ? 32 : 0;
    if (bytes.size() < at + 8)
        return -2;
    std::int32_t flags = 0;
    std::int32_t velocity = 0;
    std::memcpy(&flags, bytes.constData() + at, 4);
    std::memcpy(&velocity, bytes.constData() + at + 4, 4);
    return (flags & 1) != 0 ? velocity : -1;
}

TEST(PolyGesturesTool, APressAndAVerticalMoveGiveVelocity120ThatUndoAndRedoTake)
{
    const ToolRun r = runPart(QStringLiteral("at 0.1 data 119 i32:3,10,14\n"
                                             "at 0.1 data 119 i32:2,0,4\n"
                                             "at 0.1 data 119 i32:0,0,0\n"
                                             "at 0.15 get 83\n"
                                             "at 0.2 undo\n"
                                             "at 0.25 get 83\n"
                                             "at 0.3 redo\n"
                                             "at 0.35 get 83\n"
                                             "at 0.35 get 146\n"),
        0.4);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray gets = r.json.value("gets").toArray();
    ASSERT_EQ(gets.size(), 4);
    EXPECT_EQ(laneZeroVelocity(gets.at(0).toObject(), 0), 120);
    EXPECT_EQ(laneZeroVelocity(gets.at(1).toObject(), 0), -1) << "undo empties the step";
    EXPECT_EQ(laneZeroVelocity(gets.at(2).toObject(), 0), 120) << "redo brings it back";
    const QJsonArray readout = gets.at(3).toObject().value("ints").toArray();
    ASSERT_EQ(readout.size(), 3);
    EXPECT_EQ(readout.at(0).toInt(), 0);
    EXPECT_EQ(readout.at(1).toInt(), 120);
    const QJsonArray undo = r.json.value("undo").toArray();
    ASSERT_EQ(undo.size(), 2);
    EXPECT_TRUE(undo.at(0).toObject().value("available").toBool());
    EXPECT_TRUE(undo.at(1).toObject().value("available").toBool());
}

// How many of three undo lines found a step, after two click gestures `gap` seconds apart.
int undoStepsAfterGesturesApart(double gap)
{
    const QString events = QStringLiteral("at 0.1 data 119 i32:3,10,14\nat 0.1 data 119 i32:0,0,0\n"
                                          "at %1 data 119 i32:3,60,14\nat %1 data 119 i32:0,0,0\n"
                                          "at %2 get 83\nat %2 undo\nat %2 undo\nat %2 undo\n")
                               .arg(0.1 + gap)
                               .arg(0.2 + gap);
    const ToolRun r = runPart(events, 0.3 + gap, { "--clock", "100" });
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray gets = r.json.value("gets").toArray();
    EXPECT_EQ(gets.size(), 1);
    if (!gets.isEmpty()) {
        EXPECT_EQ(laneZeroVelocity(gets.at(0).toObject(), 0), 100) << "a click switches the step on";
        EXPECT_EQ(laneZeroVelocity(gets.at(0).toObject(), 4), 100);
    }
    const QJsonArray lines = r.json.value("undo").toArray();
    EXPECT_EQ(lines.size(), 3);
    int taken = 0;
    for (const QJsonValue& line : lines)
        taken += line.toObject().value("available").toBool() ? 1 : 0;
    return taken;
}

TEST(PolyGesturesTool, TheClockDecidesWhetherTwoGesturesAreOneUndoStep)
{
    EXPECT_EQ(undoStepsAfterGesturesApart(3.0), 2);
    EXPECT_EQ(undoStepsAfterGesturesApart(1.0), 1);
}

TEST(PolyGesturesTool, AnI32ListOfTheWrongKindIsRefused)
{
    const ToolRun r = runPart(QStringLiteral("at 0.1 data 119 i32:3,x,14\n"), 0.2);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("bad i32 payload")) << r.err.toStdString();
}

} // namespace polygesturestooltest
