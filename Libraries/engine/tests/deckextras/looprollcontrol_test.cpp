// The loop roll's eight held buttons over a real deck host: which divider
// each press and release sends, the labels, the deck-type gate, the editable
// flag and the prebuffer request for a running roll.
#include "../deckcontrol/deckcontroltestsupport.h"

#include "engine/deck/looprollcontrol.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/events/timestretchingevents.h"

#include "state/translators/externalcontrollertranslator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace deckcontroltest;
using Side = EventManager::Side;

// The dividers the deck's stack receives, and the prebuffers asked for.
class RollRecorder
{
public:
    explicit RollRecorder(EventManager* events)
        : m_events(events)
    {
        m_events->subscribe(this, &RollRecorder::onDivider, Side::Audio);
        m_events->subscribe(this, &RollRecorder::onPreBuffer, Side::Idle);
    }
    ~RollRecorder()
    {
        m_events->unsubscribe(this, &RollRecorder::onDivider, Side::Audio);
        m_events->unsubscribe(this, &RollRecorder::onPreBuffer, Side::Idle);
    }
    RollRecorder(const RollRecorder&) = delete;
    RollRecorder& operator=(const RollRecorder&) = delete;

    std::vector<int> take()
    {
        m_events->processAudioEvents();
        m_events->idle();
        std::vector<int> out;
        out.swap(dividers);
        return out;
    }
    void onDivider(LoopRollEvents::DividerChange* e) { dividers.push_back(e->divider()); }
    void onPreBuffer(TimeStretchingEvents::CreatePreBufferAt* e) { preBuffers.emplace_back(e->purpose, e->beat); }

    std::vector<int> dividers;
    std::vector<std::pair<int, double>> preBuffers;

private:
    EventManager* m_events;
};

struct RollRig {
    DeckHostRig host;
    ulvo::refptr<LoopRollControl> roll = host.control->loopRollControl();
    RollRecorder recorder { host.control->trackDeck()->eventManager() };

    ulvo::refptr<Property> button(int n) const
    {
        return host.map->getProperty("/Engine/Deck1/Track/Loop/QuickLoop" + std::to_string(n));
    }
    void set(int n, bool on) const
    {
        const ulvo::refptr<Translator> t = button(n)->translator();
        qobject_cast<TwoStateTranslator*>(t.get())->toggle(on);
    }
    void setDeckType(int type) const
    {
        const ulvo::refptr<Property> p = host.map->getProperty("/Engine/Mixer/Channel1/DSPType");
        const ulvo::refptr<Translator> t = p->translator();
        qobject_cast<StringListTranslator*>(t.get())->setCurrentIdx(type);
    }
    bool editable(int n) const
    {
        const ulvo::refptr<Translator> t = button(n)->translator();
        const auto* side = dynamic_cast<const ExternalControllerTranslator*>(t.get());
        return side && side->editable();
    }
};

// Button numbers: 1 = "1/8" (32), 3 = "1/4" (16), 7 = "1" (4).
struct Step {
    int button;
    bool on;
    std::vector<int> sent;
};
struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
};

TEST(LoopRollControl, TheMostRecentHeldButtonSounds)
{
    const SequenceCase cases[] = {
        { "press 1/4, press 1/8, release 1/8, release 1/4",
            { { 3, true, { 16 } }, { 1, true, { 32 } }, { 1, false, { 16 } }, { 3, false, { 0 } } } },
        { "an earlier button released while a later one plays",
            { { 3, true, { 16 } }, { 1, true, { 32 } }, { 3, false, {} }, { 1, false, { 0 } } } },
        { "three held, the middle one let go",
            { { 7, true, { 4 } }, { 3, true, { 16 } }, { 1, true, { 32 } }, { 3, false, {} }, { 1, false, { 4 } },
                { 7, false, { 0 } } } },
        { "a release of a button never held", { { 5, false, {} } } },
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        RollRig rig;
        for (const Step& step : c.steps) {
            rig.set(step.button, step.on);
            EXPECT_EQ(rig.recorder.take(), step.sent) << "button " << step.button << (step.on ? " on" : " off");
        }
        EXPECT_TRUE(rig.roll->heldDividers().empty());
    }
}

TEST(LoopRollControl, TheSameRollPressedTwiceSendsOnce)
{
    RollRig rig;
    rig.roll->setLoopRoll(16, true); // a controller
    rig.set(3, true); // and a pad
    EXPECT_EQ(rig.recorder.take(), (std::vector<int> { 16 }));
    rig.roll->setLoopRoll(16, false);
    EXPECT_EQ(rig.recorder.take(), (std::vector<int> { 0 }));
}

TEST(LoopRollControl, PublishesItsLabelsInTheRollTableOrder)
{
    RollRig rig;
    const char* labels[] = { "1/8", "1/4T", "1/4", "1/2T", "1/2", "1T", "1", "2" };
    for (int n = 1; n <= 8; ++n) {
        const ulvo::refptr<Property> p
            = rig.host.map->getProperty("/Engine/Deck1/Track/Loop/QuickLoop" + std::to_string(n) + "Label");
        EXPECT_EQ(StringTranslator::stringFromState(p->state()), QString(labels[n - 1])) << n;
        EXPECT_FALSE(rig.editable(n)) << "not editable before a grid";
    }
}

