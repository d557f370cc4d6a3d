// The analogue poly synth through the one part renderer, enginetool part:
// eight overlapping notes and a ninth that steals with a fade, legato
// without a second attack, and a controller-84 glide from key 36, measured
// by python (sample steps, Goertzel pitch) and from the written WAV.
#include "../parttooltest.h"
#include "testsupport/besideprogram.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

using parttool::expectCleanRealtime;
using parttool::python;
using parttool::writeEvents;

constexpr int kRate = 44100;

QJsonObject runPart(const QStringList& arguments)
{
    return parttool::runPartJson(QStringList { "AnaloguePoly" } + arguments);
}

std::vector<float> readLeft(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    const QByteArray bytes = file.readAll();
    const int data = bytes.indexOf("data");
    std::vector<float> left;
    for (int at = data + 8; data >= 0 && at + 8 <= bytes.size(); at += 8) {
        float v = 0.0f;
        std::memcpy(&v, bytes.constData() + at, 4);
        left.push_back(v);
    }
    return left;
}

double rms(const std::vector<float>& x, double from, double to)
{
    const auto a = static_cast<std::size_t>(from * kRate);
    const auto b = std::min(x.size(), static_cast<std::size_t>(to * kRate));
    double sum = 0.0;
    for (std::size_t i = a; i < b; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0.0;
}

} // namespace

TEST(AnaloguePolyTool, EightNotesSoundAndANinthStealsWithAFade)
{
    QTemporaryDir dir;
    QString text;
    for (int i = 0; i < 8; ++i)
        text += QStringLiteral("at %1 note %2 100\n").arg(0.1 * (i + 1)).arg(48 + 2 * i);
    text += QStringLiteral("at 1.0 note 72 100\n");
    const QString out = dir.filePath("steal.wav");
    // A dark, smooth sound: a cut voice would show as a step far above the waveform's own.
    const QJsonObject json = runPart({ "--seconds", "1.3", "--events", writeEvents(dir, text), "--param",
        "LpfCutoff=0.35", "--param", "LpfKey=0", "--param", "Doubling=0", "--out", out, "--json" });
    expectCleanRealtime(json);
    EXPECT_GE(json.value("voicesMax").toInt(), 8);
    const std::vector<float> left = readLeft(out);
    ASSERT_GE(left.size(), static_cast<std::size_t>(1.25 * kRate));
    // Eight voices at once, and eight notes louder than one.
    EXPECT_GT(rms(left, 0.85, 0.99), 1.5 * rms(left, 0.12, 0.2));
    const double before = python(ULVO_STEPS_SCRIPT, { out, "0.9", "0.99" });
    const double steal = python(ULVO_STEPS_SCRIPT, { out, "0.999", "1.03" });
    EXPECT_GT(before, -90.0) << "it sounds";
    // No step at the steal beyond the waveform's own by more than -40 dBFS.
    EXPECT_LT(std::pow(10.0, steal / 20.0) - std::pow(10.0, before / 20.0), 0.01);
}

TEST(AnaloguePolyTool, PolyphonyOneGoesLegatoWithoutASecondAttack)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("legato.wav");
    const QJsonObject json
        = runPart({ "--seconds", "2.2", "--events", writeEvents(dir, "at 0.1 note 60 100\nat 1.5 note 67 100\n"),
            "--param", "Polyphony=0", "--param", "Env2Att=0.6", "--param", "Env2Dec=0.6", "--param", "Env2Sus=0.3",
            "--param", "Doubling=0", "--out", out, "--json" });
    expectCleanRealtime(json);
    EXPECT_EQ(json.value("voicesMax").toInt(), 1);
    const std::vector<float> left = readLeft(out);
    const double sustain = rms(left, 1.3, 1.5);
    ASSERT_GT(sustain, 1e-4);
    EXPECT_GT(rms(left, 0.45, 0.55), 2.0 * sustain) << "the one attack peaks well above the sustain";
    double loudest = 0.0;
    for (double t = 1.5; t < 2.1; t += 0.02)
        loudest = std::max(loudest, rms(left, t, t + 0.02));
    EXPECT_LT(loudest, 1.5 * sustain) << "no second attack";
    // The second note's pitch: a fifth above the first (key offset -24: 98 Hz).
    EXPECT_NEAR(python(ULVO_PITCHOF_SCRIPT, { out, "60", "140", "1.7", "0.4" }), 98.0, 98.0 * 0.005);
}

TEST(AnaloguePolyTool, ControllerEightyFourGlidesFromKeyThirtySix)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("glide.wav");
    const QJsonObject json
        = runPart({ "--seconds", "0.6", "--events", writeEvents(dir, "at 0.05 cc 84 60\nat 0.1 note 72 100\n"),
            "--param", "GlideTime=1", "--param", "Doubling=0", "--out", out, "--json" });
    expectCleanRealtime(json);
    // Key 36 is two octaves below middle C; the slow glide barely moves in half a second.
    const double keyThirtySix = 261.62558 / 4.0;
    EXPECT_NEAR(python(ULVO_PITCHOF_SCRIPT, { out, "40", "200", "0.12", "0.3" }), keyThirtySix, keyThirtySix * 0.005);
}
