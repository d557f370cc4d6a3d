// A track deck's teardown while its loop roll, slicer and beat jump are still
// held elsewhere, as the garbage collector holds them: they are not among the
// deck's child nodes, so the deck lets go of them itself, and nothing that
// outlives it keeps its address.
#include "../deckcontrol/deckcontroltestsupport.h"

#include "engine/deck/beatjumpcontrol.h"
#include "engine/deck/looprollcontrol.h"
#include "engine/deck/slicercontrol.h"

#include "ulvo/garbagecollection.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace deckcontroltest;

// What a deck leaves behind: its controls and one button node of each.
struct Remains {
    ulvo::refptr<LoopRollControl> roll;
    ulvo::refptr<SlicerControl> slicer;
    ulvo::refptr<BeatJumpControl> beatJump;
    ulvo::refptr<LoopRoll> rollButton;
    ulvo::refptr<Slice> slice;

    explicit Remains(const TrackDeckControl& control)
        : roll(control.loopRollControl())
        , slicer(control.slicerControl())
        , beatJump(control.beatJumpControl())
        , rollButton(roll->rollNodes().at(2))
        , slice(slicer->slices().at(4))
    {
    }
};

void pressRollAndPad(const DeckHostRig& rig)
{
    for (const std::string path : { "/Engine/Deck1/Track/Loop/QuickLoop3", "/Engine/Deck1/Track/Slicer/Slice5" }) {
        const ulvo::refptr<Translator> t = rig.map->getProperty(path)->translator();
        qobject_cast<TwoStateTranslator*>(t.get())->toggle(true);
    }
}

} // namespace

TEST(DeckTeardown, ControlsOutsideTheChildListLeaveTheDeckBeforeItIsGone)
{
    DeckHostRig rig;
    pressRollAndPad(rig);
    rig.idle();
    Remains remains(*rig.control);
    const ulvo::weakptr<TrackDeckControl> control(rig.control);
    rig.control.reset();
    rig.deck.reset();
    ASSERT_FALSE(control.lock()) << "the deck is gone while its controls are held";

    for (const auto& [name, node] : { std::pair<const char*, StateNode*> { "Loop", remains.roll.get() },
             { "Slicer", remains.slicer.get() }, { "BeatJump", remains.beatJump.get() },
             { "a roll button", remains.rollButton.get() }, { "a slice", remains.slice.get() } }) {
        EXPECT_EQ(node->parentNode(), nullptr) << name;
    }
    // Their paths no longer pass through the deck.
    EXPECT_EQ(remains.roll->path(), "/Loop");
    EXPECT_EQ(remains.slicer->path(), "/Slicer");
    EXPECT_EQ(remains.rollButton->path(), "");
    EXPECT_EQ(remains.slice->path(), "");
}

TEST(DeckTeardown, ADeckTornDownWhileTheCollectorRunsFreesEverythingAfterIt)
{
    ulvo::GarbageCollection collector(0);
    {
        DeckHostRig rig;
        pressRollAndPad(rig);
        rig.idle();
        const ulvo::weakptr<TrackDeckControl> control(rig.control);
        const ulvo::weakptr<LoopRollControl> roll(rig.control->loopRollControl());
        const ulvo::weakptr<SlicerControl> slicer(rig.control->slicerControl());
        rig.control.reset();
        rig.deck.reset();
        // The deck itself is deleted later on this thread, its members in
        // the collector's batches after that.
        EXPECT_TRUE(testsupport::pumpUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return collector.pendingCount() == 0 && !roll.lock() && !slicer.lock();
        }));
        EXPECT_FALSE(control.lock());
    }
    collector.disableGC();
}
