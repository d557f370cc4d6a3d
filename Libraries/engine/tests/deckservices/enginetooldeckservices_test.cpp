// The deck services in the whole engine as enginetool render builds it on
// the null device: the copy triggers, a deck copied through
// "CopyDeckFrom1To2", and the legacy and sub-mix redirects.
#include "../deck/enginetoolrun.h"
#include "deckcontroltestsupport.h"

#include "library/track/griddedfiletrackdata.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/readers/fileformats.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace
{

TEST(EngineToolDeckServices, CopyDeckFrom1To2CopiesAPlayingDeck)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString wav = deckcontroltest::soxSine(folder, "tone.wav", 4.0);
    ASSERT_FALSE(wav.isEmpty());
    ASSERT_FALSE(wav.contains(' ')) << "a script word";
    ASSERT_TRUE(QDir(folder.path()).mkpath("user"));
    const QString script = "at 0 set /Engine/Deck1/LoadToDeck " + wav + "\n"
        + "at 0 waitfor /Engine/Deck1/Track/SongLoaded Song\\ Loaded 60\n" + "at 0 set /Engine/Deck1/Play Play\n"
        + "at 0 waitfor /Engine/Deck1/PlayState Play 60\n" + "at 0.5 get /Engine/DeckDouble/CopyDeckFrom2To1\n"
        + "at 0.5 set /Engine/DeckDouble/CopyDeckFrom1To2 Yes\n" + "at 0.5 waitfor /Engine/Deck2/PlayState Play 60\n"
        + "at 1 get /Engine/Deck2/Track/TrackName\n" + "at 1 get /Engine/DeckDouble/CopyDeckFrom1To2\n"
        + "at 1 get /Engine/Deck2/Track/CurrentBPM\n" + "at 1 get /Engine/Deck1/SubMix/Volume1\n";
    const QString scriptPath = decktest::writeScript(folder, QStringLiteral("copy.script"), script);
    ASSERT_FALSE(scriptPath.isEmpty());
    const decktest::ToolRun run = decktest::tool(
        { "render", "--user-data", folder.filePath("user"), "--decks", "2", "--grid", "120", "--rate", "44100",
            "--block", "512", "--seconds", "1.5", "--script", scriptPath, "--out", folder.filePath("out"), "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonArray gets = run.json["gets"].toArray();
    ASSERT_EQ(gets.size(), 8);
    EXPECT_TRUE(gets[0].toObject()["ok"].toBool()) << "loaded";
    EXPECT_TRUE(gets[1].toObject()["ok"].toBool()) << "playing";
    EXPECT_TRUE(gets[2].toObject()["registered"].toBool()) << "the reverse trigger exists";
    EXPECT_TRUE(gets[3].toObject()["ok"].toBool()) << "the copy plays";
    EXPECT_EQ(gets[4].toObject()["text"].toString(), wav);
    EXPECT_EQ(gets[5].toObject()["text"].toString(), "No") << "the trigger reset itself";
    EXPECT_TRUE(gets[6].toObject()["registered"].toBool()) << "the legacy tempo path reads the deck's tempo";
    EXPECT_TRUE(gets[7].toObject()["registered"].toBool()) << "the sub-mix redirect reads the stem channel";
}

// The tool's "--grid" tempo: every file it loads gets a grid at that tempo
// over the file's whole length; a file that does not decode keeps none.
TEST(EngineToolDeckServices, GriddedTrackDataHasTheAskedTempoOverTheFile)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString wav = deckcontroltest::soxSine(folder, "tone.wav", 2.0);
    ASSERT_FALSE(wav.isEmpty());
    const auto formats = std::make_shared<ulvoFileFormats>();
    const ulvo::refptr<GriddedFileTrackData> track(new GriddedFileTrackData(wav, formats, 124.0));
    const ulvo::refptr<BeatGrid> grid = track->beatGrid();
    ASSERT_TRUE(grid && grid->isValid());
    EXPECT_NEAR(grid->getMeanTempoInBpm(), 124.0, 1e-6);
    EXPECT_NEAR(grid->trackLengthInSamples(), 2.0 * grid->sampleRate(), 1.0);
    EXPECT_TRUE(track->canBeSynchronized());

    const ulvo::refptr<GriddedFileTrackData> missing(
        new GriddedFileTrackData(folder.filePath("missing.wav"), formats, 124.0));
    EXPECT_FALSE(missing->beatGrid() && missing->beatGrid()->isValid());
}

} // namespace
