// The chord display and the oscilloscope through enginetool part: the lines
// the idle passes write to the log, and the audio passed unchanged.
#include "../effectparts1/fx1rig.h"
#include "../effectparts1/fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

// A named namespace: the program is built in batches.
namespace chorddisplaytooltest
{

TEST(ChordDisplayTool, IdleLogsOneLinePerFrameNamingTheTriad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("triad.wav");
    fx1::Stereo triad(3 * 44100);
    for (std::size_t i = 0; i < triad.left.size(); ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const double v = std::sin(6.283185307179586 * 261.63 * t) + std::sin(6.283185307179586 * 329.63 * t)
            + std::sin(6.283185307179586 * 392.0 * t);
        triad.left[i] = triad.right[i] = 0.2f * static_cast<float>(v);
    }
    ASSERT_TRUE(fx1::writeFloatWav(in, 44100, triad));
    const QJsonObject run = fx1::runPart({ "ChordDisplay", "--seconds", "3", "--in", in, "--realtime" });
    EXPECT_EQ(run.value("realtime").toObject().value("allocations").toDouble(), 0.0);
    EXPECT_EQ(run.value("realtime").toObject().value("lockWaits").toDouble(), 0.0);
    int lines = 0;
    for (const QJsonValue& v : run.value("logs").toArray()) {
        const QString line = v.toString();
        if (line.size() >= 14 && line.at(line.size() - 14).isDigit()) {
            ++lines;
            EXPECT_TRUE(line.endsWith(" C")) << qPrintable(line);
        }
    }
    EXPECT_GE(lines, 18);
    EXPECT_NEAR(run.value("peak").toArray().at(0).toDouble(), 0.6, 0.05); // passed unchanged

    const QJsonObject silent = fx1::runPart({ "ChordDisplay", "--seconds", "2", "--in", "silence" });
    EXPECT_TRUE(silent.value("logs").toArray().isEmpty());
}

TEST(OscilloscopeTool, PassesTheAudioUnchanged)
{
    const QJsonObject run
        = fx1::runPart({ "Oscilloscope", "--rate", "48000", "--seconds", "1", "--in", "sine:1000:-6" });
    EXPECT_NEAR(run.value("peak").toArray().at(0).toDouble(), 0.5012, 1e-3);
    EXPECT_EQ(run.value("nonFinite").toDouble(), 0.0);
}

} // namespace chorddisplaytooltest
