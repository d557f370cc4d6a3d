// The loop preview through the one part renderer, its output pairs written
// beside the main WAV and measured by python: with Sync the preview starts at
// the next bar line and plays on the pair its Out names, and Duck takes the
// slot's own signal below -100 dBFS while it plays.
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

constexpr double kPreviewRate = 44100.0;
constexpr double kPreviewBlockSeconds = 512.0 / kPreviewRate;
// At 120 BPM from beat 1 the next bar (4 beats a bar) begins at beat 4.
constexpr double kBarLineSeconds = 1.5;

double previewFigure(const QStringList& arguments)
{
    return parttool::python(ULVO_SIDES_SCRIPT, arguments);
}

struct PreviewRun {
    QJsonObject json;
    QString main;
    QString pair3;
};

// A generated 2 s tone file previewed with Out 3, Play given at 0.2 s (and
// taken back at `stopAt` when positive), pair 3 written beside the main WAV.
PreviewRun renderPreview(const QTemporaryDir& dir, const QString& input, bool duck, double stopAt)
{
    const QString tone = dir.filePath("tone.wav");
    run("python3", { testsupport::besideProgram(ULVO_SIDES_SCRIPT), "tone", tone, "2.0", "220" });
    QString lines = "at 0.2 param Play 1\n";
    if (stopAt > 0.0)
        lines += QStringLiteral("at %1 param Play 0\n").arg(stopAt);
    const QString events = parttool::writeEvents(dir, lines);
    PreviewRun r { {}, dir.filePath("main.wav"), dir.filePath("pair3.wav") };
    const QByteArray text = run(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "part", "Preview", "--seconds", "3.0", "--tempo", "120", "--beat", "1", "--in", input, "--data",
            "Content=text:" + tone, "--param", "Out=text:3", "--param", duck ? "Duck=1" : "Duck=0", "--events", events,
            "--out", r.main, "--pair-out", "3=" + r.pair3, "--json" });
    r.json = QJsonDocument::fromJson(text).object();
    return r;
}

} // namespace

TEST(PreviewTool, WithSyncItStartsAtTheNextBarLineOnOutputPairThree)
{
    QTemporaryDir dir;
    const PreviewRun r = renderPreview(dir, "silence", false, 0.0);
    ASSERT_EQ(r.json.value("dataAccepted").toArray().first().toBool(), true);
    parttool::expectCleanRealtime(r.json);
    const double onset = previewFigure({ "onset", r.pair3, "1e-4" });
    EXPECT_GT(onset, kBarLineSeconds - kPreviewBlockSeconds) << "it waits for the bar line";
    EXPECT_LT(onset, kBarLineSeconds + kPreviewBlockSeconds) << "and starts on it, within a block";
    EXPECT_GT(previewFigure({ "peak", r.pair3, "1.6", "3.0" }), -40.0) << "the tone plays on pair 3";
    EXPECT_LT(previewFigure({ "peak", r.main, "0.0", "3.0" }), -200.0) << "nothing lands on the main pair";
    const QJsonArray pairPeak = r.json.value("pairPeak").toObject().value("3").toArray();
    ASSERT_EQ(pairPeak.size(), 2);
    EXPECT_GT(pairPeak[0].toDouble(), 0.01);
    EXPECT_GT(pairPeak[1].toDouble(), 0.01);
}

TEST(PreviewTool, DuckTakesTheSlotsOwnSignalBelowMinus100DbfsWhileItPlays)
{
    QTemporaryDir dir;
    const PreviewRun r = renderPreview(dir, "sine:440:-6", true, 2.4);
    ASSERT_EQ(r.json.value("dataAccepted").toArray().first().toBool(), true);
    parttool::expectCleanRealtime(r.json);
    EXPECT_GT(previewFigure({ "peak", r.main, "0.0", "1.4" }), -6.5) << "the slot's own signal before the preview";
    // The one-pole at 32 / sr per frame is below 1e-5 some 0.36 s after the start.
    EXPECT_LT(previewFigure({ "peak", r.main, "1.95", "2.4" }), -100.0) << "ducked while the preview plays";
    EXPECT_GT(previewFigure({ "peak", r.main, "2.7", "3.0" }), -6.5) << "back once it stops";
    EXPECT_GT(previewFigure({ "peak", r.pair3, "1.6", "2.4" }), -40.0) << "the preview itself is not ducked";
}

TEST(PreviewTool, BadPairOutputsAreRefused)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("pair.wav");
    const QStringList bad { "1=" + file, "33=" + file, "2.5=" + file, "x=" + file, "3", "3=", "=" + file };
    for (const QString& value : bad) {
        QProcess process;
        process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
            { "part", "Preview", "--seconds", "0.1", "--pair-out", value, "--json" });
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 2) << value.toStdString();
        EXPECT_FALSE(QFile::exists(file)) << value.toStdString();
    }
    QProcess twice;
    twice.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "part", "Preview", "--seconds", "0.1", "--pair-out", "3=" + file, "--pair-out", "3=" + file, "--json" });
    ASSERT_TRUE(twice.waitForFinished(60000));
    EXPECT_EQ(twice.exitCode(), 2) << "a pair given twice";
}
