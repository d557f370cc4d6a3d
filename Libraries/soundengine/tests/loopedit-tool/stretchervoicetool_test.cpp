// The stretcher's voice through the one part renderer, measured by python
// from the written WAV: Key Pan Alt puts note after note on the other side,
// and a Monophonic voice ends a one-shot tone file without a step.
#include "../parttooltest.h"
#include "looptool.h"
#include "testsupport/besideprogram.h"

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

using looptool::run;

QString writeEvents(const QTemporaryDir& dir, const QByteArray& lines)
{
    const QString path = dir.filePath("events.txt");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(lines);
    return path;
}

QList<QByteArray> measure(const QStringList& arguments)
{
    return run("python3", QStringList { testsupport::besideProgram(ULVO_SIDES_SCRIPT) } + arguments)
        .trimmed()
        .split('\n');
}

} // namespace

TEST(StretcherVoiceTool, KeyPanAltPutsEachNoteOnTheOtherSide)
{
    QTemporaryDir dir;
    const QString loop = dir.filePath("loop.wav");
    run("python3", { testsupport::besideProgram(ULVO_CLICKLOOP_SCRIPT), "write", loop, "4", "120" });
    const QString events = writeEvents(dir,
        "at 0 note 60 100\nat 0.4 off 60\nat 0.5 note 60 100\nat 0.9 off 60\n"
        "at 1.0 note 60 100\nat 1.4 off 60\nat 1.5 note 60 100\nat 1.9 off 60\n");
    const QString out = dir.filePath("out.wav");
    const QByteArray text = run(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "part", "Stretcher", "--seconds", "2.0", "--data", "37=text:" + loop, "--param",
            "KeyPan=" + QString::number(11.0 / 12.0, 'f', 6), "--events", events, "--out", out, "--json" });
    const QJsonObject json = QJsonDocument::fromJson(text).object();
    ASSERT_EQ(json.value("dataAccepted").toArray().first().toBool(), true);
    parttool::expectCleanRealtime(json);
    const QList<QByteArray> lines
        = measure({ "sides", out, "0.0", "0.4", "0.5", "0.9", "1.0", "1.4", "1.5", "1.9" }); // a click each
    ASSERT_EQ(lines.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QList<QByteArray> lr = lines[i].split(' ');
        ASSERT_EQ(lr.size(), 2);
        const double left = lr[0].toDouble(), right = lr[1].toDouble();
        ASSERT_GT(left + right, 1e-3) << "note " << i << " sounds";
        if (i % 2 == 0)
            EXPECT_LT(right, 0.01 * left) << "note " << i << " on the left";
        else
            EXPECT_LT(left, 0.01 * right) << "note " << i << " on the right";
    }
}

TEST(StretcherVoiceTool, AMonophonicVoiceEndsAOneShotWithoutAStep)
{
    QTemporaryDir dir;
    const QString loop = dir.filePath("loop.wav");
    run("python3", { testsupport::besideProgram(ULVO_SIDES_SCRIPT), "tone", loop, "1.0", "220" });
    // The note comes after the first idle passes, which build the file's pitch periods.
    const QString events = writeEvents(dir, "at 0.2 note 60 100\n");
    const QString out = dir.filePath("out.wav");
    const QByteArray text = run(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "part", "Stretcher", "--seconds", "1.8", "--param", "Mode=0.25", "--data", "37=text:" + loop, "--events",
            events, "--out", out, "--json" });
    const QJsonObject json = QJsonDocument::fromJson(text).object();
    ASSERT_EQ(json.value("dataAccepted").toArray().first().toBool(), true);
    parttool::expectCleanRealtime(json);
    // The 220 Hz tone file ends 1 s after the note.
    const QList<QByteArray> sound = measure({ "sides", out, "0.9", "1.1" });
    ASSERT_EQ(sound.size(), 1);
    EXPECT_GT(sound[0].split(' ')[0].toDouble(), 1e-3) << "it sounds before the end";
    const QList<QByteArray> step = measure({ "step", out, "0.5", "1.8" });
    ASSERT_EQ(step.size(), 1);
    EXPECT_LT(step[0].toDouble(), -42.0) << "no step where the file ends";
}
