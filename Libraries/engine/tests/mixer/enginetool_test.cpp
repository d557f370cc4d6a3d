#include "../deck/enginetoolrun.h"
#include "../deck/wavchannels.h"

#include "testsupport/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using decktest::readWavChannels;
using decktest::ToolRun;

// enginetool SUBCOMMAND ARGS...
ToolRun enginetool(const QStringList& args, const QString& subcommand = QStringLiteral("mix"))
{
    return decktest::tool(QStringList { subcommand } + args);
}

bool soxSine(const QString& path, int hz, int rate)
{
    return QProcess::execute("sox",
               { "-n", "-r", QString::number(rate), "-c", "2", "-b", "32", "-e", "floating-point", path, "synth", "2",
                   "sine", QString::number(hz), "vol", "0.25" })
        == 0;
}

class EngineToolMix : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("sox").isEmpty())
            GTEST_SKIP() << "sox is not installed";
        a = folder.path() + "/a440.wav";
        b = folder.path() + "/b660.wav";
        ASSERT_TRUE(soxSine(a, 440, 44100));
        ASSERT_TRUE(soxSine(b, 660, 44100));
    }
    QStringList base(const QString& out) const
    {
        // Without the equalisers the channels pass their sines unchanged.
        return { "--rate", "44100", "--block", "512", "--seconds", "1", "--input", "1=" + a, "--input", "2=" + b,
            "--no-eq", "--out", out, "--json" };
    }

    testsupport::TempFolder folder;
    QString a, b;
};

TEST_F(EngineToolMix, MainIsTheSumOfTheSinesAndTheRenderThreadStaysClean)
{
    for (const bool plain : { false, true }) {
        const QString out = folder.path() + (plain ? "/plain" : "/full");
        QStringList args = base(out);
        if (plain)
            args << "--plain";
        const ToolRun run = enginetool(args);
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(run.json["blocks"].toInt(), 87); // ceil(44100 / 512)
        EXPECT_EQ(run.json["frames"].toInt(), 87 * 512);
        const QJsonObject realtime = run.json["realtime"].toObject();
        for (const char* key : { "allocations", "frees", "lockWaits", "logCalls" })
            EXPECT_EQ(realtime[key].toInt(-1), 0) << key;
        const QJsonObject main = run.json["outputs"].toObject()["main.wav"].toObject();
        EXPECT_GT(main["peak"].toDouble(), 0.4);
        EXPECT_LE(main["peak"].toDouble(), 0.5);
        EXPECT_NEAR(main["rms"].toDouble(), 0.25, 0.01); // two sines of 0.25: √(2 · 0.25² / 2)
        EXPECT_DOUBLE_EQ(run.json["outputs"].toObject()["cue.wav"].toObject()["peak"].toDouble(), 0.0);

        const std::vector<std::vector<float>> mix = readWavChannels(out + "/main.wav");
        const std::vector<std::vector<float>> x = readWavChannels(a);
        const std::vector<std::vector<float>> y = readWavChannels(b);
        ASSERT_EQ(mix.size(), 2u);
        ASSERT_EQ(mix[0].size(), 87u * 512u);
        // The main limiter's look-ahead delays the mix by 60 frames at 44.1 kHz;
        // bypassed, it fades to the undelayed mix over the first block.
        const size_t delay = plain ? 0 : 60;
        const size_t from = plain ? 512 : 0;
        for (size_t i = 0; i < delay; ++i)
            ASSERT_EQ(mix[0][i], 0.0f) << i;
        for (size_t i = from; i + delay < 44100; ++i)
            ASSERT_FLOAT_EQ(mix[0][i + delay], x[0][i] + y[0][i]) << i;
    }
}

