// The slicer's pads and switches over a real deck host: the events the pad
// sequences send, switching on and off with the locked deck switches and the
// pad view, the stage's replies, jumps, unloading and pads pressed from two
// threads at once.
#include "../deckcontrol/deckcontroltestsupport.h"

#include "engine/deck/slicercontrol.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/event.h"
#include "playback/deck/events/eventmanager.h"

#include "state/translators/colortranslator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/integertranslator.h"

#include <QColor>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace deckcontroltest;
using Side = EventManager::Side;
using Log = std::vector<std::string>;

// What the slicer sends the deck's stack, as text.
class SlicerRecorder
{
public:
    explicit SlicerRecorder(EventManager* events)
        : m_events(events)
    {
        m_events->subscribe(this, &SlicerRecorder::onActivate, Side::Audio);
        m_events->subscribe(this, &SlicerRecorder::onDeactivate, Side::Audio);
        m_events->subscribe(this, &SlicerRecorder::onPlay, Side::Audio);
        m_events->subscribe(this, &SlicerRecorder::onStop, Side::Audio);
        m_events->subscribe(this, &SlicerRecorder::onHalve, Side::Audio);
        m_events->subscribe(this, &SlicerRecorder::onDouble, Side::Audio);
        m_events->subscribe(this, &SlicerRecorder::onFixed, Side::Audio);
    }
    ~SlicerRecorder()
    {
        m_events->unsubscribe(this, &SlicerRecorder::onActivate, Side::Audio);
        m_events->unsubscribe(this, &SlicerRecorder::onDeactivate, Side::Audio);
        m_events->unsubscribe(this, &SlicerRecorder::onPlay, Side::Audio);
        m_events->unsubscribe(this, &SlicerRecorder::onStop, Side::Audio);
        m_events->unsubscribe(this, &SlicerRecorder::onHalve, Side::Audio);
        m_events->unsubscribe(this, &SlicerRecorder::onDouble, Side::Audio);
        m_events->unsubscribe(this, &SlicerRecorder::onFixed, Side::Audio);
    }
    SlicerRecorder(const SlicerRecorder&) = delete;
    SlicerRecorder& operator=(const SlicerRecorder&) = delete;

    Log take()
    {
        m_events->processAudioEvents();
        m_events->idle();
        Log out;
        out.swap(m_log);
        return out;
    }
    void onActivate(SlicerEvents::Activate*) { m_log.push_back("Activate"); }
    void onDeactivate(SlicerEvents::Deactivate*) { m_log.push_back("Deactivate"); }
    void onPlay(SlicerEvents::PlaySlice* e) { m_log.push_back("PlaySlice " + std::to_string(e->slice())); }
    void onStop(SlicerEvents::StopSlicing*) { m_log.push_back("StopSlicing"); }
    void onHalve(SlicerEvents::Halve*) { m_log.push_back("Halve"); }
    void onDouble(SlicerEvents::Double*) { m_log.push_back("Double"); }
    void onFixed(SlicerEvents::Fixed* e) { m_log.push_back(std::string("Fixed ") + (e->value ? "on" : "off")); }

private:
    EventManager* m_events;
    Log m_log;
};

struct SlicerRig {
    DeckHostRig host { false };
    ulvo::refptr<SlicerControl> slicer;
    std::unique_ptr<SlicerRecorder> recorder;

    SlicerRig()
    {
        host.map->registerProperty("/Engine/Deck1/Pads/View",
            StringListTranslator::createInitialStateCStr(0, 0, { "HOTCUE", "ROLL", "SLICER", "FIXED" }, 0, false),
            false);
        host.map->registerProperty(
            "/GUI/TrackDeckEditBPM1", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), false);
        host.buildDeck();
        slicer = host.control->slicerControl();
        recorder = std::make_unique<SlicerRecorder>(host.control->trackDeck()->eventManager());
    }
    EventManager* events() const { return host.control->trackDeck()->eventManager(); }
    ulvo::refptr<Property> at(const std::string& path) const { return host.map->getProperty(path); }
    ulvo::refptr<Property> slicerProperty(const std::string& name) const
    {
        return at("/Engine/Deck1/Track/Slicer/" + name);
    }
    static void set(const ulvo::refptr<Property>& p, bool on)
    {
        const ulvo::refptr<Translator> t = p->translator();
        qobject_cast<TwoStateTranslator*>(t.get())->toggle(on);
    }
    static bool on(const ulvo::refptr<Property>& p)
    {
        const ulvo::refptr<Translator> t = p->translator();
        const auto* state = qobject_cast<TwoStateTranslator*>(t.get());
        return state && state->state();
    }
    static bool editable(const ulvo::refptr<Property>& p)
    {
        const ulvo::refptr<Translator> t = p->translator();
        const auto* side = dynamic_cast<const ExternalControllerTranslator*>(t.get());
        return side && side->editable();
    }
    void pad(int n, bool down) const { set(slicerProperty("Slice" + std::to_string(n)), down); }
    void activate()
    {
        slicer->setBeatGridAvailable(true);
        set(slicerProperty("Active"), true);
        EXPECT_EQ(recorder->take(), (Log { "Activate" }));
    }
    int integer(const std::string& name) const
    {
        return IntegerTranslator::getValueFromState(slicerProperty(name)->state());
    }
};

