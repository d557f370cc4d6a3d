// The vintage tremolo through enginetool part: Depth 0 gives the input back,
// "Pan" moves the channels in anti-phase, at both rates.
#include "fx1rig.h"
#include "fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

namespace
{

TEST(VintageTremoloTool, DepthZeroIsTheInputAndPanIsAntiPhase)
{
    QTemporaryDir dir;
    for (const int rate : { 44100, 48000 }) {
        fx1::Stereo tone(static_cast<std::size_t>(rate) * 2);
        for (std::size_t i = 0; i < tone.left.size(); ++i)
            tone.left[i] = tone.right[i] = 0.5f + 0.25f * std::sin(0.001f * static_cast<float>(i));
        const QString in = dir.filePath(QStringLiteral("tone%1.wav").arg(rate));
        ASSERT_TRUE(fx1::writeFloatWav(in, rate, tone));
        const QString flat = dir.filePath(QStringLiteral("flat%1.wav").arg(rate));
        QJsonObject result = fx1::runPart({ "VintageTremolo", "--rate", QString::number(rate), "--in", in, "--seconds",
            "2", "--param", "Depth=0", "--out", flat, "--get", "Shape" });
        EXPECT_EQ(result.value("gets").toArray().at(0).toObject().value("text").toString(), "Square");
        EXPECT_EQ(fx1::measure({ "diff", in, flat }).value("maxDiff").toDouble(-1.0), 0.0) << rate;

        // 4 Hz in "Pan": per cycle the channels' gains move against each other.
        const QString pan = dir.filePath(QStringLiteral("pan%1.wav").arg(rate));
        result = fx1::runPart({ "VintageTremolo", "--rate", QString::number(rate), "--in", in, "--seconds", "2",
            "--param", "Mode=text:Pan", "--param", "Rate=text:4", "--param", "Depth=1", "--out", pan });
        EXPECT_EQ(result.value("nonFinite").toInt(), 0);
        EXPECT_EQ(result.value("realtime").toObject().value("allocations").toInt(), 0);
        const QJsonObject measured = fx1::measure({ "anticorr", pan, QString::number(rate / 4) });
        EXPECT_LT(measured.value("maxCorrelation").toDouble(1.0), 0.0) << rate;
        EXPECT_EQ(measured.value("nonFinite").toInt(), 0);
    }
}

} // namespace
