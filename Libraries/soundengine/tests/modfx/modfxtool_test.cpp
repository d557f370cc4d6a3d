// The modulation effects through the one part renderer, enginetool part,
// measured by a python script beside the test program.
#include "impulsefile.h"
#include "fxtoolrun.h"

#include <QDir>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif
#ifndef ULVO_MODFX_MEASURE_SCRIPT
#error "the build names the measuring script"
#endif

namespace
{

QJsonObject runPart(const QStringList& arguments, const QString& workingDirectory = QString())
{
    return corefx::runCleanPart(arguments, workingDirectory);
}

std::vector<double> measure(const QStringList& arguments)
{
    std::vector<double> values;
    for (const QByteArray& line : corefx::measureOutput(arguments).split('\n'))
        if (!line.trimmed().isEmpty())
            values.push_back(line.trimmed().toDouble());
    return values;
}

TEST(ModFxTool, TheChorusesAndTheFlangerAtMixZeroPassTheirInputAtBothRates)
{
    QTemporaryDir dir;
    for (const char* part : { "Ensemble", "MultiChorus", "Flanger" }) {
        for (const char* rate : { "44100", "48000" }) {
            const QString wav = dir.filePath(QString("%1-%2.wav").arg(part, rate));
            (void)runPart({ part, "--rate", rate, "--in", "sine:440:-6", "--param", "Mix=0", "--seconds", "1.5",
                "--out", wav, "--json" });
            const std::vector<double> worst = measure({ "dry", wav, "440", "-6", "1.0" });
            ASSERT_EQ(worst.size(), 1u);
            EXPECT_LT(worst[0], 1e-6) << part << " " << rate;
        }
    }
}

TEST(ModFxTool, FrequencyShifterShiftsASineUpByAHundredHertzAtBothRates)
{
    QTemporaryDir dir;
    const QString freq = QString("1=%1").arg(std::log10(100.0 / 0.01) / 6.0, 0, 'g', 9);
    for (const char* rate : { "44100", "48000" }) {
        const QString wav = dir.filePath(QString("shift-%1.wav").arg(rate));
        (void)runPart({ "FrequencyShifter", "--rate", rate, "--in", "sine:1000:-6", "--param", freq, "--seconds", "1",
            "--out", wav, "--json" });
        for (int channel = 0; channel < 2; ++channel) {
            const std::vector<double> a
                = measure({ "tones", wav, QString::number(channel), "0.2", "1100", "900", "1000" });
            ASSERT_EQ(a.size(), 3u);
            EXPECT_NEAR(a[0], 0.501, 0.02) << rate;
            EXPECT_GT(20.0 * std::log10(a[0] / std::max(a[1], 1e-12)), 35.0) << rate;
            EXPECT_GT(20.0 * std::log10(a[0] / std::max(a[2], 1e-12)), 35.0) << rate;
        }
    }
}

TEST(ModFxTool, FlangerSyncedToQuartersSweepsOnceEveryHalfSecondAt120Bpm)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("sweep.wav");
    (void)runPart({ "Flanger", "--tempo", "120", "--in", "sine:2000:-6", "--param", "1=1", "--param",
        QString("2=%1").arg(9.0 / 15.0, 0, 'g', 9), "--param", "Mix=1", "--seconds", "3", "--out", wav, "--json" });
    const std::vector<double> period = measure({ "sweep", wav, "2000", "0.5" });
    ASSERT_EQ(period.size(), 1u);
    EXPECT_NEAR(period[0], 0.5, 0.005);
}

TEST(ModFxTool, ConvolutionLeslieFiltersWithItsImpulseFileAndPassesTheInputWithoutIt)
{
    // The part opens "tonewheels/leslie760.wav" relative to where the program runs.
    QTemporaryDir with, without;
    ASSERT_TRUE(QDir(with.path()).mkpath("tonewheels"));
    const modfx::ImpulseFile f; // R = 512, N = 16
    ASSERT_TRUE(modfx::writeImpulseFile(with.filePath("tonewheels/leslie760.wav").toStdString(), f));
    const QStringList arguments { "ConvolutionLeslie", "--in", "sine:440:-6", "--param", "0=0", "--seconds", "0.5",
        "--json" };
    const QJsonObject filtered = runPart(arguments, with.path());
    const QJsonObject passed = runPart(arguments, without.path());
    const double input = std::pow(10.0, -6.0 / 20.0);
    for (int channel = 0; channel < 2; ++channel) {
        // Speed 0 holds the first response: the wet is 0.1 × (L + R) × tap(0).
        EXPECT_NEAR(filtered.value("peak").toArray().at(channel).toDouble(), input * (1.0 + 0.2 * f.tap(0)), 1e-4);
        EXPECT_NEAR(passed.value("peak").toArray().at(channel).toDouble(), input, 1e-6);
    }
}

TEST(ModFxTool, EnhancerPassesItsDefaultsWithinATenthOfAMillionthAtBothRates)
{
    QTemporaryDir dir;
    for (const char* rate : { "44100", "48000" }) {
        const QString wav = dir.filePath(QString("enhancer-%1.wav").arg(rate));
        (void)runPart({ "Enhancer", "--rate", rate, "--in", "sine:3000:-1", "--seconds", "1", "--out", wav, "--json" });
        const std::vector<double> worst = measure({ "dry", wav, "3000", "-1", "0" });
        ASSERT_EQ(worst.size(), 1u);
        EXPECT_LT(worst[0], 1e-7) << rate;
    }
}

TEST(ModFxTool, EconomyReverbDecaysAtTheRateOfItsNetworkGainAtBothRates)
{
    QTemporaryDir dir;
    const double t = 1.0 - std::exp(-2.5); // RevTime 1
    for (const int rate : { 44100, 48000 }) {
        const QString wav = dir.filePath(QString("reverb-%1.wav").arg(rate));
        // RevTime 1, LowCut 20 Hz, HighCut and Damping off, Mix 1.
        (void)runPart({ "EconomyReverb", "--rate", QString::number(rate), "--in", "impulse:0.1", "--param", "1=1",
            "--param", "2=0", "--param", "3=1", "--param", "4=1", "--param", "7=1", "--seconds", "5", "--out", wav,
            "--json" });
        const std::vector<double> slope = measure({ "decay", wav, "1", "4" });
        ASSERT_EQ(slope.size(), 1u);
        // T per pass round the network: its four loops (0.99 of 0.2 s, then
        // ×0.79 each) taken at their geometric mean.
        const double size = 0.99 * static_cast<double>(static_cast<int>(0.2 * rate));
        double logSum = 0.0;
        double ratio = 1.0;
        for (int j = 0; j < 4; ++j, ratio *= 0.79)
            logSum += std::log(std::trunc(size * ratio));
        const double loop = std::exp(logSum / 4.0);
        const double expected = 20.0 * std::log10(t) * rate / loop;
        EXPECT_NEAR(slope[0] / expected, 1.0, 0.05) << rate << " " << slope[0] << " dB/s against " << expected;
    }
}

} // namespace
