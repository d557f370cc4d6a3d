// The channel router and the surround tester through enginetool part
// --channels 6: the router's defaults and a front swap checked sample by
// sample, the tester's cycle checked by the script's tone search.
#include "../parttooltest.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace channelroutertooltest
{

constexpr const char* kScript = "surroundcheck.py";

TEST(ChannelRouterTool, TheDefaultsPassAndTheFrontPairSwaps)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("in.wav"), out = dir.filePath("out.wav"), swapped = dir.filePath("swapped.wav");
    (void)parttool::python(kScript, { "make", in, "48000", "0.5", "7" });
    const QJsonObject defaults = parttool::runPartJson({ "ChannelRouter", "--rate", "48000", "--channels", "6",
        "--seconds", "0.5", "--in", in, "--out", out, "--json" });
    parttool::expectCleanRealtime(defaults);
    const QJsonArray formats = defaults.value("formats").toArray();
    ASSERT_FALSE(formats.isEmpty());
    for (const QJsonValue f : formats)
        EXPECT_EQ(f.toInt(), 7);
    EXPECT_EQ(parttool::python(kScript, { "pass", in, out, "0" }), 0.0);
    (void)parttool::runPartJson({ "ChannelRouter", "--rate", "48000", "--channels", "6", "--seconds", "0.5", "--in", in,
        "--param", "OutL=0.333333", "--param", "OutR=0.166667", "--out", swapped, "--json" });
    EXPECT_EQ(parttool::python(kScript, { "swap", in, swapped, "0" }), 0.0);
}

TEST(ChannelRouterTool, TheTesterStepsItsToneThroughTheChannels)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("tones.wav");
    const QJsonObject run = parttool::runPartJson(
        { "SurroundTester", "--rate", "48000", "--channels", "6", "--seconds", "9", "--out", out, "--json" });
    parttool::expectCleanRealtime(run);
    for (const QJsonValue f : run.value("formats").toArray())
        EXPECT_EQ(f.toInt(), 15);
    EXPECT_EQ(parttool::python(kScript, { "tester", out }), 0.0);
}

} // namespace channelroutertooltest
