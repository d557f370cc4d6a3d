// zqtool dsp reverb and dsp eq: the reverb's line lengths and a change that
// does not click, the equaliser's +12 dB peak as displayed and measured.

#include "testsupport/besideprogram.h"
#include "testsupport/tempfolder.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#ifdef ULVO_ZQTOOL_PATH

namespace
{

QJsonObject zqtool(const QStringList& args, int expectedCode = 0)
{
    QProcess p;
    p.start(testsupport::besideProgram(ULVO_ZQTOOL_PATH), QStringList { "dsp" } + args);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), expectedCode) << p.readAllStandardError().constData();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace

TEST(ZqtoolEffects, ReverbLinesAndAChangeWithoutAStep)
{
    const testsupport::TempFolder folder;
    const QString out = folder.path() + "/ir.wav";
    const QJsonObject r = zqtool({ "reverb", "--rate", "48000", "--seconds", "2", "--param", "ERType=3", "--change",
        "RoomSize=0.2", "--at", "1", "--out", out });
    EXPECT_EQ(r["lineLengths"].toArray(), (QJsonArray { 3409, 3609, 4605, 5181 }));
    EXPECT_EQ(r["erLength"].toInt(), 24002);
    EXPECT_GT(r["rt60"].toDouble(), 0.1);
    EXPECT_LT(r["maxStepDb"].toDouble(), -60.0);
    EXPECT_EQ(QFileInfo(out).size(), 44 + 2 * 48000 * 2 * 4);

    const QJsonObject low = zqtool({ "reverb", "--rate", "22050", "--seconds", "0.1", "--out", out });
    EXPECT_EQ(low["lineLengths"].toArray(), (QJsonArray { 2273, 2406, 3070, 3454 }));
    (void)zqtool({ "reverb", "--rate", "48000", "--seconds", "1", "--param", "Nope=1", "--out", out }, 2);
    (void)zqtool({ "reverb", "--rate", "48000", "--seconds", "1e9", "--out", out }, 2);
}

TEST(ZqtoolEffects, EqPeakWithinATenthOfADecibel)
{
    const QJsonObject r = zqtool({ "eq", "--type", "peak", "--freq", "1000", "--gain-db", "12", "--q", "1.4", "--rate",
        "44100", "--probe", "1000,200" });
    ASSERT_EQ(r["calcMagDb"].toArray().size(), 2);
    EXPECT_NEAR(r["calcMagDb"].toArray()[0].toDouble(), 12.0, 0.1);
    EXPECT_NEAR(r["magnitudeDb"].toArray()[0].toDouble(), 12.0, 0.1);
    EXPECT_LT(r["magnitudeDb"].toArray()[1].toDouble(), 3.0);
    (void)zqtool({ "eq", "--type", "notch", "--freq", "1000", "--gain-db", "12", "--q", "1", "--rate", "44100",
                     "--probe", "1000" },
        2);
}

#endif
