// enginetool part's undo lines: "undo" and "redo" through a sequencer's undo
// model, and --clock, the wall clock the undo histories read, advancing with
// the rendered time: two edits 3 s apart are two undo steps, 1 s apart one.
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

namespace seqedittooltest
{

struct ToolRun {
    int exitCode = -1;
    QByteArray err;
    QJsonObject json;
};

ToolRun runPart(const QString& type, const QString& events, double seconds, const QStringList& extra = {})
{
    QTemporaryDir dir;
    QFile file(dir.filePath("events.txt"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(events.toUtf8());
    file.close();
    QProcess process;
    const QStringList args { "part", type, "--rate", "48000", "--block", "256", "--tempo", "120", "--seconds",
        QString::number(seconds), "--events", dir.filePath("events.txt"), "--json" };
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), args + extra);
    EXPECT_TRUE(process.waitForFinished(60000));
    ToolRun r;
    r.exitCode = process.exitCode();
    r.err = process.readAllStandardError();
    r.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    return r;
}

// A slice edit record adding an event at `position` playing slice `slice`.
QString newEventRecord(float position, float slice)
{
    QByteArray bytes(20, '\0');
    const std::int32_t command = 4;
    std::memcpy(bytes.data(), &command, 4);
    std::memcpy(bytes.data() + 8, &position, 4);
    std::memcpy(bytes.data() + 12, &slice, 4);
    return QString::fromLatin1(bytes.toHex());
}

// How many of three undo lines found a step to take, after two edits `gap` seconds apart.
int undoStepsAfterEditsApart(double gap)
{
    const QString events = QStringLiteral("at 0.1 data 79 %1\nat %2 data 79 %3\n"
                                          "at %4 undo\nat %4 undo\nat %4 undo\nat %4 redo\n")
                               .arg(newEventRecord(1.0f, 0.0f))
                               .arg(0.1 + gap)
                               .arg(newEventRecord(2.0f, 1.0f))
                               .arg(0.2 + gap);
    const ToolRun r = runPart(QStringLiteral("SliceSequencer"), events, 0.3 + gap, { "--clock", "100" });
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray lines = r.json.value("undo").toArray();
    EXPECT_EQ(lines.size(), 4);
    int taken = 0;
    for (int i = 0; i < 3; ++i)
        taken += lines.at(i).toObject().value("available").toBool() ? 1 : 0;
    EXPECT_EQ(lines.at(3).toObject().value("verb").toString(), "redo");
    EXPECT_TRUE(lines.at(3).toObject().value("available").toBool()) << "the undo can be redone";
    return taken;
}

TEST(SeqEditTool, TheClockDecidesWhetherTwoEditsAreOneUndoStep)
{
    EXPECT_EQ(undoStepsAfterEditsApart(3.0), 2);
    EXPECT_EQ(undoStepsAfterEditsApart(1.0), 1);
}

TEST(SeqEditTool, UndoLinesOnThePolyStepSequencerAndBadLines)
{
    ToolRun r = runPart(QStringLiteral("PolyStepSequencer"), QStringLiteral("at 0.1 undo\nat 0.1 redo\n"), 0.2);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray lines = r.json.value("undo").toArray();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_FALSE(lines.at(0).toObject().value("available").toBool()) << "nothing edited yet";
    EXPECT_FALSE(lines.at(1).toObject().value("redoAvailable").toBool());
    // A part without an undo model, and a line with words after the verb.
    r = runPart(QStringLiteral("MonoStepSequencer"), QStringLiteral("at 0.1 undo\n"), 0.2);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("no undo model")) << r.err.toStdString();
    r = runPart(QStringLiteral("PolyStepSequencer"), QStringLiteral("at 0.1 undo 3\n"), 0.2);
    EXPECT_NE(r.exitCode, 0);
}

} // namespace seqedittooltest