TEST_F(EngineToolMix, ExternalModePutsEachChannelOnItsPairAndMonoMainHalvesBothSides)
{
    const QString out = folder.path() + "/ext";
    const ToolRun run = enginetool(base(out) << "--mode"
                                             << "external");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonObject outputs = run.json["outputs"].toObject();
    EXPECT_NEAR(outputs["ch1.wav"].toObject()["peak"].toDouble(), 0.25, 1e-3);
    EXPECT_NEAR(outputs["ch2.wav"].toObject()["peak"].toDouble(), 0.25, 1e-3);
    EXPECT_DOUBLE_EQ(outputs["main.wav"].toObject()["peak"].toDouble(), 0.0);
    const std::vector<std::vector<float>> ch1 = readWavChannels(out + "/ch1.wav");
    const std::vector<std::vector<float>> x = readWavChannels(a);
    ASSERT_EQ(ch1.size(), 2u);
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(ch1[1][i], x[1][i]);

    const QString mono = folder.path() + "/mono";
    const ToolRun monoRun = enginetool(base(mono) << "--mono-main");
    ASSERT_EQ(monoRun.exitCode, 0) << monoRun.errors.toStdString();
    EXPECT_EQ(readWavChannels(mono + "/main.wav").size(), 1u);
    EXPECT_NEAR(monoRun.json["outputs"].toObject()["main.wav"].toObject()["rms"].toDouble(), 0.25, 0.01);
}

// The whole engine with the mixer switched external: each deck's channel
// plays on its own pair, the main pair stays silent, and the device's
// missing cue input leaves the cue to the channels' sends.
TEST_F(EngineToolMix, TheWholeEngineRendersWithTheMixerExternal)
{
    ASSERT_FALSE(a.contains(' ')) << "a script word";
    const QString script = folder.path() + "/play.script";
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("at 0 set /Engine/Deck1/LoadToDeck " + a + "\n"
            + "at 0 waitfor /Engine/Deck1/Track/SongLoaded Song\\ Loaded 60\n" + "at 0 set /Engine/Deck1/Play Play\n"
            + "at 0 waitfor /Engine/Deck1/PlayState Play 60\n")
                       .toUtf8());
    }
    const QString out = folder.path() + "/external";
    const QString userData = folder.path() + "/user";
    ASSERT_TRUE(QDir().mkpath(userData));
    const ToolRun run
        = enginetool({ "--user-data", userData, "--decks", "2", "--rate", "44100", "--block", "512", "--seconds", "1",
                         "--script", script, "--set", "/Engine/Mixer/InternalMixerMode=Off", "--out", out, "--json" },
            QStringLiteral("render"));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonObject outputs = run.json["outputs"].toObject();
    EXPECT_GT(outputs["ch1.wav"].toObject()["peak"].toDouble(), 0.05) << "deck 1 on its own pair";
    EXPECT_DOUBLE_EQ(outputs["ch2.wav"].toObject()["peak"].toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(outputs["main.wav"].toObject()["peak"].toDouble(), 0.0) << "the device mixes the main";
    const QJsonObject realtime = run.json["realtime"].toObject();
    for (const char* key : { "allocations", "frees", "lockWaits", "logCalls" })
        EXPECT_EQ(realtime[key].toInt(-1), 0) << key;
}

TEST_F(EngineToolMix, ACueSendsAChannelToTheCueAndABypassSilencesItsSource)
{
    const QString out = folder.path() + "/cue";
    const ToolRun run = enginetool(base(out) << "--cue"
                                             << "1"
                                             << "--bypass"
                                             << "2@0.5");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonObject outputs = run.json["outputs"].toObject();
    EXPECT_NEAR(outputs["cue.wav"].toObject()["peak"].toDouble(), 0.25, 1e-3);
    const std::vector<std::vector<float>> main = readWavChannels(out + "/main.wav");
    const std::vector<std::vector<float>> x = readWavChannels(a);
    ASSERT_EQ(main.size(), 2u);
    // From the block after 0.5 s only channel 1 is heard (60 frames later,
    // through the main limiter's look-ahead).
    for (size_t i = 23040; i + 60 < 44100; ++i)
        ASSERT_FLOAT_EQ(main[0][i + 60], x[0][i]) << i;
}

