// zqtool dsp: the coefficients and measured responses it prints, and a
// stretch of a sox-made sine that doubles its length at its pitch.

#include "testsupport/besideprogram.h"
#include "testsupport/sox.h"
#include "testsupport/tempfolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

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

TEST(ZqtoolDsp, CoefficientsAndMeasuredResponses)
{
    const QJsonObject low = zqtool({ "coeffs", "rbj-lowpass", "--rate", "48000", "--freq", "1000", "--q", "0.7071" });
    EXPECT_NEAR(low["b0"].toDouble(), 0.0039161, 1e-6);
    EXPECT_NEAR(low["b1"].toDouble(), 0.0078322, 1e-6);
    EXPECT_NEAR(low["a1"].toDouble(), -1.8153397, 1e-6);
    EXPECT_NEAR(low["a2"].toDouble(), 0.8310041, 1e-6);
    EXPECT_EQ(low["nonFinite"].toInt(-1), 0);
    const QJsonObject high = zqtool({ "coeffs", "rbj-highpass", "--rate", "48000", "--freq", "1000", "--q", "0.7071" });
    EXPECT_NEAR(high["b0"].toDouble(), 0.9115859, 1e-6);
    EXPECT_NEAR(high["b1"].toDouble(), -1.8231719, 1e-6);
    const QJsonObject dc = zqtool({ "coeffs", "first-order-hp", "--rate", "44100", "--freq", "10" });
    EXPECT_NEAR(dc["a1"].toDouble(), -0.9985762, 2e-7);
    EXPECT_NEAR(dc["b0"].toDouble(), 0.9992881, 2e-7);
    const QJsonObject plain = zqtool({ "coeffs", "default", "--rate", "48000" });
    EXPECT_EQ(plain["b1"].toDouble(), 0.5);

    const QJsonObject response = zqtool(
        { "response", "rbj-lowpass", "--rate", "48000", "--freq", "1000", "--q", "0.70710678", "--probe", "1000,100" });
    const QJsonArray probes = response["probes"].toArray();
    ASSERT_EQ(probes.size(), 2);
    EXPECT_NEAR(probes[0].toObject()["magnitudeDb"].toDouble(), -3.0103, 0.01);
    EXPECT_NEAR(probes[1].toObject()["magnitudeDb"].toDouble(), 0.0, 0.01);
    EXPECT_EQ(response["allocations"].toInt(-1), 0);
    EXPECT_EQ(response["nonFinite"].toInt(-1), 0);

    const QJsonObject follower = zqtool({ "follower", "--ms", "100", "--rate", "44100" });
    EXPECT_EQ(follower["samplesTo632"].toInt(), 4410);
    const QJsonObject curve = zqtool({ "inout", "log", "--gain-db", "6", "--in", "1" });
    EXPECT_NEAR(curve["out"].toDouble(), 1.9953, 1e-3);

    // Outside values the designs would turn into NaN are refused.
    zqtool({ "coeffs", "rbj-lowpass", "--rate", "48000", "--freq", "30000" }, 2);
    zqtool({ "coeffs", "rbj-lowpass", "--rate", "48000", "--freq", "1000", "--q", "0" }, 2);
    zqtool({ "response", "rbj-lowpass", "--rate", "0", "--freq", "1", "--probe", "1" }, 2);
}

double leftFrequency(const QString& wav)
{
    QProcess sox;
    sox.start("sox", { wav, "-n", "remix", "1", "stat" });
    EXPECT_TRUE(sox.waitForFinished(60000));
    const QString text = QString::fromLocal8Bit(sox.readAllStandardError());
    const QRegularExpressionMatch m = QRegularExpression("Rough\\s+frequency:\\s+(\\d+)").match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

TEST(ZqtoolDsp, HalfRateDoublesASineAtItsPitch)
{
    if (!testsupport::haveSox())
        GTEST_SKIP() << "no sox";
    testsupport::TempFolder folder;
    const QString in = folder.file("sine.wav");
    ASSERT_EQ(
        QProcess::execute("sox", { "-n", "-r", "44100", "-c", "2", "-b", "16", in, "synth", "2", "sine", "440" }), 0);
    const QString out = folder.file("out.wav");
    const QJsonObject result = zqtool({ "stretch", "--in", in, "--out", out, "--rate", "0.5" });
    EXPECT_EQ(result["framesIn"].toInt(), 88200);
    EXPECT_NEAR(result["framesOut"].toInt(), 176400, 1764);
    EXPECT_EQ(result["allocations"].toInt(-1), 0);
    EXPECT_EQ(result["nonFinite"].toInt(-1), 0);
    EXPECT_NEAR(leftFrequency(out), 440.0, 4.4);
    const QString up = folder.file("up.wav");
    zqtool({ "stretch", "--in", in, "--out", up, "--rate", "0.5", "--transpose", "7", "--heads", "4" });
    EXPECT_NEAR(leftFrequency(up), 440.0 * std::exp2(7.0 / 12.0), 6.6);
    zqtool({ "stretch", "--in", folder.file("missing.wav"), "--out", up, "--rate", "0.5" }, 1);
    zqtool({ "stretch", "--in", in, "--out", up, "--rate", "0" }, 2);
}

} // namespace

#endif
