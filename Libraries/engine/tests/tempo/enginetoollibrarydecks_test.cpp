// The whole engine's decks (enginetool render) on tracks loaded from a
// library: a click track held with a 120 BPM grid, and a copy of it held
// with 126 BPM.
//
// A manual loop halved on a pitched deck (streamed and, with key lock on,
// stretched): IN, OUT 5.3 beats later, ÷2 ("LoopHalveDouble" down) with the
// deck 4.5 beats into the loop. The loop, of none of the auto loop sizes,
// halves to the size below (2 beats), less than half its length; the deck is
// brought back into it and stays there, at every pitch, with key lock on and
// off.
//
// Sync beside a deck that plays without it: a deck synced while no synced
// deck plays follows the master tempo, which takes its tempo, and no deck is
// master; started, it leads (master), and a deck synced after it follows it.
#include "clicktracklibrary.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <cmath>

namespace
{

using decktest::entryAt;

constexpr double kBeatSamples = 22050.0; // 120 BPM at 44.1 kHz

struct EngineToolLibraryDecks : decktest::ClickTrackLibraryTest {
    QString wav126;

    void SetUp() override
    {
        makeLibrary(120.0, { { QStringLiteral("click126.wav"), 126.0 } });
        wav126 = folder.filePath("click126.wav");
    }
    // The script rendered for `seconds` on two decks, 44.1 kHz in blocks of 512.
    decktest::ToolRun render(const QString& script, double seconds) const
    {
        const QString scriptPath = decktest::writeScript(folder, QStringLiteral("decks.script"), script);
        EXPECT_FALSE(scriptPath.isEmpty());
        return decktest::tool({ "render", "--user-data", folder.filePath("user"), "--decks", "2", "--rate", "44100",
            "--block", "512", "--seconds", QString::number(seconds), "--script", scriptPath, "--out",
            folder.filePath("out"), "--json", "--deck-library", libraryFolder });
    }
};

TEST_F(EngineToolLibraryDecks, AHalvedLoopOfNoSizeHoldsTheDeckAtEveryPitchWithKeyLockOnAndOff)
{
    if (IsSkipped())
        return;
    struct Case {
        double fader; // "Speed", normalised over the ±8 % range
        const char* keyLock;
    };
    const Case cases[]
        = { { 0.5, "On" }, { 0.5, "Off" }, { 0.7625, "On" }, { 0.7625, "Off" }, { 0.2, "On" }, { 0.2, "Off" } };
    for (const Case& c : cases) {
        const double pitch = 1.0 + (c.fader - 0.5) * 0.16;
        SCOPED_TRACE(QStringLiteral("pitch %1, key lock %2").arg(pitch).arg(c.keyLock).toStdString());
        // Script times in whole milliseconds, as the answer's entries give them back.
        const auto ms = [](double seconds) { return std::round(seconds * 1000.0) / 1000.0; };
        const double beatSeconds = 0.5 / pitch;
        const double in = 1.0;
        const double out = ms(in + 5.3 * beatSeconds);
        const double halve = ms(out + 4.5 * beatSeconds);
        // IN once the deck has played past a beat: a start under load waits for the stream.
        QString script = "at 0 set /Engine/Deck1/LoadToDeck " + wav + "\n"
            + "at 0 waitfor /Engine/Deck1/Track/SongLoaded Song\\ Loaded 60\n"
            + QStringLiteral("at 0.1 setn /Engine/Deck1/Speed %1\n").arg(c.fader)
            + QStringLiteral("at 0.1 set /Engine/Deck1/Track/KeyLock %1\n").arg(c.keyLock)
            + "at 0.2 set /Engine/Deck1/Play Play\n" + "at 0.2 waitfor /Engine/Deck1/BeatNumber 1 60\n"
            + QStringLiteral("at %1 press /Engine/Deck1/Track/LoopIn\n").arg(in)
            + QStringLiteral("at %1 release /Engine/Deck1/Track/LoopIn\n").arg(ms(in + 0.02))
            + QStringLiteral("at %1 press /Engine/Deck1/Track/LoopOut\n").arg(out)
            + QStringLiteral("at %1 release /Engine/Deck1/Track/LoopOut\n").arg(ms(out + 0.02))
            + QStringLiteral("at %1 get /Engine/Deck1/Track/CurrentLoopSizeInBeats\n").arg(ms(out + 0.1))
            + QStringLiteral("at %1 delta /Engine/Deck1/Track/LoopHalveDouble -1\n").arg(halve);
        const double settled = ms(halve + 0.2);
        for (const char* path :
            { "CurrentLoopInPosition", "CurrentLoopOutPosition", "CurrentLoopSizeInBeats", "LoopEnableState" })
            script += QStringLiteral("at %1 get /Engine/Deck1/Track/%2\n").arg(settled).arg(path);
        // The deck's position every 50 ms over 2.5 s: three rounds of the halved loop and more.
        constexpr int kSamples = 50;
        for (int k = 0; k < kSamples; ++k)
            script += QStringLiteral("at %1 position 1\n").arg(ms(settled + 0.05 * k));
        const decktest::ToolRun run = render(script, settled + 3.0);
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        const QJsonArray gets = run.json["gets"].toArray();
        const auto value = [&](const char* path, double at) {
            return entryAt(gets, QStringLiteral("/Engine/Deck1/Track/%1").arg(path), at)["value"].toDouble();
        };

        const double made = value("CurrentLoopSizeInBeats", ms(out + 0.1));
        EXPECT_NEAR(made, 5.3, 0.1) << "the loop as made";
        EXPECT_NEAR(value("CurrentLoopSizeInBeats", settled), 2.0, 1e-9) << "the size below";
        EXPECT_TRUE(entryAt(gets, "/Engine/Deck1/Track/LoopEnableState", settled)["value"].toBool());
        const double loopIn = value("CurrentLoopInPosition", settled);
        const double loopOut = value("CurrentLoopOutPosition", settled);
        EXPECT_NEAR(loopOut - loopIn, 2.0 * kBeatSamples, 1.0);
        int rounds = 0;
        double last = -1.0;
        for (int k = 0; k < kSamples; ++k) {
            const double p = entryAt(gets, "position1", ms(settled + 0.05 * k))["text"].toString().toDouble();
            EXPECT_GE(p, loopIn - 1.0) << "at " << settled + 0.05 * k << " s";
            EXPECT_LE(p, loopOut + 1.0) << "played on past the loop's end at " << settled + 0.05 * k << " s";
            rounds += p < last ? 1 : 0;
            last = p;
        }
        EXPECT_GE(rounds, 2) << "it came round";
    }
}

TEST_F(EngineToolLibraryDecks, ADeckSyncedBesideAnUnsyncedOneFollowsTheMasterTempoThenLeadsOnceItPlays)
{
    if (IsSkipped())
        return;
    QString script = "at 0 set /Engine/Deck1/LoadToDeck " + wav + "\n" + "at 0 set /Engine/Deck2/LoadToDeck " + wav126
        + "\n" + "at 0 waitfor /Engine/Deck1/Track/SongLoaded Song\\ Loaded 60\n"
        + "at 0 waitfor /Engine/Deck2/Track/SongLoaded Song\\ Loaded 60\n" + "at 0.1 set /Engine/Deck1/Play Play\n"
        + "at 0.1 waitfor /Engine/Deck1/PlayState Play 60\n" + "at 1 press /Engine/Deck2/Sync\n"
        + "at 1.02 release /Engine/Deck2/Sync\n" + "at 2 set /Engine/Deck2/Play Play\n"
        + "at 2 waitfor /Engine/Deck2/PlayState Play 60\n" + "at 3 press /Engine/Deck1/Sync\n"
        + "at 3.02 release /Engine/Deck1/Sync\n";
    for (const double at : { 0.5, 1.5, 2.5, 3.5 })
        for (const char* path : { "/Engine/Deck1/CurrentBPM", "/Engine/Deck2/CurrentBPM", "/Engine/Deck1/DeckIsMaster",
                 "/Engine/Deck2/DeckIsMaster", "/Engine/Deck2/SyncMode", "/Engine/Master/MasterTempo" })
            script += QStringLiteral("at %1 get %2\n").arg(at).arg(path);
    const decktest::ToolRun run = render(script, 4.0);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonArray gets = run.json["gets"].toArray();
    const auto value = [&](const char* path, double at) { return entryAt(gets, path, at)["value"].toDouble(); };
    const auto on = [&](const char* path, double at) { return entryAt(gets, path, at)["value"].toBool(); };

    // Deck 1 plays at 120 without sync; deck 2 waits at 126.
    EXPECT_NEAR(value("/Engine/Deck1/CurrentBPM", 0.5), 120.0, 1e-3);
    EXPECT_NEAR(value("/Engine/Deck2/CurrentBPM", 0.5), 126.0, 1e-3);
    // Deck 2 synced, not playing: it keeps its tempo, which the master tempo takes; no deck leads.
    EXPECT_NE(entryAt(gets, "/Engine/Deck2/SyncMode", 1.5)["text"].toString(), "Off");
    EXPECT_NEAR(value("/Engine/Deck2/CurrentBPM", 1.5), 126.0, 1e-3);
    EXPECT_NEAR(value("/Engine/Master/MasterTempo", 1.5), 126.0, 1e-3);
    EXPECT_FALSE(on("/Engine/Deck1/DeckIsMaster", 1.5));
    EXPECT_FALSE(on("/Engine/Deck2/DeckIsMaster", 1.5));
    // Started: deck 2 leads; deck 1, unsynced, plays on at its own tempo.
    EXPECT_TRUE(on("/Engine/Deck2/DeckIsMaster", 2.5));
    EXPECT_FALSE(on("/Engine/Deck1/DeckIsMaster", 2.5));
    EXPECT_NEAR(value("/Engine/Deck1/CurrentBPM", 2.5), 120.0, 1e-3);
    // Deck 1 synced: it follows deck 2.
    EXPECT_NEAR(value("/Engine/Deck1/CurrentBPM", 3.5), 126.0, 1e-3);
    EXPECT_TRUE(on("/Engine/Deck2/DeckIsMaster", 3.5));
    EXPECT_FALSE(on("/Engine/Deck1/DeckIsMaster", 3.5));
}

} // namespace
