// The safety limiter through enginetool part into WAV files, measured by the script.
#include "../effectparts1/fx1rig.h"
#include "../effectparts1/fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A named namespace: the program is built in batches.
namespace safetylimitertooltest
{

TEST(SafetyLimiterTool, SpikesAtBlockEndsStayWithinOneAndHalfPassesExactly)
{
    QTemporaryDir dir;
    const QString spikes = dir.filePath(QStringLiteral("spikes.wav"));
    fx1::Stereo in(44100, 0.0f);
    for (std::size_t k = 511; k < in.left.size(); k += 512)
        in.left[k] = in.right[k] = 2.0f;
    ASSERT_TRUE(fx1::writeFloatWav(spikes, 44100, in));
    const QString limited = dir.filePath(QStringLiteral("limited.wav"));
    const QJsonObject run = fx1::runPart({ "SafetyLimiter", "--rate", "44100", "--block", "512", "--seconds", "1",
        "--in", spikes, "--out", limited, "--realtime" });
    for (const char* key : { "allocations", "lockWaits", "logCalls" })
        EXPECT_EQ(run.value("realtime").toObject().value(key).toInt(), 0) << key;
    const QJsonObject peak = fx1::measure({ "peak", limited });
    EXPECT_EQ(peak.value("nonFinite").toInt(), 0);
    EXPECT_LE(peak.value("peak").toArray().at(0).toDouble(), 1.0);
    EXPECT_LE(peak.value("peak").toArray().at(1).toDouble(), 1.0);
    EXPECT_GT(peak.value("peak").toArray().at(1).toDouble(), 0.99);

    const QString half = dir.filePath(QStringLiteral("half.wav"));
    ASSERT_TRUE(fx1::writeFloatWav(half, 44100, fx1::Stereo(44100, 0.5f)));
    const QString passed = dir.filePath(QStringLiteral("passed.wav"));
    (void)fx1::runPart(
        { "SafetyLimiter", "--rate", "44100", "--block", "333", "--seconds", "1", "--in", half, "--out", passed });
    const QJsonObject same = fx1::measure({ "diff", passed, half });
    EXPECT_TRUE(same.value("identical").toBool()) << same.value("maxDiff").toDouble();
}

} // namespace safetylimitertooltest
