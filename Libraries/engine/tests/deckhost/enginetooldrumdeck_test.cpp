// enginetool render in the pad-deck configuration: the drum decks exist with
// their own properties, and a drum deck's set is saved into the user's drum
// deck sets folder, never over an existing file.
#include "../deck/enginetoolrun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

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

} // namespace
