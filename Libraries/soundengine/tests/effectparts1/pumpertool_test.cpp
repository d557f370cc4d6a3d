// The pumper through enginetool part into WAV files, measured by the script,
// and its texts through partinfo.
#include "fx1rig.h"
#include "fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

namespace
{

std::vector<long> framesOf(const QJsonObject& measured)
{
    std::vector<long> frames;
    for (const QJsonValue& v : measured.value("frames").toArray())
        frames.push_back(v.toInt());
    return frames;
}

TEST(PumperTool, DipsFallOnTheGridAtBothRates)
{
    QTemporaryDir dir;
    for (const int rate : { 44100, 48000 }) {
        const QString dc = dir.filePath(QStringLiteral("dc%1.wav").arg(rate));
        ASSERT_TRUE(fx1::writeFloatWav(dc, rate, fx1::Stereo(static_cast<std::size_t>(rate) * 3, 0.5f)));
        const long beat = rate / 2;
        for (const bool shifted : { false, true }) {
            const QString wav = dir.filePath(QStringLiteral("pumped%1%2.wav").arg(rate).arg(shifted));
            QStringList args { "Pumper", "--rate", QString::number(rate), "--tempo", "120", "--beat", "0.5", "--in", dc,
                "--seconds", "2.9", "--block", "333", "--out", wav, "--get", "Shift" };
            // A new offset moves no pending countdown; switching AutoOn on again re-aligns it.
            if (shifted)
                args << "--param"
                     << "Shift=text:100"
                     << "--param"
                     << "AutoOn=0"
                     << "--param"
                     << "AutoOn=1";
            const QJsonObject result = fx1::runPart(args);
            EXPECT_EQ(result.value("nonFinite").toInt(), 0);
            const QJsonObject realtime = result.value("realtime").toObject();
            for (const char* key : { "allocations", "lockWaits", "logCalls" })
                EXPECT_EQ(realtime.value(key).toInt(), 0) << key;
            EXPECT_EQ(
                result.value("gets").toArray().at(0).toObject().value("text").toString(), shifted ? "100.0" : "0.0");
            // The gain falls from 1 through 0.95 a frame or two into the attack.
            const QJsonObject measured = fx1::measure({ "dips", wav, "0.475" });
            EXPECT_EQ(measured.value("nonFinite").toInt(), 0);
            const std::vector<long> dips = framesOf(measured);
            ASSERT_EQ(dips.size(), 6u) << rate;
            const long first = beat / 2 + (shifted ? rate / 10 : 0);
            for (std::size_t k = 0; k < dips.size(); ++k) {
                EXPECT_GE(dips[k], first + static_cast<long>(k) * beat) << rate << " dip " << k;
                EXPECT_LE(dips[k], first + static_cast<long>(k) * beat + 4) << rate << " dip " << k;
            }
        }
    }
}

TEST(PumperTool, PartinfoShowsTheTextsOfGivenValues)
{
    int exitCode = -1;
    const QJsonObject info = fx1::runTool(
        { "partinfo", "Pumper", "--values", "Speed=0,0.3,1", "--values", "Shift=0,1", "--json" }, exitCode);
    ASSERT_EQ(exitCode, 0);
    EXPECT_EQ(info.value("total").toInt(), 9);
    EXPECT_EQ(info.value("category").toInt(), 4);
    QStringList texts;
    for (const QJsonValue& v : info.value("values").toArray())
        texts << v.toObject().value("text").toString();
    EXPECT_EQ(texts, (QStringList { "Bar", "1/4", "1/32T", "-100.0", "100.0" }));
    (void)fx1::runTool({ "partinfo", "Pumper", "--values", "Nothing=1", "--json" }, exitCode);
    EXPECT_EQ(exitCode, 2);
}

} // namespace
