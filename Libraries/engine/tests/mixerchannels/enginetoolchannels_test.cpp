#include "../deck/enginetoolrun.h"
#include "../deck/wavchannels.h"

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

// A deck previewed through its channel of the every-switch mixer: deck types
// switched from the script, and the channel's DJ delay heard in the output.
TEST(EngineToolChannels, RenderPreviewsADeckThroughItsChannelWithTheDJDelay)
{
    if (QStandardPaths::findExecutable("sox").isEmpty())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(QDir().mkpath(folder.filePath("user")));
    ASSERT_TRUE(QDir().mkpath(folder.filePath("runtime")));
    qputenv("XDG_RUNTIME_DIR", folder.filePath("runtime").toLocal8Bit());
    // Four 2 ms clicks a second apart.
    const QString clicks = folder.filePath("clicks.wav");
    ASSERT_EQ(QProcess::execute("sox",
                  { "-n", "-r", "44100", "-c", "2", "-b", "24", clicks, "synth", "0.002", "sine", "1000", "pad", "0.5",
                      "0.498", "repeat", "3" }),
        0);
    const QString script = folder.filePath("script");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Straight to the main bus with the fader open and no colour from the
    // equaliser or the trim.
    file.write("at 0 set /Engine/Mixer/Channel1/Crossfader/SendLeft Inactive\n"
               "at 0 set /Engine/Mixer/Channel1/Volume/Level 1\n"
               "at 0 set /Engine/Mixer/Channel1/DJFx/Type Delay\n"
               "at 0 set /Engine/Mixer/Channel1/DJFx/Rate 1/4\n"
               "at 0 set /Engine/Mixer/Channel1/DJFx/Active On\n"
               "at 0 set /Engine/Mixer/Channel1/DSPType ZIR\n"
               "at 0.1 get /Engine/Mixer/Channel1/DSPType\n"
               "at 0.1 get /Engine/Deck1/CurrentMixerBPM\n");
    file.close();
    const decktest::ToolRun run = decktest::tool(
        { "render", "--user-data", folder.filePath("user"), "--decks", "1", "--rate", "44100", "--block", "512",
            "--seconds", "2", "--all-mixer", "--set-config", "Equalizer=False", "--set-config", "Trim=False", "--input",
            "1=" + clicks, "--script", script, "--out", folder.filePath("out"), "--json" },
        300000);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    for (const QJsonValue& g : run.json["gets"].toArray()) {
        const QJsonObject get = g.toObject();
        if (get["path"].toString().endsWith("DSPType"))
            EXPECT_EQ(get["text"].toString(), QStringLiteral("Track")) << "no drum deck here: back to the track";
        else
            EXPECT_DOUBLE_EQ(get["value"].toDouble(), 120.0);
    }
    const std::vector<std::vector<float>> main
        = decktest::readWavChannels(QDir(folder.filePath("out")).filePath("main.wav"));
    ASSERT_EQ(main.size(), 2u);
    std::vector<size_t> onsets;
    for (size_t i = 0; i < main[0].size(); ++i) {
        if (std::fabs(main[0][i]) > 0.02f) {
            onsets.push_back(i);
            i += 3000;
        }
    }
    // Each click, then its echo a quarter beat of 120 BPM later (5512.5 frames).
    ASSERT_GE(onsets.size(), 4u);
    for (size_t k = 0; k + 1 < onsets.size(); k += 2)
        EXPECT_NEAR(static_cast<double>(onsets[k + 1] - onsets[k]), 5513.0, 1.0) << "click at " << onsets[k];
}

} // namespace
