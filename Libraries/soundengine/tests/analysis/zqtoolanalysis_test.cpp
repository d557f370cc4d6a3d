// zqtool dsp analyse and dsp fft on files the test writes: click tracks at
// three rates, a sine, a triad, rates and sizes it refuses.

#include "analysissignals.h"

#include "soundengine/framework/writewav.h"
#include "soundengine/framework/zqfile.h"
#include "testsupport/besideprogram.h"
#include "testsupport/tempfolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#ifdef ULVO_ZQTOOL_PATH

namespace
{

QJsonObject runZqtool(const QStringList& args, int expectedCode = 0)
{
    QProcess p;
    p.start(testsupport::besideProgram(ULVO_ZQTOOL_PATH), QStringList { "dsp" } + args);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), expectedCode) << p.readAllStandardError().constData();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// `planar`: the channels one after the other.
QString writeWav(const testsupport::TempFolder& folder, const QString& name, const std::vector<float>& planar, int rate,
    int channels = 1)
{
    const QString path = folder.file(name);
    const std::unique_ptr<ZqFile> file = ZqFile::open(QFile::encodeName(path).constData(), ZqFile::Write);
    EXPECT_TRUE(file);
    WriteWAV wav(file.get(), rate, 32, channels);
    EXPECT_TRUE(wav.isValid() && wav.startDataSegment()
        && wav.writeInterleavedFloatData(planar.data(), static_cast<int>(planar.size()), channels)
        && wav.updateDataSegment() && wav.finish());
    return path;
}

TEST(ZqtoolAnalyse, ClickTracksGiveTheirTempoAndSlices)
{
    const testsupport::TempFolder folder;
    for (const int rate : { 44100, 48000, 96000 }) {
        for (const double bpm : { 120.0, 97.0 }) {
            std::vector<int> clicks;
            const std::vector<float> x = analysistest::clickTrack(bpm, rate, 16.0 * 60.0 / bpm, &clicks);
            // Stereo: the same clicks on both channels.
            std::vector<float> planar = x;
            planar.insert(planar.end(), x.begin(), x.end());
            const QJsonObject r = runZqtool({ "analyse", writeWav(folder, "clicks.wav", planar, rate, 2) });
            EXPECT_NEAR(r["tempo"].toDouble(), bpm, 0.1) << rate << " " << bpm;
            EXPECT_NEAR(r["barLength"].toDouble(), 240.0 * rate / bpm, 0.1 * 240.0 * rate / bpm / bpm);
            const QJsonArray slices = r["slices"].toArray();
            EXPECT_EQ(slices.size(), static_cast<int>(clicks.size())) << rate << " " << bpm;
            for (const QJsonValue slice : slices) {
                const int frame = slice.toInt();
                const int nearest = *std::min_element(clicks.begin(), clicks.end(),
                    [frame](int a, int b) { return std::abs(a - frame) < std::abs(b - frame); });
                EXPECT_LE(std::abs(nearest - frame), 0.005 * rate) << rate << " " << bpm << " slice " << frame;
            }
            EXPECT_EQ(r["classes"].toArray().size(), slices.size());
            EXPECT_EQ(r["beatBytes"].toInt(), 60 * (slices.size() + 1));
            const auto frames = static_cast<int>(x.size());
            EXPECT_EQ(r["pitchBytes"].toInt(), 8 * (frames / 256 + 2));
            EXPECT_EQ(r["overview"].toArray().size(), (frames + 39) / 40);
            EXPECT_TRUE(r["restoreOk"].toBool());
            EXPECT_GT(r["confidence"].toDouble(), 0.5);
            // A few tables, never a share of the frames.
            EXPECT_LT(r["allocations"].toDouble(), 200.0);
        }
    }
    const std::vector<float> x = analysistest::clickTrack(120.0, 44100.0, 8.0);
    const QJsonObject simple = runZqtool({ "analyse", writeWav(folder, "simple.wav", x, 44100), "--slicer", "simple" });
    EXPECT_NEAR(simple["tempo"].toDouble(), 120.0, 0.1);
    EXPECT_EQ(simple["slices"].toArray().size(), 16);
    runZqtool({ "analyse", folder.file("simple.wav"), "--slicer", "sometimes" }, 2);
}

TEST(ZqtoolAnalyse, SinePeriodTriadKeyAndRefusals)
{
    const testsupport::TempFolder folder;
    for (const int rate : { 44100, 48000, 96000 }) {
        const QJsonObject sine
            = runZqtool({ "analyse", writeWav(folder, "sine.wav", analysistest::sine(220.0, rate, 2.0), rate) });
        QJsonArray periods = sine["pitchPeriods"].toArray();
        ASSERT_GT(periods.size(), 100);
        const double expected = rate / 220.0;
        for (int i = 10; i < periods.size() - 10; i += 7)
            ASSERT_NEAR(periods[i].toDouble(), expected, 0.01 * expected) << rate << " point " << i;

        const QJsonObject triad = runZqtool(
            { "analyse", writeWav(folder, "triad.wav", analysistest::chord({ 72, 76, 79 }, rate, 2 * rate), rate) });
        EXPECT_EQ(triad["key"].toInt(-1), 0) << rate;
        EXPECT_EQ(triad["mode"].toString(), "major") << rate;
    }

    const std::vector<float> fast = analysistest::sine(220.0, 352800.0, 0.5);
    runZqtool({ "analyse", writeWav(folder, "fast.wav", fast, 352800) }, 2);
    // A file without frames is not a sample the reader delivers (the
    // analyses' own empty case is in their tests).
    runZqtool({ "analyse", writeWav(folder, "empty.wav", {}, 44100) }, 2);
    std::vector<float> broken = analysistest::clickTrack(120.0, 44100.0, 4.0);
    broken[5000] = std::nanf("");
    const QJsonObject nan = runZqtool({ "analyse", writeWav(folder, "nan.wav", broken, 44100) });
    EXPECT_FALSE(nan["ok"].toBool());
    EXPECT_TRUE(nan["tempo"].isDouble());
    runZqtool({ "analyse", folder.file("missing.wav") }, 2);
}

TEST(ZqtoolFft, IdentitiesAndRefusedSizes)
{
    const QJsonObject r = runZqtool({ "fft", "--size", "2048", "--overlap", "4" });
    EXPECT_TRUE(r["impulseFlat"].toBool());
    EXPECT_NEAR(r["roundTripScale"].toDouble(), 2048.0, 0.01);
    EXPECT_NEAR(r["overlapGain"].toDouble(), 2.99994, 1e-4);
    EXPECT_EQ(r["latency"].toInt(), 2048);
    EXPECT_EQ(r["allocations"].toInt(-1), 0);
    const QJsonObject two = runZqtool({ "fft", "--size", "512", "--overlap", "2" });
    EXPECT_NEAR(two["roundTripScale"].toDouble(), 512.0, 0.01);
    runZqtool({ "fft", "--size", "1000", "--overlap", "4" }, 2);
    runZqtool({ "fft", "--size", "2048", "--overlap", "5" }, 2);
    runZqtool({ "fft" }, 2);
}

} // namespace

#endif
