// enginetool render in the pad-deck configuration: the drum decks exist with
// their own properties, and a drum deck's set is saved into the user's drum
// deck sets folder, never over an existing file.
#include "../deck/enginetoolrun.h"
#include "../deck/wavchannels.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

namespace
{

decktest::ToolRun renderPadDecks(const QTemporaryDir& folder, const QStringList& extra)
{
    QStringList args { "render", "--user-data", folder.filePath("user"), "--config", "ULVODJ", "--decks", "2", "--rate",
        "44100", "--block", "512", "--seconds", "0.5", "--out", folder.filePath("out"), "--json" };
    args << extra;
    return decktest::tool(args);
}

TEST(EngineToolDrumDeck, ShowsTheDrumDecksAndSavesASet)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("user"));
    const decktest::ToolRun run = renderPadDecks(folder,
        { "--get", "/Engine/Deck1/ZIR/SetName", "--get", "/Engine/Deck1/ZIR/EditBar", "--get", "/Engine/Deck1/ZIR/Key",
            "--get", "/Engine/Deck1/ZIR/RenderTempo", "--get", "/Engine/Deck2/ZIR/SetName", "--get",
            "/Engine/Deck1/ZIR/Pad8/Name", "--save-drum-set", "1=My Set" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonObject properties = run.json["properties"].toObject();
    EXPECT_EQ(properties["/Engine/Deck1/ZIR/SetName"].toString(), "Drum Deck Set 1");
    EXPECT_EQ(properties["/Engine/Deck1/ZIR/EditBar"].toString(), "Auto");
    EXPECT_EQ(properties["/Engine/Deck1/ZIR/Key"].toString(), "-");
    EXPECT_EQ(properties["/Engine/Deck1/ZIR/RenderTempo"].toString(), "120");
    EXPECT_EQ(properties["/Engine/Deck2/ZIR/SetName"].toString(), "Drum Deck Set 2");
    EXPECT_EQ(properties["/Engine/Deck1/ZIR/Pad8/Name"].toString(), "Pad 8");

    const QString set = QDir(folder.filePath("user")).filePath("DrumDecks/My Set.jdrumset");
    EXPECT_EQ(run.json["drumSets"].toObject()["1"].toString(), set);
    QFile file(set);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    const QJsonObject zir = QJsonDocument::fromJson(bytes).object()["data"].toObject()["ZIR"].toObject();
    ASSERT_FALSE(zir.isEmpty()) << "the drum deck's subtree, keyed by its node id";
    EXPECT_TRUE(zir["children"].toObject().contains("Pad3"));

    // Saved again: the file is there and nobody answers the question, so it stays.
    const decktest::ToolRun again = renderPadDecks(folder, { "--save-drum-set", "1=My Set" });
    EXPECT_NE(again.exitCode, 0);
    EXPECT_TRUE(again.json["drumSets"].toObject()["1"].isNull());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);

    // The desktop configuration has no drum decks to save.
    const decktest::ToolRun desktop = decktest::tool(
        { "render", "--user-data", folder.filePath("user"), "--decks", "1", "--rate", "44100", "--block", "512",
            "--seconds", "0.2", "--save-drum-set", "1=Other", "--out", folder.filePath("out"), "--json" });
    EXPECT_NE(desktop.exitCode, 0);
    EXPECT_TRUE(desktop.errors.contains("no drum deck")) << desktop.errors.toStdString();
}

// A drum pad given a sample through "NewSamplePath" takes its name from the
// file, and its "TriggerPad" at 0.5 s is silent before and sounds within one
// block and 10 ms after, through the drum-typed channel into the main output.
TEST(EngineToolDrumDeck, ATriggeredPadSoundsOnTimeInTheMainOutput)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("user"));
    const QString kick = folder.filePath("kick.wav");
    ASSERT_EQ(
        QProcess::execute("sox", { "-n", "-r", "44100", "-b", "16", "-c", "1", kick, "synth", "0.1", "sine", "100" }),
        0);
    // The drum deck keeps its own beat: with live triggers quantised a hit
    // would wait for the trigger grid, so they are switched off (on the
    // active drum deck, which alone takes writes) to sound at once.
    const QString script = decktest::writeScript(folder, "pads.txt",
        "at 0 set /Engine/Mixer/Channel1/DSPType ZIR\n"
        "at 0 set /Engine/Deck1/Type ZIR Deck\n"
        "at 0.1 set /Engine/Deck1/ZIR/Pad1/NewSamplePath "
            + kick
            + "\n"
              "at 0.1 setn /Engine/Deck1/ZIR/LiveQuantize 0\n"
              "at 0.5 set /Engine/Deck1/ZIR/Pad1/TriggerPad 100\n");
    const decktest::ToolRun run = decktest::tool({ "render", "--user-data", folder.filePath("user"), "--config",
        "ULVODJ", "--decks", "2", "--rate", "44100", "--block", "512", "--seconds", "1.2", "--out",
        folder.filePath("out"), "--script", script, "--get", "/Engine/Deck1/ZIR/Pad1/Name", "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.json["properties"].toObject()["/Engine/Deck1/ZIR/Pad1/Name"].toString(), "kick");
    const std::vector<std::vector<float>> main
        = decktest::readWavChannels(QDir(folder.filePath("out")).filePath("main.wav"));
    ASSERT_EQ(main.size(), 2u);
    std::size_t onset = main[0].size();
    for (std::size_t i = 0; i < main[0].size(); ++i) {
        if (std::fabs(main[0][i]) > 1e-4f || std::fabs(main[1][i]) > 1e-4f) {
            onset = i;
            break;
        }
    }
    ASSERT_LT(onset, main[0].size()) << "the pad sounds";
    const double at = static_cast<double>(onset) / 44100.0;
    EXPECT_GE(at, 0.5 - 512.0 / 44100.0) << "silent before its trigger's block";
    EXPECT_LE(at, 0.5 + 512.0 / 44100.0 + 0.010);

    // Mixed outside (the internal mixer off), the pad sounds in its channel's file instead.
    const QString external = decktest::writeScript(folder, "external.txt",
        "at 0 set /Engine/Mixer/InternalMixerMode Off\n"
        "at 0 set /Engine/Mixer/Channel1/DSPType ZIR\n"
        "at 0 set /Engine/Deck1/Type ZIR Deck\n"
        "at 0.1 set /Engine/Deck1/ZIR/Pad1/NewSamplePath "
            + kick
            + "\n"
              "at 0.1 setn /Engine/Deck1/ZIR/LiveQuantize 0\n"
              "at 0.5 set /Engine/Deck1/ZIR/Pad1/TriggerPad 100\n");
    const decktest::ToolRun outside = decktest::tool({ "render", "--user-data", folder.filePath("user"), "--config",
        "ULVODJ", "--decks", "2", "--rate", "44100", "--block", "512", "--seconds", "1.2", "--out",
        folder.filePath("external"), "--script", external, "--json" });
    ASSERT_EQ(outside.exitCode, 0) << outside.errors.toStdString();
    const QJsonObject outputs = outside.json["outputs"].toObject();
    EXPECT_GT(outputs["ch1.wav"].toObject()["peak"].toDouble(), 0.1);
    EXPECT_EQ(outputs["ch2.wav"].toObject()["peak"].toDouble(), 0.0);
    EXPECT_EQ(outputs["main.wav"].toObject()["peak"].toDouble(), 0.0);
}

} // namespace
