// The stereo reverb through enginetool part: Mix 0 gives the input back bit
// for bit once the mix has glided there; the riser's room rings and fades.
#include "fx1rig.h"
#include "fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <random>

namespace
{

TEST(StereoReverbTool, MixZeroGivesTheNoiseBackAndTheTailStaysFinite)
{
    QTemporaryDir dir;
    for (const int rate : { 44100, 48000 }) {
        fx1::Stereo noise(static_cast<std::size_t>(rate) * 2);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        for (std::size_t i = 0; i < noise.left.size(); ++i) {
            noise.left[i] = uniform(random);
            noise.right[i] = uniform(random);
        }
        const QString in = dir.filePath(QStringLiteral("noise%1.wav").arg(rate));
        ASSERT_TRUE(fx1::writeFloatWav(in, rate, noise));
        const QString out = dir.filePath(QStringLiteral("dry%1.wav").arg(rate));
        const QJsonObject result = fx1::runPart(
            { "StereoReverb", "--rate", QString::number(rate), "--in", in, "--seconds", "2", "--param", "Mix=text:0",
                "--param", "ERType=text:Concert Hall", "--out", out, "--get", "Mix", "--get", "RTimeMain" });
        EXPECT_EQ(result.value("nonFinite").toInt(), 0);
        EXPECT_EQ(result.value("realtime").toObject().value("allocations").toInt(), 0);
        const QJsonArray gets = result.value("gets").toArray();
        EXPECT_EQ(gets.at(0).toObject().value("text").toString(), "0");
        EXPECT_EQ(gets.at(1).toObject().value("text").toString(), "1.9");
        // The mix set after the reset glides from 50 % to 0 within half a second.
        const QJsonObject diff = fx1::measure({ "diff", in, out, QString::number(rate / 2) });
        EXPECT_EQ(diff.value("maxDiff").toDouble(-1.0), 0.0) << rate;
        EXPECT_EQ(diff.value("nonFinite").toInt(), 0);
    }
    // The riser's room on an impulse: a tail, and silence reported once it has gone.
    const QString ring = dir.filePath("ring.wav");
    const QJsonObject result = fx1::runPart({ "StereoReverb", "--in", "impulse:0.1", "--seconds", "20", "--param",
        "Mix=1", "--param", "RTimeMain=0.7", "--param", "ERType=0.74333334", "--out", ring });
    EXPECT_EQ(result.value("nonFinite").toInt(), 0);
    const QJsonArray silent = result.value("silentBlocks").toArray();
    ASSERT_FALSE(silent.isEmpty());
    EXPECT_TRUE(silent.last().toBool());
    EXPECT_GT(result.value("peak").toArray().at(0).toDouble(), 1e-3);
}

} // namespace