TEST(LoopRollControl, EachButtonIsANodeOfItsOwnOnTheLoopPath)
{
    RollRig rig;
    const int dividers[] = { 32, 24, 16, 12, 8, 6, 4, 2 };
    ASSERT_EQ(rig.roll->rollNodes().size(), 8u);
    for (int n = 1; n <= 8; ++n) {
        const ulvo::refptr<LoopRoll>& node = rig.roll->rollNodes()[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(node->divider(), dividers[n - 1]) << n;
        EXPECT_EQ(node->buttonProperty().get(), rig.button(n).get()) << n;
        EXPECT_EQ(node->path(), rig.roll->path()) << "a node without a name of its own";
    }
}

TEST(LoopRollControl, NothingIsSentWhileTheDeckIsNotATrackDeck)
{
    RollRig rig;
    rig.setDeckType(MixerChannelControl::DivirOdodaz);
    rig.set(3, true);
    rig.set(3, false);
    EXPECT_TRUE(rig.recorder.take().empty());
    rig.setDeckType(MixerChannelControl::Track);
    rig.set(3, true);
    EXPECT_EQ(rig.recorder.take(), (std::vector<int> { 16 }));
}

TEST(LoopRollControl, AReleaseOffTheTrackDeckLeavesNothingHeld)
{
    RollRig rig;
    rig.set(3, true);
    EXPECT_EQ(rig.recorder.take(), (std::vector<int> { 16 }));
    rig.setDeckType(MixerChannelControl::DivirOdodaz);
    rig.set(3, false);
    EXPECT_TRUE(rig.recorder.take().empty());
    EXPECT_TRUE(rig.roll->heldDividers().empty());
    rig.setDeckType(MixerChannelControl::Track);
    rig.set(1, true);
    rig.set(1, false);
    EXPECT_EQ(rig.recorder.take(), (std::vector<int> { 32, 0 })) << "the earlier release does not sound again";
}

TEST(LoopRollControl, SetActiveChangesTheEditableFlagAndReleasesNothing)
{
    RollRig rig;
    rig.set(5, true);
    EXPECT_EQ(rig.recorder.take(), (std::vector<int> { 8 }));
    rig.roll->setActive(true);
    EXPECT_TRUE(rig.editable(5));
    rig.roll->setActive(false);
    EXPECT_FALSE(rig.editable(1));
    EXPECT_TRUE(rig.recorder.take().empty()) << "the flag's changes are not presses";
    EXPECT_EQ(rig.roll->heldDividers(), (std::vector<int> { 8 }));
    rig.set(5, false);
    EXPECT_EQ(rig.recorder.take(), (std::vector<int> { 0 }));
}

TEST(LoopRollControl, APrebufferAtTheRollStartOnlyWhileARollRuns)
{
    RollRig rig;
    std::unique_ptr<LoopRollEvents::DividerChange> ended = LoopRollEvents::DividerChange::create(0);
    rig.roll->onDividerChangeEvent(ended.get());
    EXPECT_TRUE(rig.recorder.preBuffers.empty());
    std::unique_ptr<LoopRollEvents::DividerChange> running = LoopRollEvents::DividerChange::create(16);
    running->rollActive = true;
    running->rollStart = 12.25;
    rig.roll->onDividerChangeEvent(running.get());
    ASSERT_EQ(rig.recorder.preBuffers.size(), 1u);
    EXPECT_EQ(rig.recorder.preBuffers[0].first, LoopRollControl::kRollPreBufferPurpose);
    EXPECT_EQ(rig.recorder.preBuffers[0].first, 46);
    EXPECT_DOUBLE_EQ(rig.recorder.preBuffers[0].second, 12.25);
}

} // namespace

TEST(LoopRollControl, AButtonThatOutlivesItsControlDoesNothingWhenPressed)
{
    RollRig rig;
    const ulvo::refptr<RefcountedStateNode> spare(new RefcountedStateNode(nullptr, "Spare", rig.host.map.get(), false));
    ulvo::refptr<LoopRollControl> control(
        new LoopRollControl(spare.get(), rig.host.map.get(), 0, rig.host.control->trackDeck()));
    const ulvo::refptr<LoopRoll> button = control->rollNodes().at(2);
    const auto press = [&](bool on) {
        const ulvo::refptr<Translator> t = button->buttonProperty()->translator();
        qobject_cast<TwoStateTranslator*>(t.get())->toggle(on);
        rig.host.idle();
    };
    press(true);
    press(false);
    EXPECT_EQ(rig.recorder.take(), (std::vector<int> { 16, 0 })) << "the spare control sounds while it lives";

    const ulvo::weakptr<LoopRollControl> weak(control);
    control.reset();
    EXPECT_FALSE(weak.lock());
    EXPECT_EQ(button->parentNode(), nullptr);
    press(true);
    press(false);
    EXPECT_TRUE(rig.recorder.take().empty());
}
