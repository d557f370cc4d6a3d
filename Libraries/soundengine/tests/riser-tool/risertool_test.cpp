// The riser's parts through the tools: enginetool part plays RiserSynth and
// Drop from an events file at 44.1 and 48 kHz (the rise of note 48 at 120
// BPM lasts 8 s, the drop ends about 8.3 s after its note, renders stay
// finite and allocation-free), the whole riser patch plays an 8 s rise, its
// drop and its tails, then falls silent, and zqtool dsp vaosc writes the
// oscillator.
#include "testsupport/besideprogram.h"
#include "ulvo/vfs.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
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
#ifndef ULVO_ZQTOOL_PATH
#error "the build names zqtool"
#endif

namespace
{

QJsonObject run(const char* program, const QStringList& args)
{
    QProcess process;
    process.start(testsupport::besideProgram(program), args);
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

QString writeEvents(const QTemporaryDir& dir, const char* name, const QByteArray& text)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return file.fileName();
}

// The get answers of a run, in order, by the float or byte they hold.
std::vector<QJsonObject> gets(const QJsonObject& json)
{
    std::vector<QJsonObject> out;
    for (const QJsonValue& g : json.value("gets").toArray())
        out.push_back(g.toObject());
    return out;
}

// The block peaks (one per second) of a stereo 32-bit float WAV file.
std::vector<float> peaksPerSecond(const QString& path, int rate)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const int data = bytes.indexOf("data");
    EXPECT_GT(data, 0);
    std::vector<float> peaks;
    if (data < 0)
        return peaks;
    const auto* samples = reinterpret_cast<const float*>(bytes.constData() + data + 8);
    const auto count = static_cast<size_t>((bytes.size() - data - 8) / 4);
    for (size_t i = 0; i < count; ++i) {
        const size_t second = i / (2 * static_cast<size_t>(rate));
        if (second >= peaks.size())
            peaks.push_back(0.0f);
        float value = 0.0f;
        std::memcpy(&value, samples + i, 4);
        peaks[second] = std::max(peaks[second], std::fabs(value));
    }
    return peaks;
}

void expectCleanRender(const QJsonObject& json)
{
    EXPECT_EQ(json.value("nonFinite").toInt(), 0);
    const QJsonObject realtime = json.value("realtime").toObject();
    EXPECT_EQ(realtime.value("allocations").toInt(), 0);
    EXPECT_EQ(realtime.value("lockWaits").toInt(), 0);
}

} // namespace

TEST(RiserTool, NoteFortyEightRisesForEightSeconds)
{
    QTemporaryDir dir;
    const QString events = writeEvents(dir, "rise.txt", "at 0 note 48 100\nat 7.99 get 1039\nat 8 get 1039\n");
    for (const char* rate : { "44100", "48000" }) {
        const QJsonObject json = run(ULVO_ENGINETOOL_PATH,
            { "part", "RiserSynth", "--rate", rate, "--tempo", "120", "--seconds", "8.1", "--events", events, "--get",
                "1037", "--json" });
        const std::vector<QJsonObject> answers = gets(json);
        ASSERT_EQ(answers.size(), 3u) << rate;
        EXPECT_LT(answers[0].value("floats").toArray().at(0).toDouble(), 0.999) << rate;
        EXPECT_NEAR(answers[1].value("floats").toArray().at(0).toDouble(), 1.0, 1e-4) << rate;
        EXPECT_DOUBLE_EQ(answers[2].value("floats").toArray().at(0).toDouble(), 8.0) << rate;
        expectCleanRender(json);
        EXPECT_GT(json.value("peak").toArray().at(0).toDouble(), 0.01);
    }
}

TEST(RiserTool, TheDropFinishesAboutEightPointThreeSecondsAfterItsNote)
{
    QTemporaryDir dir;
    const QString events
        = writeEvents(dir, "drop.txt", "at 0.5 note 60 100\nat 8.7 get 4\nat 8.9 get 4\nat 9.2 get 4\n");
    for (const char* rate : { "44100", "48000" }) {
        const QJsonObject json = run(ULVO_ENGINETOOL_PATH,
            { "part", "Drop", "--rate", rate, "--seconds", "9.3", "--in", "sine:440:-6", "--events", events,
                "--json" });
        const std::vector<QJsonObject> answers = gets(json);
        ASSERT_EQ(answers.size(), 3u);
        EXPECT_EQ(answers[0].value("hex").toString(), "00") << rate; // 8.2 s after the note: still fading
        EXPECT_EQ(answers[1].value("hex").toString(), "01") << rate; // 8.4 s: finished
        EXPECT_EQ(answers[2].value("hex").toString(), "01") << rate;
        expectCleanRender(json);
    }
}

