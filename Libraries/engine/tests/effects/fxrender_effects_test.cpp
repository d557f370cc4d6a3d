// The offline renderer run on the deck effects: the trance gate's envelope
// per sixteenth of a beat, its pan per beat, pattern data by id, block
// splits, and nothing allocated while rendering.
#include "testsupport/besideprogram.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>

#ifdef ULVO_FXRENDER_PATH

namespace
{

QJsonObject runFxrender(const QStringList& arguments, int& exitCode, QString& errors)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_FXRENDER_PATH), arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    errors = QString::fromLocal8Bit(process.readAllStandardError());
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

void expectClean(const QJsonObject& figures)
{
    EXPECT_EQ(figures["nonFinite"].toInt(-1), 0);
    EXPECT_EQ(figures["allocations"].toInt(-1), 0);
    EXPECT_EQ(figures["lockWaits"].toInt(-1), 0);
}

TEST(FxrenderEffects, TheStraightGateOpensAtUnityAndClosesBeforeEachBeat)
{
    // A sine at -6 dBFS has an RMS of -9.03 dBFS; gain 1 +- 0.02 is +-0.17 dB.
    const double inputDb = -6.0 - 3.0103;
    for (const char* rate : { "44100", "48000" }) {
        int exitCode = 0;
        QString errors;
        const QJsonObject figures
            = runFxrender({ "--effect", "TranceGate", "--rate", rate, "--tempo", "120", "--beat0", "0", "--param",
                              "Pattern=Straight", "--param", "FilterMode=Off", "--input", "sine:1000:-6", "--seconds",
                              "2", "--split", "512,1,7,64,1024", "--json" },
                exitCode, errors);
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
        expectClean(figures);
        EXPECT_EQ(figures["effect"].toString(), QStringLiteral("TranceGate"));
        EXPECT_LT(figures["maxSplitDiff"].toDouble(1.0), 1e-4) << rate;
        const QJsonArray envelope = figures["envelope"].toArray();
        ASSERT_EQ(envelope.size(), 64) << rate;
        for (int beat = 0; beat < 4; ++beat) {
            // 6.25 % .. 43.75 % of the beat: open; 81.25 % .. 100 %: closed.
            for (int sixteenth = 1; sixteenth < 7; ++sixteenth)
                EXPECT_NEAR(envelope[beat * 16 + sixteenth].toDouble(), inputDb, 0.17)
                    << rate << " beat " << beat << " sixteenth " << sixteenth;
            for (int sixteenth = 13; sixteenth < 16; ++sixteenth)
                EXPECT_LT(envelope[beat * 16 + sixteenth].toDouble(), inputDb - 20.0)
                    << rate << " beat " << beat << " sixteenth " << sixteenth;
        }
    }
}

TEST(FxrenderEffects, TheGateLocksToTheBeatFromBeat0)
{
    // From half a beat in, the first whole step begins eight sixteenths later.
    const double inputDb = -6.0 - 3.0103;
    int exitCode = 0;
    QString errors;
    const QJsonObject figures
        = runFxrender({ "--effect", "TranceGate", "--tempo", "100", "--beat0", "0.5", "--param", "FilterMode=Off",
                          "--input", "sine:1000:-6", "--seconds", "2", "--json" },
            exitCode, errors);
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    const QJsonArray envelope = figures["envelope"].toArray();
    ASSERT_GE(envelope.size(), 40);
    for (const int beatStart : { 8, 24 }) {
        for (int sixteenth = 1; sixteenth < 7; ++sixteenth)
            EXPECT_NEAR(envelope[beatStart + sixteenth].toDouble(), inputDb, 0.17) << beatStart + sixteenth;
        for (int sixteenth = 13; sixteenth < 16; ++sixteenth)
            EXPECT_LT(envelope[beatStart + sixteenth].toDouble(), inputDb - 20.0) << beatStart + sixteenth;
    }
}

TEST(FxrenderEffects, TheLeftRightPanPutsEachBeatOnOneSide)
{
    int exitCode = 0;
    QString errors;
    const QJsonObject figures
        = runFxrender({ "--effect", "TranceGate", "--tempo", "120", "--param", "Pattern=L/R Pan", "--param",
                          "FilterMode=Off", "--input", "sine:1000:-6", "--seconds", "2", "--json" },
            exitCode, errors);
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    expectClean(figures);
    const QJsonArray ratios = figures["lrRatioDb"].toArray();
    ASSERT_EQ(ratios.size(), 4);
    for (int beat = 0; beat < 4; ++beat) {
        EXPECT_GT(std::fabs(ratios[beat].toDouble()), 40.0) << beat;
        EXPECT_EQ(ratios[beat].toDouble() > 0.0, beat % 2 == 0) << beat;
    }
}

TEST(FxrenderEffects, PatternDataIsAcceptedOrRefusedById)
{
    const QString record = "04" + QString("4B").repeated(160);
    int exitCode = 0;
    QString errors;
    const QJsonObject figures
        = runFxrender({ "--effect", "TranceGate", "--data", "48=00", "--data", "48=21", "--data", "48=08", "--data",
                          "13=" + record, "--data", "13=" + record + "4B", "--data", "14=00" + record.mid(2), "--data",
                          "99=00", "--data", "DVCC=", "--seconds", "0.1", "--json" },
            exitCode, errors);
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    EXPECT_EQ(figures["dataAccepted"].toArray(), QJsonArray({ false, false, true, true, false, false, false, true }));
}

TEST(FxrenderEffects, TheReverbAtMixZeroIsTheInput)
{
    int exitCode = 0;
    QString errors;
    for (const char* rate : { "44100", "48000" }) {
        const QJsonObject figures
            = runFxrender({ "--effect", "Reverb", "--rate", rate, "--param", "Mix=0", "--param", "ERType=Church",
                              "--input", "noise:3", "--seconds", "1", "--split", "512,7,1024", "--json" },
                exitCode, errors);
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
        expectClean(figures);
        EXPECT_LT(figures["maxAbsDiffToInput"].toDouble(1.0), 1e-6) << rate;
    }
    // Fully wet (as it starts), an impulse rings on.
    const QJsonObject wet
        = runFxrender({ "--effect", "Reverb", "--input", "impulse:0.1", "--seconds", "2", "--json" }, exitCode, errors);
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    expectClean(wet);
    EXPECT_GT(wet["envelope"].toArray()[40].toDouble(), -100.0);
}

TEST(FxrenderEffects, RefusesBadEffectArguments)
{
    const QStringList bad[] = {
        { "--effect", "Nothing", "--json" },
        { "--effect", "TranceGate", "--block", "djfx.Delay", "--json" },
        { "--effect", "TranceGate", "--param", "Pattern=Nope", "--json" },
        { "--effect", "TranceGate", "--param", "Mix=2", "--json" },
        { "--effect", "TranceGate", "--param", "Rate=0.5", "--json" },
        { "--effect", "TranceGate", "--data", "48=0", "--json" },
        { "--effect", "TranceGate", "--data", "ABCDE=00", "--json" },
        { "--effect", "TranceGate", "--beat0", "nan", "--json" },
        { "--block", "djfx.Delay", "--beat0", "1", "--json" },
        { "--effect", "Reverb", "--param", "ERType=Cave", "--json" },
    };
    for (const QStringList& arguments : bad) {
        int exitCode = 0;
        QString errors;
        runFxrender(arguments, exitCode, errors);
        EXPECT_EQ(exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(errors.contains("fxrender: ")) << errors.toStdString();
    }
}

} // namespace

#endif
