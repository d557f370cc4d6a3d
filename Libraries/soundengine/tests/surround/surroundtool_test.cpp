// The surround parts through enginetool part --channels: six-channel WAVs in
// and out in surround order, the render flags' layout in "formats", and the
// panner's defaults and rotation checked by the script.
#include "../parttooltest.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace surroundtooltest
{

constexpr const char* kScript = "surroundcheck.py";

TEST(SurroundTool, ThePannerPassesSixChannelsAtItsDefaultsAndTurnsThemByRotate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("in.wav"), out = dir.filePath("out.wav"), turned = dir.filePath("turned.wav");
    (void)parttool::python(kScript, { "make", in, "44100", "1", "3" });
    const QJsonObject defaults = parttool::runPartJson(
        { "SurroundPan", "--channels", "6", "--seconds", "1", "--in", in, "--out", out, "--json" });
    EXPECT_EQ(defaults.value("channels").toInt(), 6);
    parttool::expectCleanRealtime(defaults);
    const QJsonArray formats = defaults.value("formats").toArray();
    ASSERT_FALSE(formats.isEmpty());
    for (const QJsonValue f : formats)
        EXPECT_EQ(f.toInt(), 7);
    EXPECT_LT(parttool::python(kScript, { "pass", in, out, "0" }), 1e-6);

    (void)parttool::runPartJson({ "SurroundPan", "--channels", "6", "--seconds", "1", "--in", in, "--param",
        "Rotate=0.6", "--out", turned, "--json" });
    // The tool sets the value after the reset: the first control intervals glide.
    EXPECT_LT(parttool::python(kScript, { "rotate", in, turned, "1024" }), 1e-5);
}

TEST(SurroundTool, TheDownmixFoldsToStereoAndSaysSoInTheFlags)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("in.wav"), out = dir.filePath("out.wav");
    (void)parttool::python(kScript, { "make", in, "48000", "1", "5" });
    const QJsonObject run = parttool::runPartJson({ "SurroundDownmix", "--rate", "48000", "--channels", "6",
        "--seconds", "1", "--in", in, "--out", out, "--json" });
    parttool::expectCleanRealtime(run);
    const QJsonArray formats = run.value("formats").toArray();
    ASSERT_FALSE(formats.isEmpty());
    for (const QJsonValue f : formats)
        EXPECT_EQ(f.toInt(), 0);
    EXPECT_LT(parttool::python(kScript, { "downmix", in, out, "0" }), 1e-5);
    // The rear kept apart: a four-channel layout (the rear bit alone).
    const QJsonObject four = parttool::runPartJson({ "SurroundDownmix", "--rate", "48000", "--channels", "6",
        "--seconds", "0.2", "--in", in, "--param", "DownmixLsRs=0", "--json" });
    for (const QJsonValue f : four.value("formats").toArray())
        EXPECT_EQ(f.toInt(), 1);
}

TEST(SurroundTool, TheStereoPannerAddsItsDefaultGainsToTheOtherChannels)
{
    // The same sine on all six channels: the front pair is replaced by the
    // pair's gains, the other four carry the sine plus what the pair adds.
    const QJsonObject run = parttool::runPartJson(
        { "StereoSurroundPan", "--channels", "6", "--seconds", "0.5", "--in", "sine:1000:-6", "--json" });
    parttool::expectCleanRealtime(run);
    const QJsonArray peak = run.value("peak").toArray();
    ASSERT_EQ(peak.size(), 6);
    const double in = std::pow(10.0, -6.0 / 20.0);
    const double front = 0.2612, near = 0.3411, far = 0.1410;
    const double expected[6] = { front, front, 1 + near + far, 1 + near + far, 1 + 2 * front, 1 };
    for (int c = 0; c < 6; ++c)
        EXPECT_NEAR(peak.at(c).toDouble() / in, expected[c], 2e-3) << c;
}

TEST(SurroundTool, TheTesterSoundsEachChannelInTurnAt48kHz)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("tones.wav");
    const QJsonObject run = parttool::runPartJson(
        { "SurroundTester", "--rate", "48000", "--channels", "8", "--seconds", "10", "--out", out, "--json" });
    parttool::expectCleanRealtime(run);
    for (const QJsonValue f : run.value("formats").toArray())
        EXPECT_EQ(f.toInt(), 15);
    EXPECT_EQ(parttool::python(kScript, { "tones", out, "10" }), 10.0);
}

TEST(SurroundTool, ChannelsShapeTheOutputAndBadCountsAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("out.wav");
    // A stereo part in a four-channel run: the output has four channels.
    const QJsonObject four = parttool::runPartJson(
        { "Delay", "--channels", "4", "--seconds", "0.2", "--in", "sine:440:-6", "--out", out, "--json" });
    EXPECT_EQ(four.value("channels").toInt(), 4);
    EXPECT_EQ(four.value("peak").toArray().size(), 4);
    // Without --channels a stereo part reports no layout bits.
    const QJsonObject stereo = parttool::runPartJson({ "Delay", "--seconds", "0.2", "--in", "sine:440:-6", "--json" });
    for (const QJsonValue f : stereo.value("formats").toArray())
        EXPECT_EQ(f.toInt(), 0);
    for (const char* bad : { "0", "9", "x" }) {
        QProcess process;
        process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
            { "part", "SurroundPan", "--channels", bad, "--seconds", "0.1", "--json" });
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_NE(process.exitCode(), 0) << bad;
    }
}

} // namespace surroundtooltest