TEST_F(EngineToolMix, RefusesWhatItCannotDo)
{
    const struct {
        QStringList args;
        int exitCode;
    } rows[] = {
        { { "--rate", "22050", "--block", "512", "--seconds", "1", "--input", "1=" + a, "--out", folder.path() }, 2 },
        { { "--rate", "44100", "--block", "512", "--seconds", "1", "--input", "5=" + a, "--out", folder.path() }, 2 },
        { { "--rate", "44100", "--block", "512", "--seconds", "1", "--input", "1=" + a, "--cue", "3", "--out",
              folder.path() },
            2 },
        { { "--rate", "48000", "--block", "512", "--seconds", "1", "--input", "1=" + a, "--out", folder.path() }, 1 },
        { { "--rate", "44100", "--block", "512", "--seconds", "1", "--input", "1=" + folder.path() + "/none.wav",
              "--out", folder.path() },
            1 },
        { { "--rate", "44100", "--seconds", "1", "--input", "1=" + a }, 2 },
        { { "--rate", "44100", "--block", "512", "--seconds", "61", "--input", "1=" + a, "--out", folder.path() }, 2 },
        { { "--rate", "44100", "--block", "512", "--seconds", "1", "--input", "1=" + a, "--bypass", "1@x", "--out",
              folder.path() },
            2 },
    };
    for (const auto& row : rows) {
        const ToolRun run = enginetool(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << row.args.join(' ').toStdString();
        EXPECT_FALSE(run.errors.isEmpty());
    }
}

} // namespace

namespace
{

// A 32-bit float stereo WAV with both channels `samples`.
bool writeFloatWav(const QString& path, int rate, const std::vector<float>& samples)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray data;
    for (const float s : samples)
        for (int c = 0; c < 2; ++c)
            data.append(reinterpret_cast<const char*>(&s), sizeof s);
    auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    QByteArray h = "RIFF" + u32(static_cast<quint32>(36 + data.size())) + "WAVEfmt " + u32(16) + u16(3) + u16(2)
        + u32(static_cast<quint32>(rate)) + u32(static_cast<quint32>(rate * 8)) + u16(8) + u16(32) + "data"
        + u32(static_cast<quint32>(data.size()));
    return f.write(h + data) == h.size() + data.size();
}

ToolRun blockTool(const QStringList& args)
{
    return enginetool(args, QStringLiteral("block"));
}

} // namespace

TEST(EngineToolBlock, TheLimiterDelaysByItsLookAheadAndReportsItsReduction)
{
    const testsupport::TempFolder folder;
    const struct {
        int rate;
        int latency;
    } rows[] = { { 44100, 60 }, { 48000, 66 } };
    for (const auto& row : rows) {
        std::vector<float> impulse(4096, 0.0f);
        impulse[100] = 0.5f;
        const QString in = folder.path() + "/impulse.wav";
        const QString out = folder.path() + "/out.wav";
        ASSERT_TRUE(writeFloatWav(in, row.rate, impulse));
        const ToolRun run
            = blockTool({ "limiter", "--rate", QString::number(row.rate), "--in", in, "--out", out, "--json" });
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(run.json["latency"].toInt(), row.latency);
        EXPECT_EQ(run.json["gainReduction"].toDouble(), 0.0);
        EXPECT_FLOAT_EQ(run.json["peak"].toDouble(), 0.5);
        for (const char* key : { "allocations", "frees", "lockWaits", "logCalls" })
            EXPECT_EQ(run.json["realtime"].toObject()[key].toInt(-1), 0) << key;
        const std::vector<std::vector<float>> result = readWavChannels(out);
        ASSERT_EQ(result.size(), 2u);
        EXPECT_EQ(result[0][static_cast<size_t>(100 + row.latency)], 0.5f);
    }
    // A full-scale burst against a -40 dB threshold: held, full reduction reported.
    const QString burst = folder.path() + "/burst.wav";
    ASSERT_TRUE(writeFloatWav(burst, 44100, std::vector<float>(44100, 1.0f)));
    const ToolRun held = blockTool({ "limiter", "--rate", "44100", "--param", "thresh=0", "--param", "knee=0", "--in",
        burst, "--out", folder.path() + "/held.wav", "--json" });
    ASSERT_EQ(held.exitCode, 0) << held.errors.toStdString();
    EXPECT_EQ(held.json["gainReduction"].toDouble(), 1.0);
    const std::vector<std::vector<float>> limited = readWavChannels(folder.path() + "/held.wav");
    ASSERT_EQ(limited.size(), 2u);
    EXPECT_NEAR(limited[0].back(), std::pow(10.0, -40.0 / 20.0), 0.0002);
}

