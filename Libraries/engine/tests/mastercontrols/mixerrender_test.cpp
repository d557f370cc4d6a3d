// The channel controls heard through enginetool render with every mixer
// block on: a 1 kHz sine made by sox on channel 1 through the null device.
#include "../deck/enginetoolrun.h"
#include "../deck/wavchannels.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>

namespace
{

class MixerRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("sox").isEmpty())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(QDir().mkpath(folder.filePath("runtime")));
        qputenv("XDG_RUNTIME_DIR", folder.filePath("runtime").toLocal8Bit());
        sine = folder.filePath("sine.wav");
        ASSERT_EQ(QProcess::execute("sox",
                      { "-n", "-r", "44100", "-c", "2", "-b", "24", sine, "synth", "3", "sine", "1000", "vol", "0.5" }),
            0);
    }
    decktest::ToolRun render(const QString& name, const QStringList& extra)
    {
        const QString user = folder.filePath(name + "-user");
        EXPECT_TRUE(QDir().mkpath(user));
        // Three decks: the mixer builds a channel per deck, and the cases reach channel 3.
        return decktest::tool(
            QStringList { "render", "--user-data", user, "--decks", "3", "--rate", "44100", "--block", "512",
                "--seconds", "1", "--all-mixer", "--input", "1=" + sine, "--out", folder.filePath(name), "--json" }
                + extra,
            300000);
    }
    static double peakDb(const decktest::ToolRun& run)
    {
        const double peak = run.json["outputs"].toObject()["main.wav"].toObject()["peak"].toDouble();
        return peak > 0.0 ? 20.0 * std::log10(peak) : -400.0;
    }
    QString property(const decktest::ToolRun& run, const char* path) const
    {
        return run.json["properties"].toObject()[QLatin1String(path)].toString();
    }

    QTemporaryDir folder;
    QString sine;
};

} // namespace

TEST_F(MixerRender, ALeftChannelIsSilentWithTheCrossfaderHardRight)
{
    const decktest::ToolRun right = render("right",
        { "--set", "/Engine/Mixer/Crossfader/Position=100", "--get", "/Engine/Mixer/Channel1/Crossfader/SendLeft",
            "--get", "/Engine/Mixer/Channel1/Crossfader/SendRight" });
    ASSERT_EQ(right.exitCode, 0) << right.errors.toStdString();
    EXPECT_EQ(property(right, "/Engine/Mixer/Channel1/Crossfader/SendLeft"), "Active");
    EXPECT_EQ(property(right, "/Engine/Mixer/Channel1/Crossfader/SendRight"), "Inactive");
    EXPECT_LT(peakDb(right), -90.0);
    // The channel's fader open and its trim left out: the level is the file's.
    const decktest::ToolRun left = render("left",
        { "--set", "/Engine/Mixer/Crossfader/Position=0", "--set", "/Engine/Mixer/Channel1/Volume/Level=1",
            "--set-config", "Trim=False" });
    ASSERT_EQ(left.exitCode, 0) << left.errors.toStdString();
    EXPECT_GT(peakDb(left), -12.0) << "hard left the channel is heard";
    const QJsonObject realtime = left.json["realtime"].toObject();
    EXPECT_EQ(realtime["allocations"].toInt(), 0);
    EXPECT_EQ(realtime["lockWaits"].toInt(), 0);
}

