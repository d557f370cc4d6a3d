// The stream command of the engine tool: random reads while the loaders run.
#include "testsupport/besideprogram.h"
#include "trackdata/readers/fileformats.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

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
    tool.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "stream", path, "--random-reads", "200000", "--threads", "2", "--json" });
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
    bad.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), { "stream", path, "--random-reads" });
    ASSERT_TRUE(bad.waitForFinished(30000));
    EXPECT_EQ(bad.exitCode(), 2);
}

#endif

#ifdef ULVO_ENGINETOOL_PATH

namespace
{
// The longest run of silent frames (both channels exactly 0) after `from`;
// -1 when the file cannot be read.
long longestZeroRun(const QString& path, std::size_t from)
{
    const ulvoFileFormats formats;
    std::unique_ptr<ulvoAudioFormatReader> reader(formats.createAudioReaderFor(path));
    if (!reader || reader->numFrames() <= 0)
        return -1;
    const auto n = static_cast<std::size_t>(reader->numFrames());
    std::vector<float> left(n);
    std::vector<float> right(n);
    float* channels[2] = { left.data(), right.data() };
    if (reader->getFramesAsStereo(channels, 0, n) != n)
        return -1;
    long longest = 0;
    long run = 0;
    for (std::size_t i = from; i < n; ++i) {
        run = left[i] == 0.0f && right[i] == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}
} // namespace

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
        tool.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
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
        EXPECT_EQ(result.value("waitTimeouts").toDouble(), 0.0) << name.toStdString();
        EXPECT_EQ(result.value("shortReads").toDouble(), 0.0) << name.toStdString();
        EXPECT_TRUE(result.value("stretched").toBool()) << name.toStdString();
        // After the warm-up second, no gap longer than a fade's worth of frames.
        const long silent = longestZeroRun(out, 44100);
        EXPECT_GE(silent, 0) << name.toStdString();
        EXPECT_LT(silent, 200) << name.toStdString();
    }
    QProcess bad;
    bad.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "stretch", path, "--rate", "44100", "--seconds", "90", "--out", "x.wav" });
    ASSERT_TRUE(bad.waitForFinished(30000));
    EXPECT_EQ(bad.exitCode(), 2);

    // A rate the stretcher refuses still renders, unstretched, and fails.
    const QString out = folder.filePath("refused.wav");
    QProcess refused;
    refused.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "stretch", path, "--rate", "4000", "--seconds", "1", "--keylock", "--out", out, "--json" });
    ASSERT_TRUE(refused.waitForFinished(120000));
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_TRUE(refused.readAllStandardError().contains("cannot run at 4000 Hz"));
    const QJsonObject result = QJsonDocument::fromJson(refused.readAllStandardOutput()).object();
    EXPECT_FALSE(result.value("stretched").toBool(true));
    EXPECT_EQ(result.value("outputFrames").toDouble(), 4000.0);
    EXPECT_TRUE(QFileInfo::exists(out));
}

#endif
