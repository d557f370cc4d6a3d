// The hot cues and pads of the whole engine, headless through enginetool
// render on the offline null device, with the default scheme (built in, or
// the shipped file given by --scheme) and a sox click track loaded by
// "LoadToDeck": buttons pressed and released as a controller does. The audio
// side allocates, locks and logs nothing meanwhile.

#include "testsupport/besideprogram.h"
#include "../deck/enginetoolrun.h"
#include "cuesrig.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// The fraction of the click track (240 beats) at which a beat lies.
QString fractionOfBeat(double beat)
{
    return QString::number(beat / 240.0, 'g', 12);
}

struct Render {
    QTemporaryDir dir;
    QString click;
    Render()
    {
        click = cuestest::writeClickTrack(dir);
        EXPECT_TRUE(QDir(dir.path()).mkpath("ud"));
    }
    // Loads the click track on deck 1, then runs `lines`; without `schemeFile`
    // the tool takes its built-in default scheme.
    decktest::ToolRun run(
        const QString& lines, const char* seconds = "3", bool schemeFile = true, const QStringList& extra = {}) const
    {
        QFile script(dir.filePath("script.txt"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("at 0 set /Engine/Deck1/LoadToDeck " + click + "\n"
            + "at 0 waitfor /Engine/Deck1/Track/SongLoaded Song\\ Loaded 60\n" + lines)
                         .toUtf8());
        script.close();
        QStringList args { "render", "--config", "KS05", "--user-data", dir.filePath("ud"), "--decks", "2", "--rate",
            "44100", "--block", "512", "--seconds", seconds, "--script", script.fileName(), "--out",
            dir.filePath("out"), "--json" };
        if (schemeFile)
            args << "--scheme" << testsupport::besideProgram(ULVO_DEFAULT_SCHEME);
        args << extra;
        return decktest::tool(args);
    }
};

void expectRealtimeClean(const decktest::ToolRun& r)
{
    for (const char* count : { "allocations", "frees", "lockWaits", "logCalls" })
        EXPECT_EQ(r.json["realtime"].toObject()[count].toInt(), 0) << count;
}

TEST(EngineToolCues, APadPressCreatesHotCueThreeAtBeatSixteenAndMovesExchangeSlots)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const Render render;
    ASSERT_FALSE(render.click.isEmpty());
    ASSERT_FALSE(render.click.contains(' ')) << "a script word";
    const decktest::ToolRun r = render.run("at 0.1 setn /Engine/Deck1/Track/SetSongPosition " + fractionOfBeat(16)
            + "\n" + "at 0.4 press /Engine/Deck1/Pads/Pad3/Action\n"
            + "at 0.45 release /Engine/Deck1/Pads/Pad3/Action\n"
            // The answer may come late under load: the gets wait for it.
            + "at 0.7 waitfor /Engine/Deck1/Track/QuickCue3Exists Exists 60\n"
            + "at 0.7 get /Engine/Deck1/Track/QuickCue3Exists\n" + "at 0.7 get /Engine/Deck1/Track/QuickCue3Name\n"
            + "at 0.7 get /Engine/Deck1/Track/QuickCue3Color\n" + "at 0.7 get /Engine/Deck1/Track/QuickCue3Position\n"
            + "at 0.7 get /Engine/Deck1/Pads/Pad3/Label\n" + "at 0.7 get /Engine/Deck1/Pads/View\n"
            + "at 0.7 get /Engine/Deck1/Pads2/View\n"
            // Hot cue 1 at beat 32, then 1 and 3 exchanged (0-based 0 and 2).
            + "at 0.8 setn /Engine/Deck1/Track/SetSongPosition " + fractionOfBeat(32) + "\n"
            + "at 1.1 press /Engine/Deck1/Track/QuickCue1\n" + "at 1.15 release /Engine/Deck1/Track/QuickCue1\n"
            + "at 1.4 waitfor /Engine/Deck1/Track/QuickCue1Exists Exists 60\n"
            + "at 1.4 set /Engine/Deck1/Track/QuickCueMoveSource 0\n"
            + "at 1.4 set /Engine/Deck1/Track/QuickCueMoveDestination 2\n"
            + "at 1.4 press /Engine/Deck1/Track/QuickCueMove\n" + "at 1.5 get /Engine/Deck1/Track/QuickCue1Position\n"
            + "at 1.5 get /Engine/Deck1/Track/QuickCue3Position\n" + "at 1.5 get /Engine/Deck1/Track/QuickCue1Name\n"
            + "at 1.5 get /Engine/Deck1/Track/QuickCueMove\n"
            // From the empty slot 5: nothing changes.
            + "at 1.6 set /Engine/Deck1/Track/QuickCueMoveSource 4\n"
            + "at 1.6 set /Engine/Deck1/Track/QuickCueMoveDestination 0\n"
            + "at 1.6 press /Engine/Deck1/Track/QuickCueMove\n" + "at 1.7 get /Engine/Deck1/Track/QuickCue1Position\n"
            + "at 1.7 get /Engine/Deck1/Track/QuickCue1Exists\n",
        "3", false);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QJsonArray gets = r.json["gets"].toArray();
    ASSERT_EQ(gets.size(), 16) << r.errors.toStdString();
    EXPECT_FALSE(r.errors.contains("is refused")) << r.errors.toStdString();
    EXPECT_EQ(gets[2]["text"].toString(), "Exists");
    EXPECT_EQ(gets[3]["text"].toString(), "Cue 3");
    EXPECT_EQ(gets[4]["text"].toString(), "#ff9253c4") << "the built-in default scheme's palette";
    EXPECT_EQ(gets[5]["value"].toInt(), 16 * 22050) << "the sample of beat 16";
    EXPECT_EQ(gets[6]["text"].toString(), "Cue 3") << "the pad shows the hot cue";
    EXPECT_EQ(gets[7]["entries"].toArray().size(), 7) << "the track deck's views";
    EXPECT_EQ(gets[7]["text"].toString(), "CUES");
    EXPECT_TRUE(gets[8]["registered"].toBool()) << "the second bank of the shipped desktop";
    EXPECT_EQ(gets[10]["value"].toInt(), 16 * 22050) << "exchanged";
    EXPECT_EQ(gets[11]["value"].toInt(), 32 * 22050) << "exchanged";
    EXPECT_EQ(gets[12]["text"].toString(), "Cue 3");
    EXPECT_EQ(gets[13]["text"].toString(), "Idle") << "QuickCueMove off again";
    EXPECT_EQ(gets[14]["value"].toInt(), 16 * 22050) << "a move from an empty slot changes nothing";
    EXPECT_EQ(gets[15]["text"].toString(), "Exists");
    expectRealtimeClean(r);
}