TEST_F(MixerRender, AnOffSendBypassesTheBankSampleForSample)
{
    const QStringList past { "--set", "/Engine/Mixer/Crossfader/Position=0" };
    const decktest::ToolRun withBanks
        = render("banks", past + QStringList { "--get", "/Engine/Mixer/Channel1/FxSend1" });
    const decktest::ToolRun withoutBanks = render("dry", past + QStringList { "--set-config", "FxBanks=False" });
    const decktest::ToolRun sent = render("sent", past + QStringList { "--set", "/Engine/Mixer/Channel1/FxSend1=On" });
    ASSERT_EQ(withBanks.exitCode, 0) << withBanks.errors.toStdString();
    ASSERT_EQ(withoutBanks.exitCode, 0) << withoutBanks.errors.toStdString();
    ASSERT_EQ(sent.exitCode, 0) << sent.errors.toStdString();
    EXPECT_EQ(property(withBanks, "/Engine/Mixer/Channel1/FxSend1"), "Off");
    // The bank's block follows its send (an empty bank sounds the same either way).
    const QJsonObject offBypass = withBanks.json["fxBankBypassed"].toObject();
    const QJsonObject onBypass = sent.json["fxBankBypassed"].toObject();
    ASSERT_TRUE(offBypass["Channel1/FxSend1"].isBool());
    EXPECT_TRUE(offBypass["Channel1/FxSend1"].toBool());
    ASSERT_TRUE(onBypass["Channel1/FxSend1"].isBool());
    EXPECT_FALSE(onBypass["Channel1/FxSend1"].toBool());
    EXPECT_TRUE(onBypass["Channel1/FxSend2"].toBool()) << "the other bank stays bypassed";
    EXPECT_FALSE(withoutBanks.json.contains("fxBankBypassed"));
    const auto wet = decktest::readWavChannels(folder.filePath("banks/main.wav"));
    const auto dry = decktest::readWavChannels(folder.filePath("dry/main.wav"));
    ASSERT_EQ(wet.size(), 2u);
    ASSERT_EQ(dry.size(), 2u);
    ASSERT_EQ(wet[0].size(), dry[0].size());
    ASSERT_GT(wet[0].size(), 0u);
    // The bank's first bypass makes the effect chain ask for its own bypass,
    // which the channel fades over one block: the first three blocks are left out.
    const size_t settled = 3 * 512;
    size_t differing = 0;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = settled; i < wet[c].size(); ++i)
            differing += wet[c][i] != dry[c][i];
    EXPECT_EQ(differing, 0u);
}

TEST_F(MixerRender, EqualiserTextsForTheFiveKnobPositions)
{
    const char* paths[] = { "/Engine/Mixer/Channel1/Equalizer/EqHigh", "/Engine/Mixer/Channel1/Equalizer/EqMid",
        "/Engine/Mixer/Channel1/Equalizer/EqLow", "/Engine/Mixer/Channel2/Equalizer/EqHigh",
        "/Engine/Mixer/Channel3/Equalizer/EqHigh" };
    const char* given[] = { "-15", "-7.5", "0", "3", "6" };
    const char* shown[] = { "-15.0 dB", "-7.5 dB", "0.0 dB", "3.0 dB", "6.0 dB" };
    QStringList extra;
    for (size_t i = 0; i < 5; ++i)
        extra << "--set" << QString::fromLatin1(paths[i]) + "=" + given[i] << "--get" << paths[i];
    const decktest::ToolRun run = render("eq", extra);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(property(run, paths[i]), shown[i]) << paths[i];
}

TEST_F(MixerRender, TheMasterAndChannelStatesComeBackAfterARestartAsSaved)
{
    const char* kept[][2] = { { "/Engine/Master/TripletMode", "On" }, { "/Engine/Master/VisibleDeckCount", "4" },
        { "/Engine/Master/WaveformZoom", "12s" }, { "/Engine/Mixer/Channel1/Crossfader/SendRight", "Active" },
        { "/Engine/Mixer/Channel2/Equalizer/EqLow", "3.0 dB" } };
    const char* reset[][2] = { { "/Engine/Master/Metronome", "Off" }, { "/Engine/Master/WaitingForDownbeat", "Off" },
        { "/Engine/Mixer/Channel1/FxSend1", "Off" } };
    QStringList extra { "--restart", "--set", "/Engine/Master/Metronome=On", "--set",
        "/Engine/Master/WaitingForDownbeat=On", "--set", "/Engine/Mixer/Channel1/FxSend1=On", "--set",
        "/Engine/Mixer/Channel2/Equalizer/EqLow=3", "--set", "/Engine/Master/WaveformZoom=12" };
    for (const auto& row : kept) {
        if (QLatin1String(row[0]) != QLatin1String("/Engine/Mixer/Channel2/Equalizer/EqLow")
            && QLatin1String(row[0]) != QLatin1String("/Engine/Master/WaveformZoom"))
            extra << "--set" << QString::fromLatin1(row[0]) + "=" + row[1];
        extra << "--get" << row[0];
    }
    for (const auto& row : reset)
        extra << "--get" << row[0];
    const decktest::ToolRun run = render("restart", extra);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    for (const auto& row : kept)
        EXPECT_EQ(property(run, row[0]), row[1]) << row[0];
    for (const auto& row : reset)
        EXPECT_EQ(property(run, row[0]), row[1]) << row[0];
    EXPECT_EQ(property(run, "/Engine/Mixer/Channel1/Crossfader/SendLeft"), "") << "not asked";
}
