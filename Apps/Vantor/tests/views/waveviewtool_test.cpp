// The developer tool waveview in processes of its own: the figures of the
// overview of a track analysed into a temporary library, of the riser and of a playing deck, and the
// views without OpenGL (Qt Quick's software renderer), where they draw
// nothing and fail nothing.

#include "testsupport/besideprogram.h"
#include "viewwindow.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace
{

struct ToolRun {
    int exitCode = -1;
    QJsonObject figures;
    QString errors;
};

ToolRun waveview(
    const QStringList& args, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(testsupport::besideProgram(WAVEVIEW_PATH), args);
    ToolRun run;
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitCode();
    run.figures = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

QString clickTrack(const QTemporaryDir& folder)
{
    const QString clicks = folder.filePath(QStringLiteral("clicks.wav"));
    const QString noise = folder.filePath(QStringLiteral("noise.wav"));
    const QString track = folder.filePath(QStringLiteral("track.wav"));
    const QString sox = QStringLiteral("/usr/bin/sox");
    const bool made = QProcess::execute(sox,
                          { "-n", "-r", "44100", "-c", "1", "-b", "16", clicks, "synth", "0.05", "sine", "1000", "pad",
                              "0", "0.45", "repeat", "39" })
            == 0
        && QProcess::execute(
               sox, { "-n", "-r", "44100", "-c", "1", "-b", "16", noise, "synth", "20", "pinknoise", "vol", "0.3" })
            == 0
        && QProcess::execute(sox, { "-m", clicks, noise, track }) == 0;
    return made ? track : QString();
}

QJsonArray rgba(int r, int g, int b, int a)
{
    return QJsonArray { r, g, b, a };
}

TEST(Waveview, OverviewOfAnAnalysedTrack)
{
    if (!ViewWindow::openGLAvailable())
        GTEST_SKIP() << "no OpenGL context here: run under scripts/with-xvfb";
    const QTemporaryDir folder;
    const QString track = clickTrack(folder);
    ASSERT_FALSE(track.isEmpty());
    const QString picture = folder.filePath(QStringLiteral("overview.png"));
    const ToolRun run = waveview(
        { "overview", "--track", track, "--entries", "1000", "--size", "1024x64", "--out", picture, "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_FALSE(run.figures["renderer"].toString().isEmpty());
    // The library's analysis stores a full overview; the view shows the first 1000.
    EXPECT_EQ(run.figures["entries"].toInt(), 1000);
    EXPECT_EQ(run.figures["entriesInLibrary"].toInt(), 1024);
    EXPECT_EQ(run.figures["rowsShown"].toInt(), 31);
    EXPECT_NEAR(run.figures["bpm"].toDouble(), 120.0, 0.5);
    // The tool's elapsed greys against the view's default remaining colours.
    EXPECT_NE(run.figures["elapsedPixel"].toArray(), run.figures["remainingPixel"].toArray());
    EXPECT_GT(run.figures["transparent"].toDouble(), 0.0);
    EXPECT_LT(run.figures["transparent"].toDouble(), 1.0);
    EXPECT_FALSE(QImage(picture).isNull());
}

// A sweep has no beat: it is analysed with its waveforms and no tempo, and
// its overview is drawn like any other.
TEST(Waveview, OverviewOfATrackWithoutABeat)
{
    if (!ViewWindow::openGLAvailable())
        GTEST_SKIP() << "no OpenGL context here: run under scripts/with-xvfb";
    const QTemporaryDir folder;
    const QString sweep = folder.filePath(QStringLiteral("sweep.wav"));
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("/usr/bin/sox"),
            { "-n", "-r", "44100", "-c", "2", "-b", "16", sweep, "synth", "20", "sine", "100-8000", "vol", "0.5" }),
        0);
    const ToolRun run = waveview({ "overview", "--track", sweep, "--size", "1024x64", "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.figures["bpm"].toDouble(), 0.0) << "no tempo";
    EXPECT_GT(run.figures["entriesInLibrary"].toInt(), 0);
    EXPECT_GT(run.figures["rowsShown"].toInt(), 0);
    EXPECT_GT(run.figures["transparent"].toDouble(), 0.0);
    EXPECT_LT(run.figures["transparent"].toDouble(), 1.0) << "the waveform is drawn";
}

// The deck view over the click track played in real time by the engine's
// deck 1, with the grid of --bpm and with the analysed one, at 8 s and at
// the widest zoom the window offers (30 s, where a third of a beat is under
// 10 px), drawn by the shaders and by the CPU tiles: the measured scroll
// matches the played samples, the view stands where the engine played to,
// the beat markers and bar numbers, and the engine's audio thread allocates,
// waits and logs nothing while the view polls its records.
TEST(Waveview, DeckShowsTheShiftAndTheBeatMarkers)
{
    if (!ViewWindow::openGLAvailable())
        GTEST_SKIP() << "no OpenGL context here: run under scripts/with-xvfb";
    const QTemporaryDir folder;
    const QString track = clickTrack(folder);
    ASSERT_FALSE(track.isEmpty());
    struct Case {
        QStringList args;
        double leastShift; // 10 px, or three quarters of a third of a beat when that is less
    };
    const Case cases[] = {
        { { "--seconds-visible", "8", "--bpm", "120" }, 10.0 },
        { { "--seconds-visible", "8" }, 10.0 },
        { { "--seconds-visible", "30", "--bpm", "120", "--shader", "on" }, 4.0 },
        { { "--seconds-visible", "30", "--bpm", "120", "--shader", "off" }, 4.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun run
            = waveview(QStringList { "deck", "--track", track, "--play-seconds", "1", "--json" } + c.args);
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_NEAR(run.figures["bpm"].toDouble(), 120.0, 0.5);
        EXPECT_NEAR(run.figures["shiftPx"].toDouble(), run.figures["expectedShiftPx"].toDouble(), 2.0);
        EXPECT_GE(run.figures["expectedShiftPx"].toDouble(), c.leastShift);
        EXPECT_EQ(run.figures["beatMarkers"].toInt(), run.figures["expectedBeatMarkers"].toInt());
        EXPECT_GE(run.figures["labels"].toArray().size(), 2);
        // Bar 1 unless a loaded machine played on past it before the view was measured.
        EXPECT_EQ(run.figures["labels"].toArray().first().toString(), run.figures["expectedFirstLabel"].toString());
        EXPECT_FALSE(run.figures["expectedFirstLabel"].toString().isEmpty());
        // The view interpolates up to the newest record at most.
        EXPECT_GT(run.figures["viewAnchor"].toDouble(), 0.0);
        EXPECT_LE(run.figures["viewAnchor"].toDouble(), run.figures["deckPosition"].toDouble() + 2.0);
        const QJsonObject realtime = run.figures["realtime"].toObject();
        EXPECT_TRUE(realtime["hooks"].toBool());
        for (const char* count : { "allocations", "frees", "lockWaits", "logCalls" })
            EXPECT_EQ(realtime[count].toDouble(), 0.0) << count;
    }
}

TEST(Waveview, RiserFiguresAndTheSweepPhase)
{
    if (!ViewWindow::openGLAvailable())
        GTEST_SKIP() << "no OpenGL context here: run under scripts/with-xvfb";
    struct Case {
        QStringList args;
        double phase;
        bool transparent;
    };
    const Case cases[] = {
        { { "--show", "0" }, 0.0, true },
        { { "--ticks", "101" }, 1.0, false },
        { { "--ticks", "150" }, 0.51, false },
        { { "--curve", "0.3", "--ticks", "10" }, 0.1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun run = waveview(QStringList { "riser", "--size", "400x100", "--json" } + c.args);
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_NEAR(run.figures["phase"].toDouble(), c.phase, 1e-4);
        if (c.transparent) {
            EXPECT_EQ(run.figures["transparent"].toDouble(), 1.0);
            EXPECT_EQ(run.figures["elapsedPixel"].toArray(), rgba(0, 0, 0, 0));
        } else {
            EXPECT_LT(run.figures["transparent"].toDouble(), 1.0);
        }
    }
}

TEST(Waveview, WithoutOpenGLTheViewsDrawNothingAndSaySo)
{
    const QTemporaryDir folder;
    const QString track = clickTrack(folder);
    ASSERT_FALSE(track.isEmpty());
    QProcessEnvironment software = QProcessEnvironment::systemEnvironment();
    software.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    software.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QStringList& args :
        { QStringList { "overview", "--track", track, "--json" }, QStringList { "riser", "--ticks", "5", "--json" } }) {
        SCOPED_TRACE(args.first().toStdString());
        const ToolRun run = waveview(args, software);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.contains("no OpenGL scene graph: nothing was drawn")) << run.errors.toStdString();
        EXPECT_EQ(run.figures["renderer"].toString(), QString());
        EXPECT_EQ(run.figures["rowsShown"].toInt(), 0);
    }
}

TEST(Waveview, WrongUsageAndTheDeckView)
{
    struct Case {
        QStringList args;
        int exitCode;
    };
    const Case cases[] = { { {}, 2 }, { { "tiles" }, 2 }, { { "riser", "--size", "0x10" }, 2 },
        { { "overview", "--style", "round" }, 2 }, { { "overview", "--entries", "1025" }, 2 },
        { { "overview", "--bpm", "120" }, 2 }, { { "overview" }, 1 }, { { "deck" }, 1 },
        { { "deck", "--track", "/nonexistent/track.wav", "--seconds-visible", "8" }, 1 },
        { { "overview", "--track", "/nonexistent/track.wav" }, 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(waveview(c.args).exitCode, c.exitCode);
    }
}

// A file the analyser cannot read ends the run with the analyser's word,
// before anything is drawn or played.
TEST(Waveview, AFileThatIsNoAudioIsRefusedByTheAnalysis)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("noise.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(5000, 'x')), 5000);
    file.close();
    for (const QStringList& args : { QStringList { "overview", "--track", path, "--json" },
             QStringList { "deck", "--track", path, "--seconds-visible", "8", "--json" } }) {
        SCOPED_TRACE(args.first().toStdString());
        const ToolRun run = waveview(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.contains("the analyser could not analyse the file")) << run.errors.toStdString();
    }
}

} // namespace