// With its three knobs at the centre the channel's equaliser is flat, in
// either character: a sine leaves it at its level (the isolator's gains rise
// from silence over its first 2 ms, a few thousandths of a dB over 3 s).
TEST(EngineToolBlock, TheEqualiserIsFlatAtItsCentre)
{
    const testsupport::TempFolder folder;
    const QString out = folder.path() + "/out.wav";
    constexpr int kRate = 44100;
    for (const double hz : { 60.0, 250.0, 1000.0, 2500.0, 8000.0 }) {
        std::vector<float> tone(3 * kRate);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate));
        const QString in = folder.path() + "/tone.wav";
        ASSERT_TRUE(writeFloatWav(in, kRate, tone));
        const ToolRun bypass = blockTool({ "meter", "--rate", "44100", "--in", in, "--out", out, "--json" });
        ASSERT_EQ(bypass.exitCode, 0) << bypass.errors.toStdString();
        const double level = bypass.json["rms"].toDouble();
        for (const char* type : { "iso", "normal" }) {
            const ToolRun run = blockTool({ "eq", "--param", QStringLiteral("type=") + type, "--rate", "44100", "--in",
                in, "--out", out, "--json" });
            ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
            EXPECT_NEAR(20.0 * std::log10(run.json["rms"].toDouble() / level), 0.0, 0.01) << type << " at " << hz;
        }
    }
}

TEST(EngineToolBlock, RunsEachBlockAndRefusesWhatDoesNotFit)
{
    const testsupport::TempFolder folder;
    const QString in = folder.path() + "/in.wav";
    ASSERT_TRUE(writeFloatWav(in, 44100, std::vector<float>(44100, 0.5f)));
    const QString out = folder.path() + "/out.wav";
    const struct {
        QStringList extra;
        int exitCode;
        double rms;
    } rows[] = {
        { { "volume", "--param", "gain=0.5" }, 0, 0.25 },
        { { "fader" }, 0, 0.5 },
        { { "eq", "--param", "type=normal" }, 0, 0.5 },
        { { "filter" }, 0, 0.5 },
        { { "meter" }, 0, 0.5 },
        { { "cuemix", "--param", "blend=1" }, 0, 0.5 },
        { { "eq", "--param", "bogus=1" }, 2, 0.0 },
        { { "limiter", "--param", "thresh=nan" }, 2, 0.0 },
        { { "reverb" }, 2, 0.0 },
    };
    for (const auto& row : rows) {
        const ToolRun run
            = blockTool(row.extra + QStringList { "--rate", "44100", "--in", in, "--out", out, "--json" });
        EXPECT_EQ(run.exitCode, row.exitCode) << row.extra.join(' ').toStdString();
        if (row.exitCode == 0) {
            // (the volume ramps to its gain over the first block)
            EXPECT_NEAR(run.json["rms"].toDouble(), row.rms, 0.01) << row.extra.join(' ').toStdString();
        }
    }
}
