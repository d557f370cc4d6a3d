// The phaser through enginetool part: Mix 0 gives the input back (within the
// denormal guard) once the mix has glided there; every output is finite.
#include "fx1rig.h"
#include "fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

namespace
{

TEST(PhaserTool, MixZeroIsTheInputAtBothRates)
{
    QTemporaryDir dir;
    for (const int rate : { 44100, 48000 }) {
        fx1::Stereo tone(static_cast<std::size_t>(rate) * 2);
        for (std::size_t i = 0; i < tone.left.size(); ++i)
            tone.left[i] = tone.right[i] = 0.5f * std::sin(0.07f * static_cast<float>(i));
        const QString in = dir.filePath(QStringLiteral("tone%1.wav").arg(rate));
        ASSERT_TRUE(fx1::writeFloatWav(in, rate, tone));
        for (const char* poles : { "2", "4" }) {
            const QString out = dir.filePath(QStringLiteral("dry%1%2.wav").arg(rate).arg(poles));
            const QJsonObject result
                = fx1::runPart({ "Phaser", "--rate", QString::number(rate), "--in", in, "--seconds", "2", "--param",
                    "Mix=0", "--param", QStringLiteral("Poles=text:%1").arg(poles), "--out", out, "--get", "Poles" });
            EXPECT_EQ(result.value("nonFinite").toInt(), 0);
            EXPECT_EQ(result.value("realtime").toObject().value("allocations").toInt(), 0);
            EXPECT_EQ(result.value("gets").toArray().at(0).toObject().value("text").toString(), poles);
            const QJsonObject diff = fx1::measure({ "diff", in, out, QString::number(rate) });
            EXPECT_LT(diff.value("maxDiff").toDouble(1.0), 1e-6) << rate << " poles " << poles;
        }
    }
}

} // namespace
