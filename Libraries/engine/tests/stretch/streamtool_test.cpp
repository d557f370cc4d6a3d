// The stream command of the engine tool: random reads while the loaders run.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef ULVO_ENGINETOOL_PATH

TEST(EngineToolStream, RandomReadsMatchTheDecodeAndStayRealtime)
{
    if (QStandardPaths::findExecutable("sox").isEmpty())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = folder.filePath("track.flac");
    ASSERT_EQ(QProcess::execute("sox",
                  { "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "20", "sine", "100-3000", "sine",
                      "300-4000", "vol", "0.5" }),
        0);
    QProcess tool;
    tool.start(ULVO_ENGINETOOL_PATH, { "stream", path, "--random-reads", "200000", "--threads", "2", "--json" });
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QJsonObject result = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    EXPECT_EQ(result.value("reads").toDouble(), 400000.0);
    EXPECT_EQ(result.value("mismatches").toDouble(), 0.0);
    EXPECT_TRUE(result.contains("notReady"));
    EXPECT_GT(result.value("worstReadUs").toDouble(), 0.0);
    const QJsonObject realtime = result.value("realtime").toObject();
    EXPECT_EQ(realtime.value("allocations").toDouble(), 0.0);
    EXPECT_EQ(realtime.value("lockWaits").toDouble(), 0.0);
    EXPECT_EQ(realtime.value("logCalls").toDouble(), 0.0);

    QProcess bad;
    bad.start(ULVO_ENGINETOOL_PATH, { "stream", path, "--random-reads" });
    ASSERT_TRUE(bad.waitForFinished(30000));
    EXPECT_EQ(bad.exitCode(), 2);
}

#endif

#ifdef ULVO_ENGINETOOL_PATH

TEST(EngineToolStretch, PlaysThroughTheFaderAndCountsItsWork)
{
    if (QStandardPaths::findExecutable("sox").isEmpty())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = folder.filePath("sine.wav");
    ASSERT_EQ(QProcess::execute("sox",
                  { "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "8", "sine", "440", "vol", "0.5" }),
        0);
    struct Case {
        QStringList options;
        double fades;
        double restartsAtLeast;
    };
    const Case cases[] = {
        { { "--speed", "1.08", "--keylock" }, 1, 0 },
        { { "--speed", "1.08" }, 0, 0 },
        { { "--keylock", "--backward", "--speed", "0.92" }, 1, 1 },
        { { "--keylock", "--jump-every", "1:20000" }, 3, 2 },
    };
    for (const Case& c : cases) {
        const QString out = folder.filePath("out.wav");
        QProcess tool;
        tool.start(ULVO_ENGINETOOL_PATH,
            QStringList { "stretch", path, "--rate", "44100", "--seconds", "3", "--out", out, "--json" } + c.options);
        ASSERT_TRUE(tool.waitForFinished(120000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        const QJsonObject result = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
        const QString name = c.options.join(' ');
        EXPECT_EQ(result.value("outputFrames").toDouble(), 132300.0) << name.toStdString();
        EXPECT_EQ(result.value("fades").toDouble(), c.fades) << name.toStdString();
        EXPECT_GE(result.value("restarts").toDouble(), c.restartsAtLeast) << name.toStdString();
        EXPECT_GT(result.value("peak").toDouble(), 0.4) << name.toStdString();
        const QJsonObject realtime = result.value("realtime").toObject();
        EXPECT_EQ(realtime.value("allocations").toDouble(), 0.0) << name.toStdString();
        EXPECT_EQ(realtime.value("lockWaits").toDouble(), 0.0) << name.toStdString();
        EXPECT_TRUE(QFile::exists(out));
    }
    QProcess bad;
    bad.start(ULVO_ENGINETOOL_PATH, { "stretch", path, "--rate", "44100", "--seconds", "90", "--out", "x.wav" });
    ASSERT_TRUE(bad.waitForFinished(30000));
    EXPECT_EQ(bad.exitCode(), 2);
}

#endif
