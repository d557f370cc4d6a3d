// The key synths through the one part renderer, enginetool part, measured
// by python from the written WAV: the FM synth's note 69 at 440 Hz (and an
// octave up), the bassline's note 69 at 55 Hz, its decay and its quick release, the test synth's velocity peak and its
// render counter, and nothing allocated, locked or logged while they play.
#include "../parttooltest.h"
#include "testsupport/besideprogram.h"

#include <QFile>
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

namespace
{

using parttool::expectCleanRealtime;
using parttool::python;
using parttool::writeEvents;

QJsonObject runPart(const QString& type, const QStringList& arguments)
{
    return parttool::runPartJson(QStringList { type } + arguments);
}

TEST(KeySynthsTool, FMSynthSoundsNoteSixtyNineAtFourHundredFortyHertz)
{
    QTemporaryDir dir;
    struct Case {
        int note;
        double hertz;
    };
    for (const Case c : { Case { 69, 440.0 }, Case { 81, 880.0 } }) {
        const QString out = dir.filePath(QStringLiteral("fm%1.wav").arg(c.note));
        const QJsonObject json = runPart("FMSynth",
            { "--seconds", "0.8", "--events",
                writeEvents(dir, QStringLiteral("at 0.05 note %1 100\nat 0.6 off %1\n").arg(c.note)), "--out", out,
                "--json" });
        expectCleanRealtime(json);
        EXPECT_EQ(json.value("voicesMax").toInt(), 1);
        EXPECT_NEAR(python(ULVO_PITCHOF_SCRIPT,
                        { out, QString::number(c.hertz * 0.7), QString::number(c.hertz * 1.3), "0.1", "0.4" }),
            c.hertz, c.hertz * 0.005);
        // The release ends within about 1375 samples (31 ms) of the note-off.
        EXPECT_LT(python(ULVO_PEAKOF_SCRIPT, { out, "0.64", "0.8" }), 1e-5);
    }
}

TEST(KeySynthsTool, TestSynthPeaksAtItsVelocityLevelAndCountsItsRenders)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("test.wav");
    const QJsonObject json = runPart("TestSynth",
        { "--seconds", "0.5", "--events", writeEvents(dir, "at 0.05 note 69 127\nat 0.3 off 69\n"), "--get", "nRen",
            "--out", out, "--json" });
    expectCleanRealtime(json);
    // 127² × 1e-4 × 4 × 0.5² × 0.3849 at the default level.
    EXPECT_NEAR(python(ULVO_PEAKOF_SCRIPT, { out, "0.0", "0.5" }), 0.6208, 0.6208 * 0.01);
    EXPECT_NEAR(python(ULVO_PITCHOF_SCRIPT, { out, "300", "600", "0.06", "0.2" }), 440.0, 440.0 * 0.005);
    const QJsonArray gets = json.value("gets").toArray();
    ASSERT_EQ(gets.size(), 1);
    const QJsonObject renders = gets.first().toObject();
    EXPECT_EQ(renders.value("len").toInt(), 4);
    EXPECT_GT(renders.value("ints").toArray().first().toInt(), 10) << "one count a render call";
}

TEST(KeySynthsTool, VintageBasslineSoundsNoteSixtyNineAtFiftyFiveHertzAndDecaysInTime)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("bass.wav");
    const QJsonObject json = runPart("VintageBassline",
        { "--seconds", "2.2", "--events", writeEvents(dir, "at 0.05 note 69 100\nat 1.9 off 69\n"), "--out", out,
            "--json" });
    expectCleanRealtime(json);
    EXPECT_NEAR(python(ULVO_PITCHOF_SCRIPT, { out, "40", "70", "0.1", "0.5" }), 55.0, 55.0 * 0.005);
    // The amplitude's τ of 1.715 s, from the RMS of 11 whole cycles a second apart (the filter envelope long settled).
    const double early = python(ULVO_PEAKOF_SCRIPT, { out, "0.6", "0.8", "rms" });
    const double late = python(ULVO_PEAKOF_SCRIPT, { out, "1.6", "1.8", "rms" });
    ASSERT_GT(late, 0.0);
    EXPECT_NEAR(1.0 / std::log(early / late), 1.715, 1.715 * 0.05);
    // Released with τ 1.43 ms: 20 ms later nothing is left of it but the high-pass's tail.
    const double held = python(ULVO_PEAKOF_SCRIPT, { out, "1.8", "1.9" });
    EXPECT_LT(python(ULVO_PEAKOF_SCRIPT, { out, "1.92", "2.2" }), 0.01 * held);
}

TEST(KeySynthsTool, ElectricPianoSoundsNoteSixtyNineAtOneHundredTenHertz)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("ep.wav");
    const QJsonObject json = runPart("ElectricPianoModel",
        { "--seconds", "0.8", "--events", writeEvents(dir, "at 0.05 note 69 100\nat 0.6 off 69\n"), "--get", "CADs",
            "--out", out, "--json" });
    expectCleanRealtime(json);
    EXPECT_EQ(json.value("voicesMax").toInt(), 1);
    EXPECT_NEAR(python(ULVO_PITCHOF_SCRIPT, { out, "77", "143", "0.1", "0.4" }), 110.0, 110.0 * 0.005);
    const QJsonArray gets = json.value("gets").toArray();
    ASSERT_EQ(gets.size(), 1);
    EXPECT_EQ(gets.first().toObject().value("ints").toArray().first().toInt(), 0) << "silent by the end";
}

} // namespace
