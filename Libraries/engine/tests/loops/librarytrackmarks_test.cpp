// Hot cues and saved loops made with the deck's buttons on a track of a real
// library: saved by the library into its files, and the same marks back when
// the track is loaded again, and when the library is opened anew.

#include "looprig.h"

#include "../deckcontrol/tracklibrary.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <array>
#include <cmath>
#include <memory>
#include <string>

namespace
{

using deckcontroltest::TrackLibrary;
using looptest::LoopRig;

using looptest::kSamplesPerBeat;
constexpr const std::array<const char*, 8>& kPalette = looptest::kPadPalette;

// A deck over the library with the scheme's pad palette, the track loaded
// and ready for hot cues and saved loops.
struct LibraryDeck {
    explicit LibraryDeck(const TrackLibrary& library)
        : rig(library.services())
    {
        looptest::registerPadPalette(*rig.map);
    }
    [[nodiscard]] bool load(const QString& path)
    {
        return rig.load(path)
            && rig.control->trackDeck()->eventManager()->scheduleEventForAudio(
                PlaybackEvents::TempoChange::create(120.0))
            && rig.renderUntil([&] {
                   return rig.loops().songAnalyzed() && rig.editable("LoopRegionActivate1")
                       && rig.editable("QuickCue1");
               });
    }
    // Jumps the paused deck to `beat` and waits until it stands there.
    [[nodiscard]] bool standAt(double beat)
    {
        return rig.control->trackDeck()->eventManager()->scheduleEventForAudio(std::make_unique<JumpEvents::Jump>(beat))
            && rig.renderUntil([&] { return std::abs(rig.beat() - beat) < 0.01; });
    }

    // What the deck shows of hot cue 3 and saved loop 2, and what its track data holds.
    struct Marks {
        bool cueExists = false;
        QString cueName;
        QColor cueColour;
        int cuePosition = -1;
        double cueData = -1.0;
        bool loopFilled = false;
        QString loopName;
        QColor loopColour;
        double loopIn = -1.0;
        double loopOut = -1.0;
        double loopDataIn = -1.0;
        double loopDataOut = -1.0;
    };
    Marks marks() const
    {
        Marks m;
        m.cueExists = rig.isOn("QuickCue3Exists");
        m.cueName = rig.text("QuickCue3Name");
        auto* colour = rig.as<ColorTranslator>(rig.track("QuickCue3Color"));
        m.cueColour = colour ? colour->color() : QColor();
        m.cuePosition = rig.integer("QuickCue3Position");
        const ITrackData* track = rig.control->trackData();
        if (track && track->cueData())
            m.cueData = track->cueData()->quickCuePosition(2);
        m.loopFilled = rig.isOn("LoopRegionFilled2");
        m.loopName = rig.text("LoopRegionName2");
        m.loopColour = QColor(rig.colour("LoopRegion2Color"));
        m.loopIn = rig.number("LoopRegionInPosition2");
        m.loopOut = rig.number("LoopRegionOutPosition2");
        if (const ulvo::refptr<LoopData> loops = rig.loopData()) {
            m.loopDataIn = loops->loopIn(1);
            m.loopDataOut = loops->loopOut(1);
        }
        return m;
    }

    LoopRig rig;
};

void expectSameMarks(const LibraryDeck::Marks& back, const LibraryDeck::Marks& saved)
{
    EXPECT_TRUE(back.cueExists);
    EXPECT_EQ(back.cueName, saved.cueName);
    EXPECT_EQ(back.cueColour, saved.cueColour);
    EXPECT_EQ(back.cuePosition, saved.cuePosition);
    EXPECT_DOUBLE_EQ(back.cueData, saved.cueData);
    EXPECT_TRUE(back.loopFilled);
    EXPECT_EQ(back.loopName, saved.loopName);
    EXPECT_EQ(back.loopColour, saved.loopColour);
    EXPECT_DOUBLE_EQ(back.loopIn, saved.loopIn);
    EXPECT_DOUBLE_EQ(back.loopOut, saved.loopOut);
    EXPECT_DOUBLE_EQ(back.loopDataIn, saved.loopDataIn);
    EXPECT_DOUBLE_EQ(back.loopDataOut, saved.loopDataOut);
}

using LibraryTrackMarks = looptest::ClickTrackTest;

TEST_F(LibraryTrackMarks, HotCuesAndSavedLoopsAreSavedAndComeBackOnReloadAndInTheReopenedLibrary)
{

    LibraryDeck::Marks saved;
    {
        TrackLibrary library(folder.path());
        ASSERT_TRUE(library.opened());
        ASSERT_TRUE(library.addAnalysedClickTrack(path));
        LibraryDeck deck(library);
        ASSERT_TRUE(deck.load(path));
        ASSERT_TRUE(!deck.marks().loopFilled && !deck.marks().cueExists) << "a new track has no marks";

        // Hot cue 3 pressed at beat 16, then a 4-beat auto loop stored in slot 2.
        ASSERT_TRUE(deck.standAt(16.0));
        deck.rig.press("QuickCue3");
        ASSERT_TRUE(deck.rig.renderUntil([&] { return deck.rig.isOn("QuickCue3Exists"); }));
        deck.rig.press("PlayPause");
        ASSERT_TRUE(deck.rig.renderUntil([&] { return deck.rig.beat() > 20.2; }));
        deck.rig.trigger("SetAutoLoop8");
        ASSERT_TRUE(deck.rig.renderUntil([&] { return deck.rig.loops().loopActive(); }));
        deck.rig.trigger("LoopRegionActivate2");
        ASSERT_TRUE(deck.rig.renderUntil([&] { return deck.rig.isOn("LoopRegionFilled2"); }));
        deck.rig.press("PlayPause");

        saved = deck.marks();
        EXPECT_EQ(saved.cueName, "Cue 3");
        EXPECT_EQ(saved.cueColour, QColor(kPalette[2]));
        EXPECT_EQ(saved.cuePosition, static_cast<int>(16 * kSamplesPerBeat));
        EXPECT_DOUBLE_EQ(saved.cueData, 16 * kSamplesPerBeat);
        EXPECT_EQ(saved.loopName, "Loop 2");
        EXPECT_EQ(saved.loopColour, QColor(kPalette[1]));
        EXPECT_NEAR(saved.loopDataOut - saved.loopDataIn, 4 * kSamplesPerBeat, 1.0);
        EXPECT_DOUBLE_EQ(saved.loopIn, saved.loopDataIn);

        // Unloaded, the track data goes once its save ran: the reload reads
        // the marks from the library's files.
        ASSERT_TRUE(library.waitForSaves());
        const QPointer<QObject> first(static_cast<QObject*>(deck.rig.control->trackData()));
        ASSERT_TRUE(first);
        ASSERT_TRUE(deck.rig.unload());
        EXPECT_FALSE(deck.marks().cueExists);
        EXPECT_FALSE(deck.marks().loopFilled);
        ASSERT_TRUE(library.waitForSaves());
        ASSERT_TRUE(testsupport::pumpUntil([&] { return first.isNull(); }));
        ASSERT_TRUE(deck.load(path));
        SCOPED_TRACE("reloaded");
        expectSameMarks(deck.marks(), saved);
    }

    // The next start of the program: a library opened anew over the same files.
    TrackLibrary reopened(folder.path());
    ASSERT_TRUE(reopened.opened());
    LibraryDeck deck(reopened);
    ASSERT_TRUE(deck.load(path));
    SCOPED_TRACE("reopened");
    expectSameMarks(deck.marks(), saved);
}

} // namespace
