// The surround equaliser through enginetool part --channels 6: its defaults
// hand back all six channels of the input unchanged, in the surround layout,
// without a real-time fault; a boosted band changes the signal.
#include "../parttooltest.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace surroundparametriceqtooltest
{

TEST(SurroundParametricEQTool, DefaultsPassSixChannelsAndABoostChangesThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("in.wav"), out = dir.filePath("out.wav"), boosted = dir.filePath("boosted.wav");
    (void)parttool::python("surroundcheck.py", { "make", in, "44100", "1", "11" });
    const QJsonObject defaults = parttool::runPartJson(
        { "SurroundParametricEQ", "--channels", "6", "--seconds", "1", "--in", in, "--out", out, "--json" });
    EXPECT_EQ(defaults.value("channels").toInt(), 6);
    parttool::expectCleanRealtime(defaults);
    const QJsonArray formats = defaults.value("formats").toArray();
    ASSERT_FALSE(formats.isEmpty());
    for (const QJsonValue f : formats)
        EXPECT_EQ(f.toInt(), 7);
    EXPECT_EQ(parttool::python("surroundcheck.py", { "pass", in, out, "0" }), 0.0);

    const QJsonObject boost = parttool::runPartJson({ "SurroundParametricEQ", "--channels", "6", "--seconds", "1",
        "--in", in, "--param", "HighMidGain=1", "--out", boosted, "--json" });
    parttool::expectCleanRealtime(boost);
    EXPECT_GT(parttool::python("surroundcheck.py", { "pass", in, boosted, "2048" }), 0.1);
}

} // namespace surroundparametriceqtooltest
