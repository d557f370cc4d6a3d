// The loop players through the one part renderer, enginetool part: a
// generated four-click loop at 120 BPM is cut into four slices with the
// loop's tempo and notes 48 to 51 start within 1 ms of their clicks; the
// stretcher plays the loop in a 90 BPM stream 4/3 as long. Measured by
// python from the written WAV.
#include "../parttooltest.h"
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

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return process.readAllStandardOutput();
}

QByteArray clickLoop(const QStringList& arguments)
{
    return run("python3", QStringList { testsupport::besideProgram(ULVO_CLICKLOOP_SCRIPT) } + arguments);
}

} // namespace

TEST(SlicePlayerTool, SlicesAGeneratedLoopAndPlaysEachSliceOnItsClick)
{
    QTemporaryDir dir;
    const QString loop = dir.filePath("loop.wav");
    clickLoop({ "write", loop, "4", "120" });
    const QString events = dir.filePath("events.txt");
    {
        QFile file(events);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("at 0.1 note 48 100\nat 0.6 note 49 100\nat 1.1 note 50 100\nat 1.6 note 51 100\n");
    }
    const QString out = dir.filePath("out.wav");
    const QByteArray text = run(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "part", "SlicePlayer", "--seconds", "2.2", "--data", "30=text:" + loop, "--get", "keyr", "--get", "37",
            "--events", events, "--out", out, "--json" });
    const QJsonObject json = QJsonDocument::fromJson(text).object();
    ASSERT_EQ(json.value("dataAccepted").toArray().first().toBool(), true);
    parttool::expectCleanRealtime(json);
    const QJsonArray gets = json.value("gets").toArray();
    ASSERT_EQ(gets.size(), 2);
    EXPECT_EQ(gets[0].toObject().value("ints").toArray().first().toInt(), 4) << "four slices";
    // The loop length value: four times the loop's beats at its analysed tempo.
    EXPECT_NEAR(gets[1].toObject().value("floats").toArray().first().toDouble(), 16.0, 0.05);

    const QList<QByteArray> lines = clickLoop({ "onsets", out, "0.1", "0.6", "1.1", "1.6" }).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4);
    const double noteTimes[] = { 0.1, 0.6, 1.1, 1.6 };
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(lines[i].toDouble(), noteTimes[i], 0.001) << "note " << 48 + i;
}

TEST(StretcherTool, TempoSyncFrom120To90BpmPlaysFourThirdsAsLong)
{
    QTemporaryDir dir;
    const QString loop = dir.filePath("loop.wav");
    clickLoop({ "write", loop, "4", "120" });
    const QString events = dir.filePath("events.txt");
    {
        QFile file(events);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("at 0 note 60 100\n");
    }
    const QString out = dir.filePath("out.wav");
    const QByteArray text = run(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "part", "Stretcher", "--tempo", "90", "--seconds", "3.5", "--data", "37=text:" + loop,
            // A level curve of one point at 1.0 (unity level): {1, 1.0f}.
            "--data", "39=010000000000803f", "--events", events, "--out", out, "--json" });
    const QJsonObject json = QJsonDocument::fromJson(text).object();
    ASSERT_EQ(json.value("dataAccepted").toArray(), QJsonArray({ true, true }));
    parttool::expectCleanRealtime(json);
    // The second and fourth clicks lie 1 s apart in the loop. Grains may place
    // a click up to a grain early, but by the same amount for each click, so
    // their distance shows the stretch.
    const QList<QByteArray> lines = clickLoop({ "onsets", out, "0.5", "1.9" }).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const double span = lines[1].toDouble() - lines[0].toDouble();
    EXPECT_NEAR(span, 4.0 / 3.0, 4.0 / 3.0 * 0.01) << "4/3 as long";
}
