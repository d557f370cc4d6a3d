// The vacuum delay through enginetool part: synced to "8" (a beat) it echoes
// every half beat in ping-pong, at both rates, also after the input fell
// silent; the default "8D" every three quarters of a beat.
#include "fx1rig.h"
#include "fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

namespace
{

TEST(VacuumDelayTool, EchoesEveryHalfBeat)
{
    QTemporaryDir dir;
    for (const int rate : { 44100, 48000 }) {
        const QString wav = dir.filePath(QStringLiteral("echo%1.wav").arg(rate));
        const QJsonObject result = fx1::runPart({ "VacuumDelay", "--rate", QString::number(rate), "--tempo", "120",
            "--in", "impulse:0.5", "--seconds", "2.5", "--param", "Time=text:8", "--out", wav, "--get", "Time" });
        EXPECT_EQ(result.value("nonFinite").toInt(), 0);
        EXPECT_EQ(result.value("realtime").toObject().value("allocations").toInt(), 0);
        EXPECT_EQ(result.value("gets").toArray().at(0).toObject().value("text").toString(), "8");
        const QJsonObject measured = fx1::measure({ "onsets", wav, "0.005", "sum" });
        EXPECT_EQ(measured.value("nonFinite").toInt(), 0);
        const QJsonArray onsets = measured.value("frames").toArray();
        ASSERT_GE(onsets.size(), 4) << rate;
        const int half = rate / 4;
        EXPECT_EQ(onsets.at(0).toInt(), rate / 2);
        for (int k = 1; k < 4; ++k)
            EXPECT_NEAR(onsets.at(k).toInt() - onsets.at(k - 1).toInt(), half, 2) << rate << " echo " << k;
    }
    const QString wav = dir.filePath("default.wav");
    (void)fx1::runPart({ "VacuumDelay", "--in", "impulse:0.5", "--seconds", "2", "--out", wav });
    const QJsonArray onsets = fx1::measure({ "onsets", wav, "0.005", "sum" }).value("frames").toArray();
    ASSERT_GE(onsets.size(), 3);
    EXPECT_NEAR(onsets.at(1).toInt() - onsets.at(0).toInt(), 16537, 2);
}

} // namespace