TEST(RiserTool, TheRiserPatchPlaysTheRiseTheDropAndItsTailsThenFallsSilent)
{
    QTemporaryDir dir;
    // Pad 1 at "4 Bars": note 48, 16 beats at 120 BPM; released when the rise is done.
    const QString events = writeEvents(dir, "patch.txt", "at 0 note 48 100\nat 4 part 1 get 1039\nat 8 off 48\n");
    const QString out = dir.filePath("riser.wav");
    const QJsonObject json = run(ULVO_ENGINETOOL_PATH,
        { "part", "DJRiser,RiserSynth,Drop,VacuumDelay,StereoReverb", "--rate", "44100", "--tempo", "120", "--seconds",
            "24", "--param", "Speed11=0.34", "--data", "64=", "--events", events, "--out", out, "--json" });
    expectCleanRender(json);
    const std::vector<QJsonObject> answers = gets(json);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NEAR(answers[0].value("floats").toArray().at(0).toDouble(), 0.5, 0.01);
    const std::vector<float> peaks = peaksPerSecond(out, 44100);
    ASSERT_EQ(peaks.size(), 24u);
    for (int second = 0; second < 8; ++second)
        EXPECT_GT(peaks[static_cast<size_t>(second)], 0.01f) << second;
    EXPECT_GT(peaks[8], 0.01f); // the drop and the tails
    EXPECT_LT(peaks[23], 1e-3f);
    EXPECT_LT(peaks[23], peaks[9]);
}

#ifdef ULVO_RISER_NOISES_SCRIPT
TEST(RiserTool, WithThePackedContentTheRiserPlaysItsNoises)
{
    QTemporaryDir dir;
    QProcess script;
    script.start("sh", { testsupport::besideProgram(ULVO_RISER_NOISES_SCRIPT), dir.filePath("noises") });
    ASSERT_TRUE(script.waitForFinished(120000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().constData();
    ASSERT_TRUE(QDir().mkpath(dir.filePath("content")));
    QString error;
    ASSERT_TRUE(
        ulvoVfsFormat::writePackage(dir.filePath("noises"), dir.filePath("content/RiserNoises.vfsb"), false, &error))
        << error.toStdString();
    const QString events = writeEvents(dir, "pad.txt", "at 0 note 48 100\n");
    const QStringList args { "part", "DJRiser,RiserSynth,Drop,VacuumDelay,StereoReverb", "--rate", "44100", "--tempo",
        "120", "--seconds", "1.5", "--param", "Speed11=0.67", "--data", "64=", "--events", events, "--json" };
    const QJsonObject without = run(ULVO_ENGINETOOL_PATH, args);
    const QJsonObject with = run(ULVO_ENGINETOOL_PATH, args + QStringList { "--content", dir.filePath("content") });
    expectCleanRender(with);
    const double a = without.value("rms").toArray().at(0).toDouble();
    const double b = with.value("rms").toArray().at(0).toDouble();
    EXPECT_GT(a, 1e-3);
    EXPECT_GT(std::fabs(b - a), 0.01 * a) << a << " " << b; // the noise joins the sound
    // A content folder that is not there is an error, not a riser without noise.
    QProcess missing;
    missing.start(
        testsupport::besideProgram(ULVO_ENGINETOOL_PATH), args + QStringList { "--content", dir.filePath("nowhere") });
    EXPECT_TRUE(missing.waitForFinished(120000));
    EXPECT_EQ(missing.exitCode(), 1);
}
#endif

TEST(RiserTool, VaOscWritesTheOscillator)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("saw.wav");
    const QJsonObject json = run(ULVO_ZQTOOL_PATH,
        { "dsp", "vaosc", "--type", "saw", "--freq", "1000", "--rate", "44100", "--seconds", "0.5", "--out", out });
    EXPECT_EQ(json.value("frames").toInt(), 22050);
    EXPECT_EQ(json.value("badValues").toInt(), 0);
    EXPECT_EQ(json.value("allocations").toInt(), 0);
    EXPECT_GT(json.value("peak").toDouble(), 0.4);
    EXPECT_GT(QFile(out).size(), 22050 * 4);
}
