// The dynamics parts through the one part renderer, enginetool part, with the
// tone amplitudes measured by the python script beside the test programs.
#include "fxtoolrun.h"

#include "soundengine/parts/effects/dyn3compressor.h"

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

QJsonObject runPart(const QStringList& arguments)
{
    return corefx::runCleanPart(arguments);
}

double measure(const QStringList& arguments)
{
    return corefx::measureOutput(arguments).trimmed().toDouble();
}

// The amplitude of `hz` in channel 0 of a render, from `start` seconds on.
double amplitude(const QString& wav, double hz, double start)
{
    return measure({ "tones", wav, "0", QString::number(start), QString::number(hz) });
}

// Renders sines from -60 to 0 dBFS through `part` at both rates and compares
// the measured gain with `expected(level)` in dB.
template <typename Expected>
void checkStaticCurve(const char* part, const QStringList& parameters, const Expected& expected)
{
    QTemporaryDir dir;
    for (const char* rate : { "44100", "48000" }) {
        for (int level = -60; level <= 0; level += 12) {
            const QString wav = dir.filePath(QString("%1-%2-%3.wav").arg(part, rate).arg(-level));
            QStringList arguments { part, "--rate", rate, "--in", QString("sine:997:%1").arg(level), "--seconds", "0.6",
                "--out", wav, "--json" };
            for (const QString& p : parameters)
                arguments << "--param" << p;
            (void)runPart(arguments);
            const double gain = 20.0 * std::log10(amplitude(wav, 997.0, 0.3) / std::pow(10.0, level / 20.0));
            EXPECT_NEAR(gain, expected(static_cast<double>(level)), 0.3) << part << " " << rate << " " << level;
        }
    }
}

TEST(DynFxTool, Dyn3CompressorFollowsItsStaticCurveAtBothRates)
{
    constexpr float kDbPerLog2 = 6.0206f;
    // Threshold -30 dB, ratio 3.9:1, knee 15 dB, make-up 0 dB, the fastest attack.
    const Dyn3Compressor::Curve curve = Dyn3Compressor::design(
        -30.0f / kDbPerLog2, 1.0f / (1.0f - 0.99f * 0.75f), 1.5f * 0.5f / 0.30103f, Dyn3Compressor::makeUp(0.0f));
    checkStaticCurve("Dyn3Compressor", { "Threshold=0.5", "Attack=0", "Output=0" }, [&](double level) {
        return (Dyn3Compressor::gainChange(curve, static_cast<float>(level) / kDbPerLog2) + curve.v[0]) * kDbPerLog2;
    });
}

TEST(DynFxTool, GateOpensAboveItsThresholdAndHoldsTheClosedGainBelowIt)
{
    // Threshold -30 dB, Range +50 %: the closed gain is 0.25 (-12 dB).
    checkStaticCurve(
        "Gate", { "Range=0.75" }, [](double level) { return level > -30.0 ? 0.0 : 20.0 * std::log10(0.25); });
}

TEST(DynFxTool, MaximizerAtLatencyZeroDelaysByEightSamplesAndRaisedNoiseStaysUnderTheCeiling)
{
    QTemporaryDir dir;
    for (const char* rate : { "44100", "48000" }) {
        const QString wav = dir.filePath(QString("maximizer-%1.wav").arg(rate));
        (void)runPart({ "Maximizer", "--rate", rate, "--in", "sine:441:-20", "--param", "Threshold=1", "--seconds",
            "0.3", "--out", wav, "--json" });
        EXPECT_EQ(measure({ "lag", wav, "441", "-20", "0.1", "40" }), 8.0) << rate;
        for (const char* lookAhead : { "0.1", "0.5", "1" }) {
            // Noise at -6 dBFS raised 20 dB, the hard knee, a look-ahead: the ceiling (-5 dB FS) holds once the
            // look-ahead set after the reset has crossfaded in.
            const QString noisy = dir.filePath(QString("noise-%1-%2.wav").arg(rate, lookAhead));
            (void)runPart({ "Maximizer", "--rate", rate, "--in", "noise:-6", "--param",
                QString("LookAhead=%1").arg(lookAhead), "--seconds", "1", "--out", noisy, "--json" });
            const double ceiling = 0.99 * std::pow(10.0, -0.25) * std::pow(10.0, 0.01 / 20.0);
            EXPECT_LE(measure({ "peak", noisy, "0.1" }), ceiling) << rate << " " << lookAhead;
        }
    }
}

TEST(DynFxTool, KillEQLowKillTakesFiftyHertzDownFortyDecibels)
{
    QTemporaryDir dir;
    for (const char* rate : { "44100", "48000" }) {
        const QString wav = dir.filePath(QString("kill-%1.wav").arg(rate));
        (void)runPart({ "KillEQ", "--rate", rate, "--in", "sine:50:-6", "--param", "Low=1", "--seconds", "1", "--out",
            wav, "--json" });
        EXPECT_LT(20.0 * std::log10(amplitude(wav, 50.0, 0.5) / std::pow(10.0, -6.0 / 20.0)), -40.0) << rate;
    }
}

TEST(DynFxTool, GraphicEQFlatIsUnity)
{
    // Where the bank's own sum ripples (by +0.11, 0 and -0.79 dB at these
    // frequencies), the flat equaliser passes the sine unchanged.
    struct Row {
        const char* rate;
        double hz, dB;
    };
    QTemporaryDir dir;
    for (const Row& row : { Row { "44100", 63.0, 0.0 }, Row { "44100", 1000.0, 0.0 }, Row { "44100", 10000.0, 0.0 },
             Row { "48000", 63.0, 0.0 }, Row { "48000", 1000.0, 0.0 }, Row { "48000", 10000.0, 0.0 } }) {
        const QString wav = dir.filePath(QString("geq-%1-%2.wav").arg(row.rate).arg(row.hz));
        (void)runPart({ "GraphicEQ", "--rate", row.rate, "--in", QString("sine:%1:-6").arg(row.hz), "--seconds", "1",
            "--out", wav, "--json" });
        EXPECT_NEAR(20.0 * std::log10(amplitude(wav, row.hz, 0.5) / std::pow(10.0, -6.0 / 20.0)), row.dB, 0.05)
            << row.rate << " " << row.hz;
    }
}

} // namespace