struct PadStep {
    int pad;
    bool down;
    Log sent;
};

TEST(SlicerControl, TheMostRecentHeldPadPlays)
{
    const struct {
        const char* name;
        std::vector<PadStep> steps;
    } cases[] = {
        { "3, 5, release 5, release 3",
            { { 3, true, { "PlaySlice 2" } }, { 5, true, { "PlaySlice 4" } }, { 5, false, { "PlaySlice 2" } },
                { 3, false, { "StopSlicing" } } } },
        { "3, 5, release 3 first",
            { { 3, true, { "PlaySlice 2" } }, { 5, true, { "PlaySlice 4" } }, { 3, false, {} },
                { 5, false, { "StopSlicing" } } } },
        { "a pad pressed twice and one never held",
            { { 8, true, { "PlaySlice 7" } }, { 1, false, {} }, { 8, false, { "StopSlicing" } } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlicerRig rig;
        rig.activate();
        for (const PadStep& step : c.steps) {
            rig.pad(step.pad, step.down);
            EXPECT_EQ(rig.recorder->take(), step.sent) << "pad " << step.pad << (step.down ? " down" : " up");
        }
        rig.slicer->setSlice(7, true);
        rig.slicer->setSlice(7, true);
        EXPECT_EQ(rig.recorder->take(), (Log { "PlaySlice 7" })) << "the same pad twice sends once";
    }
}

TEST(SlicerControl, PublishesItsPadsAndSwitches)
{
    SlicerRig rig;
    for (int n = 1; n <= 8; ++n) {
        const std::string s = std::to_string(n);
        EXPECT_EQ(StringTranslator::stringFromState(rig.slicerProperty("Slice" + s + "Label")->state()),
            QString::fromStdString(s));
        EXPECT_EQ(
            QColor(ColorTranslator::stringFromState(rig.slicerProperty("SliceColor" + s)->state())), QColor(Qt::white));
        EXPECT_FALSE(rig.on(rig.slicerProperty("SliceActive" + s)));
        EXPECT_FALSE(rig.editable(rig.slicerProperty("Slice" + s))) << "not editable before the slicer is on";
    }
    for (const char* name : { "Active", "Halve", "Double", "Fixed", "CurrentSliceActive" })
        EXPECT_FALSE(rig.on(rig.slicerProperty(name))) << name;
    EXPECT_EQ(rig.integer("CurrentSliceIndex"), -1);
}

TEST(SlicerControl, EachPadIsANodeOfItsOwnOnTheSlicerPath)
{
    SlicerRig rig;
    ASSERT_EQ(rig.slicer->slices().size(), 8u);
    for (int n = 1; n <= 8; ++n) {
        const std::string s = std::to_string(n);
        const ulvo::refptr<Slice>& slice = rig.slicer->slices()[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(slice->index(), n - 1);
        EXPECT_EQ(slice->pad().get(), rig.slicerProperty("Slice" + s).get()) << n;
        EXPECT_EQ(slice->activeFlag().get(), rig.slicerProperty("SliceActive" + s).get()) << n;
        EXPECT_EQ(slice->colour().get(), rig.slicerProperty("SliceColor" + s).get()) << n;
        EXPECT_EQ(slice->path(), rig.slicer->path()) << "a node without a name of its own";
    }
}

TEST(SlicerControl, PadsAreRefusedWhileTheSlicerIsOff)
{
    SlicerRig rig;
    rig.pad(3, true);
    EXPECT_FALSE(rig.on(rig.slicerProperty("Slice3")));
    EXPECT_TRUE(rig.recorder->take().empty());
}

TEST(SlicerControl, ActiveLocksTheDeckSwitchesAndOffReleasesEverything)
{
    SlicerRig rig;
    const ulvo::refptr<Property> slip = rig.at("/Engine/Deck1/Track/SlipMode");
    const ulvo::refptr<Property> reverse = rig.at("/Engine/Deck1/Track/Direction");
    const ulvo::refptr<Property> bleep = rig.at("/Engine/Deck1/Track/Bleep");
    const ulvo::refptr<Property> editBpm = rig.at("/GUI/TrackDeckEditBPM1");
    for (const ulvo::refptr<Property>& p : { slip, reverse, bleep, editBpm })
        SlicerRig::set(p, true);
    rig.recorder->take();
    rig.activate();
    for (const ulvo::refptr<Property>& p : { slip, reverse, bleep }) {
        EXPECT_FALSE(rig.on(p));
        EXPECT_FALSE(rig.editable(p));
    }
    EXPECT_FALSE(rig.on(editBpm));
    EXPECT_TRUE(rig.editable(rig.slicerProperty("Slice1"))) << "a grid and the slicer on";
    const ulvo::refptr<Property> view = rig.at("/Engine/Deck1/Pads/View");
    qobject_cast<StringListTranslator*>(view->translator().get())->setCurrentIdx(5);
    ASSERT_EQ(qobject_cast<StringListTranslator*>(view->translator().get())->string(), QString("SLICER"));
    rig.pad(3, true);
    rig.pad(5, true);
    rig.recorder->take();
    SlicerRig::set(rig.slicerProperty("Active"), false);
    EXPECT_EQ(rig.recorder->take(), (Log { "StopSlicing", "Deactivate", "StopSlicing" }))
        << "the pad releases come first, in pad order";
    EXPECT_FALSE(rig.on(rig.slicerProperty("Slice3")));
    EXPECT_FALSE(rig.on(rig.slicerProperty("Slice5")));
    EXPECT_EQ(StringListTranslatorUtils::currentIndexFromState(view->state()), 0);
    for (const ulvo::refptr<Property>& p : { slip, reverse, bleep })
        EXPECT_TRUE(rig.editable(p));
    rig.pad(3, true);
    EXPECT_TRUE(rig.recorder->take().empty()) << "refused again";
}

TEST(SlicerControl, TheOtherSwitchesAndForcedFixedMode)
{
    SlicerRig rig;
    rig.activate();
    SlicerRig::set(rig.slicerProperty("Halve"), true);
    EXPECT_EQ(rig.recorder->take(), (Log { "Halve" }));
    EXPECT_FALSE(rig.on(rig.slicerProperty("Halve")));
    SlicerRig::set(rig.slicerProperty("Double"), true);
    EXPECT_EQ(rig.recorder->take(), (Log { "Double" }));

    SlicerEvents::ForceToFixed force;
    rig.events()->executeEventInAudio(&force);
    EXPECT_FALSE(rig.slicer->isFixed()) << "only at the next idle tick";
    rig.slicer->idle();
    EXPECT_TRUE(rig.slicer->isFixed());
    EXPECT_EQ(rig.recorder->take(), (Log { "Fixed on" }));
    rig.slicer->idle();
    EXPECT_TRUE(rig.recorder->take().empty());
}

TEST(SlicerControl, MirrorsTheSliceUnderThePlayPosition)
{
    SlicerRig rig;
    SlicerEvents::ActiveSliceChanged three(3u);
    rig.slicer->onActiveSliceChanged(&three);
    EXPECT_TRUE(rig.on(rig.slicerProperty("SliceActive3")));
    EXPECT_TRUE(rig.on(rig.slicerProperty("CurrentSliceActive")));
    EXPECT_EQ(rig.integer("CurrentSliceIndex"), 2);
    SlicerEvents::ActiveSliceChanged four(4u);
    rig.slicer->onActiveSliceChanged(&four);
    EXPECT_FALSE(rig.on(rig.slicerProperty("SliceActive3")));
    EXPECT_TRUE(rig.on(rig.slicerProperty("SliceActive4")));
    SlicerEvents::ActiveSliceChanged none(0u);
    rig.slicer->onActiveSliceChanged(&none);
    EXPECT_FALSE(rig.on(rig.slicerProperty("SliceActive4")));
    EXPECT_TRUE(rig.on(rig.slicerProperty("CurrentSliceActive")));
    EXPECT_EQ(rig.integer("CurrentSliceIndex"), 3);
}

TEST(SlicerControl, JumpsSwitchItOff)
{
    SlicerRig rig;
    rig.activate();
    JumpEvents::Jump jump(4.0);
    rig.slicer->onJump(&jump);
    EXPECT_TRUE(rig.recorder->take().empty()) << "no window shown";
    SlicerEvents::LoopChanged window;
    window.loop = ulvoDj::LoopRegion(8.0, 16.0);
    window.loop.setActive(true);
    rig.slicer->onSlicerLoopChanged(&window);
    EXPECT_TRUE(rig.on(rig.at("/Engine/Deck1/Track/WaveformStaticViewActive")));
    rig.slicer->onJump(&jump);
    EXPECT_EQ(rig.recorder->take(), (Log { "Deactivate", "StopSlicing" }));
    EXPECT_FALSE(rig.on(rig.at("/Engine/Deck1/Track/WaveformStaticViewActive")));
    JumpEvents::JumpByBeats byBeats(4.0);
    rig.slicer->onJumpByBeats(&byBeats);
    EXPECT_EQ(rig.recorder->take(), (Log { "Deactivate", "StopSlicing" })) << "always, even when off";
    EXPECT_TRUE(rig.slicer->isActive()) << "Active keeps its state";
    rig.pad(2, true);
    EXPECT_TRUE(rig.recorder->take().empty()) << "the pads refuse until Active is set again";
}

TEST(SlicerControl, UnloadingSwitchesActiveOff)
{
    SlicerRig rig;
    rig.activate();
    rig.pad(1, true);
    rig.recorder->take();
    rig.slicer->setBeatGridAvailable(false);
    EXPECT_FALSE(rig.slicer->isActive());
    EXPECT_TRUE(rig.slicer->heldSlices().empty());
    const Log log = rig.recorder->take();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "StopSlicing");
    rig.pad(1, true);
    EXPECT_TRUE(rig.recorder->take().empty());
}

TEST(SlicerControl, APressLateForTheSwitchOffIsDroppedAndTheNextSessionStartsEmpty)
{
    SlicerRig rig;
    rig.activate();
    rig.set(rig.slicerProperty("Active"), false);
    rig.recorder->take();
    // A controller thread's press that got past the filter before it closed.
    rig.slicer->setSlice(2, true);
    EXPECT_TRUE(rig.recorder->take().empty());
    EXPECT_TRUE(rig.slicer->heldSlices().empty());

    rig.activate();
    rig.pad(5, true);
    rig.pad(5, false);
    EXPECT_EQ(rig.recorder->take(), (Log { "PlaySlice 4", "StopSlicing" })) << "no stale slice plays again";
}

// Pads hammered from two threads while the idle thread jumps and switches
// the slicer back on: the held list stays consistent (run under TSan too).
TEST(SlicerControl, PadsFromTwoThreadsDuringBeatJumps)
{
    SlicerRig rig;
    rig.activate();
    std::atomic<bool> stop { false };
    auto hammer = [&](int first) {
        for (int i = 0; i < 1000 && !stop.load(); ++i) {
            const int n = first + (i % 4);
            rig.pad(n, true);
            rig.pad(n, false);
        }
    };
    std::thread a(hammer, 1);
    std::thread b(hammer, 5);
    for (int i = 0; i < 50; ++i) {
        JumpEvents::JumpByBeats byBeats(1.0);
        rig.slicer->onJumpByBeats(&byBeats);
        rig.slicer->setSlicerLoopActive(true);
        rig.recorder->take();
    }
    stop.store(true);
    a.join();
    b.join();
    rig.slicer->setSlicerLoopActive(false);
    rig.recorder->take();
    EXPECT_TRUE(rig.slicer->heldSlices().empty());
}

} // namespace

TEST(SlicerControl, APadThatOutlivesItsControlDoesNothingWhenPressed)
{
    SlicerRig rig;
    const ulvo::refptr<RefcountedStateNode> spare(new RefcountedStateNode(nullptr, "Spare", rig.host.map.get(), false));
    ulvo::refptr<SlicerControl> control(
        new SlicerControl(spare.get(), rig.host.map.get(), rig.host.control->trackDeck(), 0));
    control->setBeatGridAvailable(true);
    SlicerRig::set(rig.at("/Spare/Slicer/Active"), true);
    EXPECT_EQ(rig.recorder->take(), (Log { "Activate" }));
    const ulvo::refptr<Slice> slice = control->slices().at(2);
    SlicerRig::set(slice->pad(), true);
    EXPECT_EQ(rig.recorder->take(), (Log { "PlaySlice 2" })) << "the spare control plays while it lives";

    const ulvo::weakptr<SlicerControl> weak(control);
    control.reset();
    EXPECT_FALSE(weak.lock());
    EXPECT_EQ(slice->parentNode(), nullptr);
    SlicerRig::set(slice->pad(), false);
    SlicerRig::set(slice->pad(), true);
    EXPECT_TRUE(rig.recorder->take().empty());
}
