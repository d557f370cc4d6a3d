// enginetool render over the whole engine: a generated file named in the
// deck's "LoadToDeck" reaches its track deck and plays by "Play", and the deck's speed fader
// moved by normalised writes shows the deviation of its range.
#include "../deck/enginetoolrun.h"
#include "deckcontroltestsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <iterator>

namespace
{

// Script lines that load `wav` through "LoadToDeck" and wait until deck 1 plays it.
QString loadAndPlayLines(const QString& wav)
{
    return "at 0 set /Engine/Deck1/LoadToDeck " + wav + "\n"
        + "at 0 waitfor /Engine/Deck1/Track/SongLoaded Song\\ Loaded 60\n" + "at 0 set /Engine/Deck1/Play Play\n"
        + "at 0 waitfor /Engine/Deck1/PlayState Play 60\n";
}

// Eight seconds of one deck at 44.1 kHz, played by `script`.
decktest::ToolRun renderOneDeck(const QTemporaryDir& folder, const QString& script)
{
    return decktest::tool({ "render", "--user-data", folder.filePath("user"), "--decks", "1", "--rate", "44100",
        "--block", "512", "--seconds", "8", "--script", script, "--out", folder.filePath("out"), "--json" });
}

TEST(EngineToolDeckHost, LoadToDeckNamesTheTrackOfTheDeck)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString wav = deckcontroltest::soxSine(folder, "tone.wav", 3.0);
    ASSERT_FALSE(wav.isEmpty());
    ASSERT_TRUE(QDir(folder.path()).mkpath("user"));
    const decktest::ToolRun run = decktest::tool(
        { "render", "--user-data", folder.filePath("user"), "--decks", "1", "--rate", "44100", "--block", "512",
            "--seconds", "1", "--set", "/Engine/Deck1/LoadToDeck=" + wav, "--get", "/Engine/Deck1/Track/TrackName",
            "--get", "/Engine/Deck1/LoadToDeck", "--out", folder.filePath("out"), "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonObject properties = run.json["properties"].toObject();
    EXPECT_EQ(properties["/Engine/Deck1/Track/TrackName"].toString(), wav);
    EXPECT_EQ(properties["/Engine/Deck1/LoadToDeck"].toString(), wav);
}

// Loaded by "LoadToDeck" and started by "Play", the deck plays the file:
// its beat runs at the deck's tempo and the main output carries the tone.
TEST(EngineToolDeckHost, LoadToDeckAndPlayRenderTheFile)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString wav = deckcontroltest::soxSine(folder, "tone.wav", 10.0);
    ASSERT_FALSE(wav.isEmpty());
    ASSERT_FALSE(wav.contains(' ')) << "a script word";
    ASSERT_TRUE(QDir(folder.path()).mkpath("user"));
    const QString script
        = loadAndPlayLines(wav) + "at 1 beat 1\n" + "at 2 beat 1\n" + "at 2 get /Engine/Deck1/Track/TrackName\n";
    const QString scriptPath = decktest::writeScript(folder, QStringLiteral("play.script"), script);
    ASSERT_FALSE(scriptPath.isEmpty());
    const decktest::ToolRun run = renderOneDeck(folder, scriptPath);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonObject& json = run.json;
    const QJsonArray gets = json["gets"].toArray();
    ASSERT_EQ(gets.size(), 5);
    EXPECT_TRUE(gets[0].toObject()["ok"].toBool()) << "loaded";
    EXPECT_TRUE(gets[1].toObject()["ok"].toBool()) << "playing";
    EXPECT_NEAR(gets[3].toObject()["value"].toDouble() - gets[2].toObject()["value"].toDouble(), 2.0, 0.25)
        << "two beats a second at the deck's 120 BPM";
    EXPECT_EQ(gets[4].toObject()["text"].toString(), wav);
    EXPECT_GT(json["outputs"].toObject()["main.wav"].toObject()["peak"].toDouble(), 0.1);
}

// Actions a wait held past their time keep their scripted spacing, so what
// they read does not depend on how long the wait lasted: half a second
// apart, the beats read 1 beat apart at 120 BPM.
TEST(EngineToolDeckHost, ActionsAWaitHeldKeepTheirSpacing)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString wav = deckcontroltest::soxSine(folder, "tone.wav", 10.0);
    ASSERT_FALSE(wav.isEmpty());
    ASSERT_FALSE(wav.contains(' ')) << "a script word";
    ASSERT_TRUE(QDir(folder.path()).mkpath("user"));
    const QString script = loadAndPlayLines(wav) + "at 0 wait 1\n" + "at 0.2 beat 1\n" + "at 0.7 beat 1\n";
    const QString scriptPath = decktest::writeScript(folder, QStringLiteral("held.script"), script);
    ASSERT_FALSE(scriptPath.isEmpty());
    const decktest::ToolRun run = renderOneDeck(folder, scriptPath);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonArray gets = run.json["gets"].toArray();
    ASSERT_EQ(gets.size(), 5);
    EXPECT_NEAR(gets[4].toObject()["value"].toDouble() - gets[3].toObject()["value"].toDouble(), 1.0, 0.05)
        << "held half a second apart, read half a second apart";
}

TEST(EngineToolDeckHost, TheSpeedFaderOfADeckShowsItsDeviation)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("user"));
    struct Row {
        double fader;
        double percent;
    };
    // The shipped ±8 % range: neutral in the middle, the ends at ±8.
    const Row rows[] = { { 1.0, 8.0 }, { 0.25, -4.0 }, { 0.5, 0.0 }, { 0.0, -8.0 }, { 0.75, 4.0 } };
    QString script = "at 0 get /Engine/Deck1/SpeedRange\n";
    for (const Row& row : rows)
        script += QStringLiteral("at 0.1 setn /Engine/Deck1/Speed %1\nat 0.1 get /Engine/Deck1/SpeedState\n")
                      .arg(row.fader);
    const QString scriptPath = decktest::writeScript(folder, QStringLiteral("speed.script"), script);
    ASSERT_FALSE(scriptPath.isEmpty());
    const decktest::ToolRun run
        = decktest::tool({ "render", "--user-data", folder.filePath("user"), "--decks", "1", "--rate", "44100",
            "--block", "512", "--seconds", "0.5", "--script", scriptPath, "--out", folder.filePath("out"), "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonArray gets = run.json["gets"].toArray();
    ASSERT_EQ(gets.size(), 1 + static_cast<int>(std::size(rows)));
    EXPECT_EQ(gets[0].toObject()["text"].toString(), "8");
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const QJsonObject state = gets[static_cast<int>(i) + 1].toObject();
        EXPECT_NEAR(state["value"].toDouble(), rows[i].percent, 1e-9) << rows[i].fader;
        EXPECT_EQ(state["text"].toString(), QString::asprintf("%+.1f", rows[i].percent)) << rows[i].fader;
    }
}

} // namespace
