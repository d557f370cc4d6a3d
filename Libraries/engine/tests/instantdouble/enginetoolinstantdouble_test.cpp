// Instant doubling in the whole engine as enginetool render builds it on
// the null device: a sox click track on deck 1 doubled onto deck 2 lands on
// it and keeps within a block, key sync records its tune, and the remote
// road takes a peer's mirrored deck (--peer-state) over its "net://" path.
#include "../deck/enginetoolrun.h"
#include "clicktrack.h"

#include "engine/clientpaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace
{

class EngineToolInstantDouble : public deckcontroltest::ClickTrackTest
{
protected:
    decktest::ToolRun render(const QString& script, QStringList extra = {}) const
    {
        const QString scriptPath = decktest::writeScript(folder, QStringLiteral("double.script"), script);
        EXPECT_FALSE(scriptPath.isEmpty());
        EXPECT_TRUE(QDir(folder.path()).mkpath("user"));
        QStringList args { "render", "--user-data", folder.filePath("user"), "--decks", "2", "--grid", "120", "--rate",
            "44100", "--block", "512", "--seconds", "3", "--script", scriptPath, "--out", folder.filePath("out"),
            "--json" };
        args << extra;
        return decktest::tool(args);
    }
    QString playingDeckOne() const
    {
        return "at 0 set /Engine/Deck1/LoadToDeck " + path + "\n"
            + "at 0 waitfor /Engine/Deck1/Track/SongLoaded Song\\ Loaded 60\n" + "at 0 set /Engine/Deck1/Play Play\n"
            + "at 0 waitfor /Engine/Deck1/PlayState Play 60\n";
    }
};

TEST_F(EngineToolInstantDouble, ALocalDoubleLandsOnTheSourceAndKeepsWithinABlock)
{
    if (!clickTrackReady())
        return;
    ASSERT_FALSE(path.contains(' ')) << "a script word";
    const QString script = playingDeckOne() + "at 1 double-instant 1 2\n"
        + "at 1 waitfor /Engine/Deck2/PlayState Play 20\n" + "at 1.5 position 1\n" + "at 1.5 position 2\n"
        + "at 2.5 position 1\n" + "at 2.5 position 2\n" + "at 2.5 keysync 2\n";
    const decktest::ToolRun run = render(script);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonArray gets = run.json["gets"].toArray();
    EXPECT_TRUE(decktest::entryAt(gets, "double-instant2", 1.0)["ok"].toBool());
    EXPECT_TRUE(decktest::entryAt(gets, "/Engine/Deck2/PlayState", 1.0)["ok"].toBool()) << "started";
    for (const double at : { 1.5, 2.5 }) {
        const double source = decktest::entryAt(gets, "position1", at)["text"].toString().toDouble();
        const double copy = decktest::entryAt(gets, "position2", at)["text"].toString().toDouble();
        EXPECT_GT(source, 44100.0 * 0.5);
        EXPECT_NEAR(copy, source, 512.0) << "at " << at;
    }
    const QJsonObject tune = decktest::entryAt(gets, "tune2", 2.5);
    EXPECT_TRUE(tune["ok"].toBool());
    EXPECT_EQ(tune["source"].toInt(), 1);
    EXPECT_EQ(tune["value"].toDouble(), 0.0) << "the same track: no shift";
}

TEST_F(EngineToolInstantDouble, APeersDeckIsLoadedOverItsNetworkPathAndABleepingOneIsRefused)
{
    if (!clickTrackReady())
        return;
    const QString host = "{6b1e2c3d-4a5f-4e6d-8c7b-9a0f1e2d3c4b}";
    const QString track = "net://6b1e2c3d-4a5f-4e6d-8c7b-9a0f1e2d3c4b/USB/Music/a.wav";
    const auto peer = [&](bool bleep) {
        QFile file(folder.filePath(bleep ? "bleep.json" : "peer.json"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"({"uuid":"%1","properties":{
            "%4":{"string":"Tempo"},
            "/Engine/Deck1/SyncMode":{"string":"Off"},
            "/Engine/Deck1/Track/TrackNetworkPath":{"string":"%2"},
            "/Engine/Deck1/Track/KeyLock":{"state":true},
            "/Engine/Deck1/Track/Bleep":{"state":%3},
            "/Engine/Deck1/Pads/View":{"string":"HOTCUE"},
            "/Engine/Deck1/CurrentBPM":{"value":124}}})")
                       .arg(host, track, bleep ? "true" : "false", EngineClientPaths::kPeerSyncMode)
                       .toUtf8());
        return file.fileName();
    };
    // No file service runs here: the deck is asked for the peer's path and cannot open it.
    const QString script = "at 0.5 double-instant 1 2 peer\nat 0.5 get /Engine/Deck2/Track/TrackName\n"
                           "at 1 get /Engine/Deck2/Track/KeyLock\nat 1 get /Engine/Deck2/Track/TrackLoadSource\n";
    const decktest::ToolRun run = render(script, { "--peer-state", peer(false) });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonArray gets = run.json["gets"].toArray();
    EXPECT_TRUE(decktest::entryAt(gets, "double-instant2", 0.5)["ok"].toBool());
    EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck2/Track/TrackName", 0.5)["text"].toString(), track);
    EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck2/Track/TrackLoadSource", 1.0)["value"].toInt(), 3);
    EXPECT_EQ(decktest::entryAt(gets, "/Engine/Deck2/Track/KeyLock", 1.0)["value"].toBool(), true);

    const decktest::ToolRun refused = render(script, { "--peer-state", peer(true) });
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_FALSE(decktest::entryAt(refused.json["gets"].toArray(), "double-instant2", 0.5)["ok"].toBool());
}

TEST_F(EngineToolInstantDouble, APeerStateThatDoesNotFitIsRefusedWhole)
{
    if (!clickTrackReady())
        return;
    for (const char* text : { "[]", R"({"uuid":"nope","properties":{}})",
             R"({"uuid":"{6b1e2c3d-4a5f-4e6d-8c7b-9a0f1e2d3c4b}","properties":{"/../x":{"state":true}}})",
             R"({"uuid":"{6b1e2c3d-4a5f-4e6d-8c7b-9a0f1e2d3c4b}","properties":{"/x":7}})" }) {
        QFile file(folder.filePath("bad.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        const decktest::ToolRun run = render("at 0 position 1\n", { "--peer-state", file.fileName() });
        EXPECT_EQ(run.exitCode, 2) << text;
        EXPECT_TRUE(run.errors.contains("--peer-state")) << run.errors.toStdString();
    }
}

} // namespace
