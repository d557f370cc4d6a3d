// The echo and reverb parts through the one part renderer, enginetool part,
// measured by the python script beside the test programs.
#include "fxtoolrun.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

double measure(const QStringList& arguments)
{
    return corefx::measureOutput(arguments).trimmed().toDouble();
}

TEST(DelayFxTool, DynamicDelayAtZeroPercentEqualsTheDelay)
{
    QTemporaryDir dir;
    for (const char* rate : { "44100", "48000" }) {
        for (const char* mode : { "0", "0.5", "1" }) {
            const QString delay = dir.filePath(QString("delay-%1-%2.wav").arg(rate, mode));
            const QString dynamic = dir.filePath(QString("dynamic-%1-%2.wav").arg(rate, mode));
            const QStringList common { "--rate", rate, "--in", "noise:-6", "--seed", "5", "--seconds", "1.5", "--param",
                QString("Mode=%1").arg(mode), "--param", "Feedback=0.7", "--json" };
            (void)corefx::runCleanPart(QStringList { "Delay", "--out", delay } + common);
            (void)corefx::runCleanPart(
                QStringList { "DynamicDelay", "--param", "EnvMix=0.5", "--param", "EnvFbk=0.5", "--out", dynamic }
                + common);
            EXPECT_LE(measure({ "diff", delay, dynamic, "0" }), 1e-6) << rate << " " << mode;
        }
    }
}

TEST(DelayFxTool, DynamicDelayAtItsDefaultsGivesNoEchoWhileTheInputPlays)
{
    // A steady -6 dB sine keeps the envelope near 0.5, far above 0.1: what
    // is heard is the dry 0.75 alone (an echo a beat later would change the
    // tone's level: half a beat is not a whole number of its periods).
    QTemporaryDir dir;
    for (const char* rate : { "44100", "48000" }) {
        const QString wav = dir.filePath(QString("duck-%1.wav").arg(rate));
        (void)corefx::runCleanPart(
            { "DynamicDelay", "--rate", rate, "--in", "sine:997:-6", "--seconds", "2", "--out", wav, "--json" });
        const double level = measure({ "tones", wav, "0", "0.3", "997" });
        EXPECT_NEAR(level / (0.75 * std::pow(10.0, -6.0 / 20.0)), 1.0, 1e-4) << rate;
    }
}

TEST(DelayFxTool, TheGatedReverbsTrainStopsAfterItsLength)
{
    // The defaults' trains last 7560 samples at either rate (the combs count
    // samples); 0.15 s after them the tail is 40 dB below the train.
    QTemporaryDir dir;
    for (const char* rate : { "44100", "48000" }) {
        const QString wav = dir.filePath(QString("gated-%1.wav").arg(rate));
        (void)corefx::runCleanPart({ "NonLinearReverb", "--rate", rate, "--in", "impulse", "--seconds", "1", "--param",
            "Mix=1", "--out", wav, "--json" });
        const double end = 7560.0 / QString(rate).toDouble();
        const double train = measure({ "level", wav, "0.01", QString::number(end) });
        const double tail = measure({ "level", wav, QString::number(end + 0.15), QString::number(end + 0.25) });
        EXPECT_LT(tail, train - 40.0) << rate << " " << train << " " << tail;
    }
}

TEST(DelayFxTool, TheFilterTapsCentresRunFromAbout133HzToAbout8800Hz)
{
    // Feedback off and fully wet, the impulse at 0.5 s comes back once per
    // tap, an eighth of two beats (1 s at 120 BPM) apart: each echo's
    // strongest frequency is its band-pass centre, 40 × 400^(0.1 + N / 10) Hz.
    QTemporaryDir dir;
    for (const char* rate : { "44100", "48000" }) {
        const QString wav = dir.filePath(QString("taps-%1.wav").arg(rate));
        (void)corefx::runCleanPart({ "FilterTapDelay", "--rate", rate, "--tempo", "120", "--in", "impulse:0.5",
            "--seconds", "1.6", "--param", "Mix=1", "--param", "Feedback=0", "--out", wav, "--json" });
        for (int tap = 1; tap <= 8; ++tap) {
            const double start = 0.5 + tap / 8.0 - 0.0001;
            const double hz = measure({ "centre", wav, QString::number(start), QString::number(start + 0.125) });
            const double expected = 40.0 * std::pow(400.0, 0.1 + tap / 10.0);
            EXPECT_NEAR(hz / expected, 1.0, 0.05) << rate << " tap " << tap << " " << hz;
        }
    }
}

TEST(DelayFxTool, EachPartRendersCleanAndFiniteAtASlowTempoAndWithBigBlocks)
{
    // Synced times far longer than the lines at 20 BPM, 4096-frame blocks:
    // runCleanPart checks the output is finite and the audio thread clean.
    QTemporaryDir dir;
    const QStringList runs[] = {
        { "MultiTapDelay", "--param", "Delay=1" },
        { "DynamicDelay", "--param", "Time=1" },
        { "NonLinearReverb", "--param", "Shape=1", "--param", "RevTime=1" },
        { "FilterTapDelay", "--param", "MasterDelay=1", "--param", "ModMode=1", "--param", "CutoffDepth=1" },
    };
    for (const QStringList& run : runs)
        (void)corefx::runCleanPart(run
            + QStringList { "--rate", "48000", "--block", "4096", "--tempo", "20", "--in", "noise:-6", "--seconds", "1",
                "--json" });
}

} // namespace
