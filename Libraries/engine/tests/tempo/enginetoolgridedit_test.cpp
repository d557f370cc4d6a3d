// Grid editing, the tap and the time display in the whole engine as
// enginetool render builds it on the null device: a click track loaded on
// deck 1 with its grid at 128 BPM is stepped up by the tempo button, shifted
// by a held nudge, re-tempoed by taps and played.
#include "../deck/enginetoolrun.h"
#include "clicktrack.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <cmath>

namespace
{

using decktest::entryAt;

TEST(EngineToolGridEdit, EditsTapAndTimeDisplayOnALoadedTrack)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    ASSERT_TRUE(decktest::makeRenderFolders(folder));
    const QString wav = deckcontroltest::writeClickTrack(folder);
    ASSERT_FALSE(wav.isEmpty());
    ASSERT_FALSE(wav.contains(' ')) << "a script word";
    // The taps are 0.5 s of wall time apart at least: 120 BPM or slower,
    // within the 30 BPM limit unless a wait overran by more than 1.5 s. The
    // shown tempo follows the load once the grid came back from the audio
    // side, which a busy machine's threads may hand over after the first
    // rendered half second: the script waits for it.
    const QString script = "at 0 set /Engine/Deck1/LoadToDeck " + wav + "\n"
        + "at 0 waitfor /Engine/Deck1/Track/SongLoaded Song\\ Loaded 60\n"
        + "at 0 waitfor /Engine/Deck1/Track/OriginalTempo 128.000 60\n"
        + "at 0.5 get /Engine/Deck1/Track/OriginalTempo\n" + "at 0.5 downbeat 1\n"
        + "at 1 press /Engine/Deck1/Track/IncrementTempo\n" + "at 1 release /Engine/Deck1/Track/IncrementTempo\n"
        + "at 1.1 get /Engine/Deck1/Track/OriginalTempo\n" + "at 1.2 press /Engine/Deck1/Track/NudgePhaseForward\n"
        + "at 3.2 release /Engine/Deck1/Track/NudgePhaseForward\n" + "at 3.3 downbeat 1\n"
        + "at 3.4 press /Engine/Deck1/Track/TapTempo\n" + "at 3.4 wait 0.5\n"
        + "at 3.41 press /Engine/Deck1/Track/TapTempo\n" + "at 3.41 wait 0.5\n"
        + "at 3.42 press /Engine/Deck1/Track/TapTempo\n" + "at 3.43 get /Engine/Deck1/Track/OriginalTempo\n"
        + "at 3.5 set /Engine/Deck1/Play Play\n" + "at 6 get /Engine/Deck1/Track/ElapsedTime\n"
        + "at 6 get /Engine/Deck1/Track/RemainingTime\n" + "at 6 get /Engine/Deck1/Track/BarsElapsed\n"
        + "at 6 get /Engine/Deck1/Track/SongPosition\n" + "at 6.1 set /Engine/Deck1/Sync On\n"
        + "at 6.2 get /Engine/Deck1/Track/TapTempo\n";
    const QString scriptPath = decktest::writeScript(folder, QStringLiteral("gridedit.script"), script);
    ASSERT_FALSE(scriptPath.isEmpty());
    const decktest::ToolRun run = decktest::tool(
        { "render", "--user-data", folder.filePath("user"), "--decks", "2", "--grid", "128", "--rate", "44100",
            "--block", "512", "--seconds", "7", "--script", scriptPath, "--out", folder.filePath("out"), "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonArray gets = run.json["gets"].toArray();
    const auto value = [&](const char* path, double at) { return entryAt(gets, path, at)["value"].toDouble(); };

    EXPECT_NEAR(value("/Engine/Deck1/Track/OriginalTempo", 0.5), 128.0, 1e-3);
    EXPECT_FALSE(entryAt(gets, "downbeat1", 0.5)["anchored"].toBool());
    EXPECT_NEAR(value("/Engine/Deck1/Track/OriginalTempo", 1.1), 128.001, 1e-4) << "one step of the tempo button";

    // 2 s of held nudge at 0.2 beats a second of rendered time (the host's
    // pace does not count offline), up to the last idle pass.
    const QJsonObject nudged = entryAt(gets, "downbeat1", 3.3);
    const double beats = (nudged["value"].toDouble() - value("downbeat1", 0.5)) * nudged["tempo"].toDouble() / 60.0;
    EXPECT_GE(beats, 0.38);
    // The press and the release each land on the first idle pass after
    // their time: at most a block more.
    EXPECT_LE(beats, 0.41);

    const double tapped = value("/Engine/Deck1/Track/OriginalTempo", 3.43);
    EXPECT_LE(tapped, 120.5) << "taps at least 0.5 s apart";
    EXPECT_GE(tapped, 30.0);

    EXPECT_GT(value("/Engine/Deck1/Track/ElapsedTime", 6), 0.0) << "the deck plays";
    EXPECT_LT(value("/Engine/Deck1/Track/RemainingTime", 6), 0.0);
    EXPECT_GE(value("/Engine/Deck1/Track/BarsElapsed", 6), 1.0);
    EXPECT_GT(value("/Engine/Deck1/Track/SongPosition", 6), 0.0);

    EXPECT_FALSE(entryAt(gets, "/Engine/Deck1/Track/TapTempo", 6.2)["editable"].toBool()) << "sync owns the tempo";
}

} // namespace
