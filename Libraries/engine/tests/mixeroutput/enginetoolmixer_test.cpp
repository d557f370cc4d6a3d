#include "../deck/enginetoolrun.h"
#include "../deck/wavchannels.h"
#include "../mixerblocks/blockstestsupport.h"

#include "engine/mixer/metercontrol.h"

#include "state/statemap.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

class EngineToolMixer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("sox").isEmpty())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(decktest::makeRenderFolders(folder));
    }
    QString make(const char* name, const QStringList& synth) const
    {
        const QString path = folder.filePath(QString::fromLatin1(name));
        EXPECT_EQ(QProcess::execute(
                      "sox", QStringList { "-n", "-r", "44100", "-c", "2", "-b", "24", path, "synth", "3" } + synth),
            0);
        return path;
    }
    decktest::ToolRun render(const QString& input, const QString& script, const QStringList& extra = {})
    {
        // Channel 1 plays straight to the main bus, not through a side of the
        // crossfader, and without the equaliser's colour or the trim: the
        // levels are the file's.
        const QString path = decktest::writeScript(folder, QStringLiteral("script"),
            "at 0 set /Engine/Mixer/Channel1/Crossfader/SendLeft Inactive\n" + script);
        EXPECT_FALSE(path.isEmpty());
        return decktest::tool(
            QStringList { "render", "--user-data", folder.filePath("user"), "--decks", "1", "--rate", "44100",
                "--block", "512", "--seconds", "2", "--all-mixer", "--set-config", "Equalizer=False", "--set-config",
                "Trim=False", "--input", "1=" + input, "--script", path, "--out", out(), "--json" }
                + extra,
            300000);
    }
    QString out() const { return folder.filePath("out"); }
    static QJsonObject get(const decktest::ToolRun& run, const QString& path)
    {
        for (const QJsonValue& g : run.json["gets"].toArray()) {
            if (g.toObject()["path"].toString() == path)
                return g.toObject();
        }
        return {};
    }

    QTemporaryDir folder;
};

TEST_F(EngineToolMixer, TheMainMeterFollowsTheOutputAndARecordingIsSaved)
{
    const QString sine = make("sine.wav", { "sine", "440", "vol", "0.1" });
    const decktest::ToolRun run = render(sine,
        "at 0 set /Engine/Mixer/Main/Recorder/Record On\n"
        "at 0 set /Engine/Mixer/Channel1/Volume/Level 1\n"
        "at 1.5 get /Engine/Mixer/Main/Meter/VolumeMeter\n"
        "at 1.5 get /Engine/Mixer/Main/Meter/VolumeClipped\n"
        "at 1.5 get /Engine/Mixer/Crossfader/Position\n",
        { "--save-answer", "saved.wav" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const double peak = run.json["outputs"].toObject()["main.wav"].toObject()["peak"].toDouble();
    EXPECT_NEAR(20.0 * std::log10(peak), -20.0, 0.1) << "the sine reaches the main output at -20 dBFS";
    const double meter = get(run, "/Engine/Mixer/Main/Meter/VolumeMeter")["value"].toDouble();
    EXPECT_NEAR(meter, MeterControl::calculateMeterValue(static_cast<float>(peak)), 1.0 / 255.0);
    EXPECT_NEAR(meter, 0.5, 1.0 / 255.0);
    EXPECT_FALSE(get(run, "/Engine/Mixer/Main/Meter/VolumeClipped")["value"].toBool());
    EXPECT_TRUE(get(run, "/Engine/Mixer/Crossfader/Position")["registered"].toBool());

    EXPECT_EQ(run.json["recording"].toObject()["message"].toString(), QString());
    const blockstest::WavFile saved = blockstest::readWav(QDir(out()).filePath("saved.wav"));
    ASSERT_TRUE(saved.ok) << run.errors.toStdString();
    EXPECT_EQ(saved.channels, 2);
    EXPECT_EQ(saved.bits, 24);
    EXPECT_NEAR(static_cast<double>(saved.frames()) / 44100.0, 2.0, 0.1);
    double sum = 0.0;
    for (float v : saved.samples[0])
        sum += static_cast<double>(v) * v;
    const double rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, saved.frames())));
    const double mainRms = run.json["outputs"].toObject()["main.wav"].toObject()["rms"].toDouble();
    EXPECT_NEAR(rms, mainRms, 0.05 * mainRms) << "the recording holds the main output";

    // Sample for sample: the recording is the captured main output from where it started.
    const std::vector<std::vector<float>> main = decktest::readWavChannels(QDir(out()).filePath("main.wav"));
    ASSERT_EQ(main.size(), 2u);
    const std::size_t frames = std::min(saved.frames(), main[0].size());
    ASSERT_GT(frames, 4096u);
    const auto worstFrom = [&](std::size_t start, std::size_t count) {
        float worst = 0.0f;
        for (std::size_t c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < count && start + i < main[c].size(); ++i)
                worst = std::max(worst, std::fabs(saved.samples[c][i] - main[c][start + i]));
        }
        return worst;
    };
    std::size_t start = 0;
    float best = worstFrom(0, 4096);
    for (std::size_t candidate = 1; candidate <= 8192 && best > 1e-4f; ++candidate) {
        if (const float w = worstFrom(candidate, 4096); w < best) {
            best = w;
            start = candidate;
        }
    }
    const std::size_t overlap = std::min(saved.frames(), main[0].size() - start);
    EXPECT_GT(overlap, saved.frames() - 512) << "nearly all of the recording lies inside the output";
    EXPECT_LT(worstFrom(start, overlap), 1e-4f) << "recording starts " << start << " frames into the output";
}

TEST_F(EngineToolMixer, AFullScaleSquareClipsTheMeterAndTheLimiterHoldsThePeak)
{
    const QString square = make("square.wav", { "square", "200", "vol", "1.0" });
    const decktest::ToolRun run = render(square,
        "at 0 set /Engine/Mixer/Channel1/Volume/Level 1\n"
        "at 1.5 get /Engine/Mixer/Main/Meter/VolumeClipped\n"
        "at 1.5 get /Engine/Mixer/Main/Limiter/GainReduction\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(get(run, "/Engine/Mixer/Main/Meter/VolumeClipped")["value"].toBool());
    const double peak = run.json["outputs"].toObject()["main.wav"].toObject()["peak"].toDouble();
    EXPECT_LE(20.0 * std::log10(peak), -0.1 + 0.2);
}

TEST_F(EngineToolMixer, ACancelledSaveDeletesTheRecording)
{
    const QString sine = make("sine.wav", { "sine", "440", "vol", "0.1" });
    const decktest::ToolRun run
        = render(sine, "at 0 set /Engine/Mixer/Main/Recorder/Record On\n", { "--save-answer", "cancel" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QString file = run.json["recording"].toObject()["file"].toString();
    EXPECT_FALSE(file.isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(folder.filePath("runtime/Recordings")).filePath(file)));
}

} // namespace
