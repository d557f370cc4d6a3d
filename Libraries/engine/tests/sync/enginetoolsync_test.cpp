// Sync in the whole engine as enginetool render builds it on the null device:
// two playing decks, one moved off the grid's tempo and started late, brought
// into one tempo and phase by their "Sync" buttons.
#include "../deck/enginetoolrun.h"
#include "deckcontroltestsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>

namespace
{

double fraction(double beat)
{
    return beat - std::floor(beat);
}

// The start of the block a script line at `seconds` runs at (44.1 kHz, 512 frames).
double blockStart(double seconds)
{
    return std::ceil(seconds * 44100.0 / 512.0) * 512.0 / 44100.0;
}

TEST(EngineToolSync, SyncBringsTwoPlayingDecksIntoOneTempoAndPhase)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString wav = deckcontroltest::soxSine(folder, "tone.wav", 12.0);
    ASSERT_FALSE(wav.isEmpty());
    ASSERT_FALSE(wav.contains(' ')) << "a script word";
    ASSERT_TRUE(QDir(folder.path()).mkpath("user"));
    // Both files get the grid at 120 BPM; deck 2's fader moves it off that
    // tempo and it starts a third of a beat late. The waits for the loads
    // render in real time, so the plays come well after them (a slow load
    // started both decks in the same block, already in phase). The fader
    // moves after the loaded grids have reached the sync root, so the root
    // knows the fader's tempo only as the fader tells it.
    QString script = "at 0 set /Engine/Deck1/LoadToDeck " + wav + "\n" + "at 0 set /Engine/Deck2/LoadToDeck " + wav
        + "\n" + "at 0 waitfor /Engine/Deck1/Track/SongLoaded Song\\ Loaded 60\n"
        + "at 0 waitfor /Engine/Deck2/Track/SongLoaded Song\\ Loaded 60\n" + "at 0 wait 0.3\n"
        + "at 0 setn /Engine/Deck2/Speed 0.8\n" + "at 2 set /Engine/Deck1/Play Play\n"
        + "at 2.37 set /Engine/Deck2/Play Play\n" + "at 3 get /Engine/Deck2/Track/CurrentBPM\n" + "at 3 beat 1\n"
        + "at 3 beat 2\n" + "at 3.4 beat 2\n" + "at 3.5 set /Engine/Deck1/Sync On\n"
        + "at 3.6 set /Engine/Deck2/Sync On\n" + "at 6 get /Engine/Deck1/SyncMode\n"
        + "at 6 get /Engine/Deck2/SyncMode\n" + "at 6 get /Engine/Deck1/Track/CurrentBPM\n"
        + "at 6 get /Engine/Deck2/Track/CurrentBPM\n";
    const double samples[] = { 6.0, 6.5, 7.0, 7.5, 8.0 };
    for (const double at : samples)
        script += QStringLiteral("at %1 beat 1\nat %1 beat 2\n").arg(at);
    const QString scriptPath = decktest::writeScript(folder, QStringLiteral("sync.script"), script);
    ASSERT_FALSE(scriptPath.isEmpty());
    const decktest::ToolRun run = decktest::tool(
        { "render", "--user-data", folder.filePath("user"), "--decks", "2", "--grid", "120", "--rate", "44100",
            "--block", "512", "--seconds", "8.5", "--script", scriptPath, "--out", folder.filePath("out"), "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonArray gets = run.json["gets"].toArray();
    ASSERT_EQ(gets.size(), 3 + 4 + 4 + 2 * 5);
    const auto value = [&](int i) { return gets[i].toObject()["value"].toDouble(); };
    EXPECT_NEAR(value(3), 125.76, 0.01) << "deck 2's fader moves it off the grid's tempo before sync";
    double before = std::fabs(fraction(value(4)) - fraction(value(5)));
    before = std::fmin(before, 1.0 - before);
    EXPECT_GT(before, 0.1) << "and off its phase";
    // 2 beats a second at 120 BPM, 4.8 % more at the fader's tempo.
    EXPECT_NEAR((value(6) - value(5)) / (blockStart(3.4) - blockStart(3.0)), 2.0 * 1.048, 0.005)
        << "deck 2 plays at its fader's tempo";
    EXPECT_EQ(gets[7].toObject()["text"].toString(), "BeatOrBarSync");
    EXPECT_EQ(gets[8].toObject()["text"].toString(), "BeatOrBarSync");
    EXPECT_NEAR(value(9), 120.0, 0.01);
    EXPECT_NEAR(value(10), 120.0, 0.01) << "deck 2 plays at deck 1's tempo";
    for (int i = 11; i + 1 < gets.size(); i += 2) {
        double d = std::fabs(fraction(value(i)) - fraction(value(i + 1)));
        d = std::fmin(d, 1.0 - d);
        EXPECT_LT(d, 0.01) << "the beat fractions agree, sample " << (i - 11) / 2;
    }
}

} // namespace
