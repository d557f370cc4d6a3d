// zqtool dsp envelope|curve|modulator|rtcache: the times, values, rates and
// buffer counts the voice blocks give from the command line.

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

QJsonObject zqtoolVoice(const QStringList& args, int expectedCode = 0)
{
    QProcess p;
    p.start(testsupport::besideProgram(ULVO_ZQTOOL_PATH), QStringList { "dsp" } + args);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), expectedCode) << p.readAllStandardError().constData();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

TEST(ZqtoolVoice, EnvelopeTimes)
{
    testsupport::TempFolder folder;
    for (const char* rate : { "44100", "48000" }) {
        const QString out = folder.path() + "/envelope.wav";
        const QJsonObject e = zqtoolVoice({ "envelope", "--attack", "0.25", "--hold", "0", "--decay", "0.5",
            "--sustain", "0.5", "--release", "0.1", "--rate", rate, "--gate", "2", "--seconds", "2.5", "--out", out });
        const double step = 32.0 / QString(rate).toDouble();
        EXPECT_NEAR(e["attackSeconds"].toDouble(), 0.25, step) << rate;
        EXPECT_NEAR(e["decaySeconds"].toDouble(), 1.0, 0.01) << rate;
        EXPECT_NEAR(e["releaseSeconds"].toDouble(), 0.04, 0.0004) << rate;
        EXPECT_DOUBLE_EQ(e["peak"].toDouble(), 1.0);
        EXPECT_EQ(e["allocations"].toInt(-1), 0);
        EXPECT_GT(QFileInfo(out).size(), 2.5 * QString(rate).toDouble() * 4);
    }
    // A half velocity on the default curve lowers the peak; bad values are refused.
    const QJsonObject soft = zqtoolVoice(
        { "envelope", "--attack", "0", "--hold", "0", "--decay", "0.5", "--sustain", "1", "--release", "0.1", "--rate",
            "44100", "--gate", "0.5", "--seconds", "1", "--velocity", "0.5", "--out", folder.path() + "/soft.wav" });
    EXPECT_LT(soft["peak"].toDouble(), 1.0);
    zqtoolVoice({ "envelope", "--attack", "2", "--hold", "0", "--decay", "0.5", "--sustain", "1", "--release", "0.1",
                    "--rate", "44100", "--gate", "0.5", "--seconds", "1", "--out", folder.path() + "/x.wav" },
        2);
}

TEST(ZqtoolVoice, CurveBlocks)
{
    // {2, 0.0} {100, 1.0}, little-endian.
    const QJsonObject curve = zqtoolVoice({ "curve", "--block",
        "hex:02000000000000006400000000"
        "00803f",
        "--at", "50,100,250,-5,50" });
    EXPECT_TRUE(curve["accepted"].toBool());
    const QJsonArray values = curve["values"].toArray();
    ASSERT_EQ(values.size(), 5);
    const double expected[] = { 0.5, 1.0, 1.0, 0.0, 0.5 };
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(values[i].toDouble(), expected[i]) << i;
    const QJsonObject twelve = zqtoolVoice({ "curve", "--block", "hex:020000000000000064000000", "--at", "50" });
    EXPECT_FALSE(twelve["accepted"].toBool());
    EXPECT_DOUBLE_EQ(twelve["values"].toArray()[0].toDouble(), 0.5);
    zqtoolVoice({ "curve", "--block", "hex:0g", "--at", "1" }, 2);
}

TEST(ZqtoolVoice, ModulatorRates)
{
    const QJsonObject synced = zqtoolVoice(
        { "modulator", "--preset", "3", "--sync", "4", "--tempo", "120", "--rate", "44100", "--seconds", "10" });
    EXPECT_NEAR(synced["cycleHz"].toDouble(), 2.0, 0.01);
    EXPECT_EQ(synced["allocations"].toInt(-1), 0);
    const QJsonObject sixteenths = zqtoolVoice(
        { "modulator", "--preset", "0", "--sync", "16", "--tempo", "90", "--rate", "48000", "--seconds", "5" });
    EXPECT_NEAR(sixteenths["cycleHz"].toDouble(), 6.0, 0.03);
    zqtoolVoice(
        { "modulator", "--preset", "3", "--sync", "5", "--tempo", "120", "--rate", "44100", "--seconds", "1" }, 2);
}

TEST(ZqtoolVoice, BufferCacheCounts)
{
    const QJsonObject cache = zqtoolVoice({ "rtcache", "--frames", "2205", "--count", "8", "--requests", "9" });
    EXPECT_EQ(cache["granted"].toInt(), 8);
    EXPECT_EQ(cache["grantedAfterIdle"].toInt(), 9);
    EXPECT_EQ(cache["allocations"].toInt(-1), 0);
    const QJsonArray logs = cache["logs"].toArray();
    ASSERT_GE(logs.size(), 1);
    EXPECT_EQ(logs[0].toString(), "RealtimeBufferCache assigned 8 new buffers");
    const QJsonObject none = zqtoolVoice({ "rtcache", "--frames", "0", "--count", "8", "--requests", "3" });
    EXPECT_EQ(none["grantedAfterIdle"].toInt(-1), 0);
    EXPECT_TRUE(none["logs"].toArray().isEmpty());
}

} // namespace

#endif
