// Grid edits of enginetool render stored in a real library: a sox click
// track (120 BPM audio) that the library holds analysed with a 128 BPM grid
// is loaded from the library on deck 1, tapped at 120 BPM, then given
// 125.5 BPM by hand; the tool reports the grid the library's files hold
// afterwards, and another library over the same folder reads it too.
#include "clicktracklibrary.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <cmath>

namespace
{

using decktest::entryAt;

struct EngineToolGridLibrary : decktest::ClickTrackLibraryTest {
    void SetUp() override { makeLibrary(128.0); }
    // The load's wait holds the script in real time and the lines after it
    // keep their spacing from its end: the render runs long enough for them
    // to fall inside it even when a busy machine loads slowly.
    QStringList renderArguments(const QString& script) const
    {
        return { "render", "--user-data", folder.filePath("user"), "--decks", "2", "--rate", "48000", "--block", "64",
            "--seconds", "15", "--script", script, "--out", folder.filePath("out"), "--json" };
    }
};

TEST_F(EngineToolGridLibrary, TapsAndATempoEntryAreShownAndTheEntryIsStoredInTheLibrary)
{
    if (IsSkipped())
        return;
    // 0.5 s are 375 blocks of 64 frames at 48 kHz: the taps are 0.5 s of
    // rendered time apart, whatever the machine's pace.
    const QString script = "at 0 set /Engine/Deck1/LoadToDeck " + wav + "\n"
        + "at 0 waitfor /Engine/Deck1/Track/SongLoaded Song\\ Loaded 60\n"
        + "at 0.5 get /Engine/Deck1/Track/OriginalTempo\n" + "at 1 press /Engine/Deck1/Track/TapTempo\n"
        + "at 1.5 press /Engine/Deck1/Track/TapTempo\n" + "at 2 press /Engine/Deck1/Track/TapTempo\n"
        + "at 2.2 get /Engine/Deck1/Track/OriginalTempo\n" + "at 3 set /Engine/Deck1/Track/OriginalTempoProxy 125.5\n"
        + "at 3.2 get /Engine/Deck1/Track/OriginalTempo\n" + "at 3.2 get /Engine/Deck1/Track/OriginalTempoProxy\n"
        + "at 3.2 downbeat 1\n";
    const QString scriptPath = decktest::writeScript(folder, QStringLiteral("gridlibrary.script"), script);
    ASSERT_FALSE(scriptPath.isEmpty());
    QStringList args = renderArguments(scriptPath);
    args << "--deck-library" << libraryFolder;
    const decktest::ToolRun run = decktest::tool(args);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonArray gets = run.json["gets"].toArray();
    const auto value = [&](const char* path, double at) { return entryAt(gets, path, at)["value"].toDouble(); };

    EXPECT_NEAR(value("/Engine/Deck1/Track/OriginalTempo", 0.5), 128.0, 1e-3) << "the library's grid";
    EXPECT_NEAR(value("/Engine/Deck1/Track/OriginalTempo", 2.2), 120.0, 0.5) << "three taps 0.5 s apart";
    EXPECT_NEAR(value("/Engine/Deck1/Track/OriginalTempo", 3.2), 125.5, 1e-3);
    EXPECT_NEAR(value("/Engine/Deck1/Track/OriginalTempoProxy", 3.2), 125.5, 1e-3);
    EXPECT_NEAR(entryAt(gets, "downbeat1", 3.2)["tempo"].toDouble(), 125.5, 1e-3);

    const QJsonObject deck = run.json["deckLibrary"].toObject()["decks"].toObject()["1"].toObject();
    EXPECT_EQ(deck["path"].toString(), wav);
    const QJsonObject stored = deck["storedGrid"].toObject();
    EXPECT_NEAR(stored["meanTempo"].toDouble(), 125.5, 1e-3) << run.errors.toStdString();
    EXPECT_TRUE(stored["valid"].toBool());
    EXPECT_FALSE(stored["anchored"].toBool());
    EXPECT_FALSE(run.json["deckLibrary"].toObject()["decks"].toObject().contains("2")) << "deck 2 had no track";

    // As the program's next start reads it.
    const deckcontroltest::TrackLibrary again(folder.filePath("computer"));
    const ulvo::refptr<ITrackData> track = again.factory()->getTrackData(wav);
    ASSERT_TRUE(track);
    ASSERT_TRUE(track->beatGrid());
    EXPECT_NEAR(track->beatGrid()->getMeanTempoInBpm(), 125.5, 1e-3);
}

TEST_F(EngineToolGridLibrary, AFolderWithoutALibraryOrAGridTempoBesideItIsRefused)
{
    if (IsSkipped())
        return;
    struct Case {
        const char* name;
        QStringList extra;
        int exitCode;
        const char* message;
    };
    ASSERT_TRUE(QDir().mkpath(folder.filePath("empty")));
    const QString scriptPath = decktest::writeScript(folder, QStringLiteral("empty.script"), QString());
    ASSERT_FALSE(scriptPath.isEmpty());
    for (const Case& c : { Case { "no library", { "--deck-library", folder.filePath("empty") }, 1, "no library in" },
             Case { "with --grid", { "--deck-library", libraryFolder, "--grid", "128" }, 2, "exclude each other" } }) {
        SCOPED_TRACE(c.name);
        const decktest::ToolRun run = decktest::tool(renderArguments(scriptPath) + c.extra);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.errors.contains(QLatin1String(c.message))) << run.errors.toStdString();
    }
    EXPECT_TRUE(QDir(folder.filePath("empty")).isEmpty()) << "no library made in its place";
}

} // namespace