TEST(EngineToolCues, APadPressOffTheBeatLandsOnTheBeatWithTheProfilesOneBeatQuantisation)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const Render render;
    ASSERT_FALSE(render.click.isEmpty());
    ASSERT_FALSE(render.click.contains(' ')) << "a script word";
    const decktest::ToolRun r = render.run("at 0.05 set /Client/Preferences/Profile/Application/QuantizeToGrid 1\n"
                                           "at 0.05 set /Client/Preferences/Profile/Application/QuantizeEnabled On\n"
                                           "at 0.1 setn /Engine/Deck1/Track/SetSongPosition "
            + fractionOfBeat(15.8) + "\n" + "at 0.4 beat 1\n" + "at 0.4 press /Engine/Deck1/Pads/Pad3/Action\n"
            + "at 0.45 release /Engine/Deck1/Pads/Pad3/Action\n"
            + "at 0.7 waitfor /Engine/Deck1/Track/QuickCue3Exists Exists 60\n"
            + "at 0.7 get /Engine/Deck1/Track/QuickCue3Position\n"
            + "at 0.7 get /Client/Preferences/Profile/Application/QuantizeToGrid\n",
        "1", false, { "--grid", "120" }); // an analysed track: only its grid quantises
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QJsonArray gets = r.json["gets"].toArray();
    // The two waits are recorded too (0 and 2).
    ASSERT_EQ(gets.size(), 5) << r.errors.toStdString();
    EXPECT_NEAR(gets[1]["value"].toDouble(), 15.8, 0.01) << "the deck stood off the beat";
    EXPECT_EQ(gets[3]["value"].toInt(), 16 * 22050) << "the sample of beat 16";
    EXPECT_EQ(gets[4]["text"].toString(), "1");
    expectRealtimeClean(r);
}

TEST(EngineToolCues, TheSlicerViewTurnsTheSlicerOnNotFixedAndPressRefusesTexts)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const Render render;
    ASSERT_FALSE(render.click.isEmpty());
    const decktest::ToolRun r = render.run("at 0.1 set /Engine/Deck1/Pads/View SLICER\n"
                                           "at 0.2 get /Engine/Deck1/Track/Slicer/Active\n"
                                           "at 0.2 get /Engine/Deck1/Track/Slicer/Fixed\n"
                                           "at 0.3 set /Engine/Deck1/Pads/View FIXED\n"
                                           "at 0.4 get /Engine/Deck1/Track/Slicer/Fixed\n"
                                           "at 0.5 set /Engine/Deck1/Pads/View CUES\n"
                                           "at 0.6 get /Engine/Deck1/Track/Slicer/Active\n"
                                           "at 0.7 press /Engine/Deck1/Track/QuickCue1Name\n",
        "1");
    EXPECT_NE(r.exitCode, 0) << "a text is no button";
    EXPECT_TRUE(r.errors.contains("is no button")) << r.errors.toStdString();
    const QJsonArray gets = r.json["gets"].toArray();
    ASSERT_EQ(gets.size(), 5) << r.errors.toStdString();
    EXPECT_TRUE(gets[1]["value"].toBool()) << "SLICER turns the slicer on";
    EXPECT_FALSE(gets[2]["value"].toBool()) << "not fixed";
    EXPECT_TRUE(gets[3]["value"].toBool()) << "FIXED";
    EXPECT_FALSE(gets[4]["value"].toBool()) << "leaving the slicer views turns it off";
    expectRealtimeClean(r);

    const decktest::ToolRun bad = render.run("at 0.1 press\n", "1");
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_TRUE(bad.errors.contains("expected \"press PATH\"")) << bad.errors.toStdString();
}

} // namespace
