// The deck pads over a real state map and real deck controls: the views of
// each deck type from the fixed tables, the pads' redirects and real pad
// indices, the slicer and cancel rules of a view change, the BPM-edit flag,
// the pad lock, and the hot cues reached through the pads.

#include "cuesrig.h"

#include "engine/deck/deckcontrol.h"
#include "engine/pads/deckpadcontrol.h"

#include "state/redirectproperty.h"
#include "ulvo/realtimescope.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <map>
#include <thread>
#include <string>
#include <vector>

namespace
{

template <class T> T* translatorOf(const ulvo::refptr<Property>& p)
{
    return p ? qobject_cast<T*>(p->translator().get()) : nullptr;
}

// Counts the times each watched property turned on, in order.
class TriggerLog : public Property::Observer, public ulvo::refcounted
{
public:
    void watch(const ulvo::refptr<Property>& p, std::string name)
    {
        m_names[p.get()] = std::move(name);
        p->addObserver(this);
        m_watched.push_back(p);
        fired.clear(); // observing announces the current state
    }
    ~TriggerLog() override
    {
        for (const ulvo::refptr<Property>& p : m_watched)
            p->removeObserver(this);
    }
    void stateChanged(Property* p) override
    {
        const auto* t = qobject_cast<TwoStateTranslator*>(p->translator().get());
        fired.push_back(m_names[p] + (t && t->state() ? " on" : " off"));
    }
    std::vector<std::string> fired;

private:
    std::map<Property*, std::string> m_names;
    std::vector<ulvo::refptr<Property>> m_watched;
};

// Two decks without track decks, with the slicer, loop and roll properties
// that the pads switch registered as their controls register them.
struct PadRig {
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    EnginePreferences preferences { map.get() };
    ulvo::refptr<RefcountedStateNode> engine;
    ulvo::refptr<DeckControl> deck1;
    ulvo::refptr<DeckControl> deck2;

    PadRig()
    {
        map->captureIdleThreadId();
        for (const char* path : { "/Engine/Deck2/Track/Slicer/Active", "/Engine/Deck2/Track/Slicer/Fixed",
                 "/Engine/Deck2/Track/LoopInState", "/GUI/TrackDeckEditBPM2" })
            map->registerProperty(path, TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        preferences.property(EnginePreference::PadLock)
            ->replace(TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        for (const char* path : { "/Engine/Deck2/Track/LoopRegionCancel", "/Engine/Deck2/Track/DeleteLoopIn" })
            map->registerProperty(path, ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), true);
        for (int roll = 1; roll <= 8; ++roll)
            map->registerProperty("/Engine/Deck2/Track/Loop/QuickLoop" + std::to_string(roll),
                ActionHoldTranslator::createInitialState(false, false, "Off", "On", false), true);
        engine = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        deck1 = ulvo::refptr<DeckControl>(new DeckControl(engine.get(), map.get(), preferences, 0));
        deck2 = ulvo::refptr<DeckControl>(new DeckControl(engine.get(), map.get(), preferences, 1));
    }
    DeckPadControl& pads() const { return *deck2->padControls().front(); }
    StringListTranslator* view() const { return translatorOf<StringListTranslator>(pads().viewProperty()); }
    void select(const char* name) const { view()->setString(QString::fromLatin1(name)); }
    std::string target(int pad, std::size_t kind) const
    {
        const ulvo::refptr<Property> t = pads().pads()[static_cast<std::size_t>(pad - 1)]->redirects()[kind]->target();
        return t ? t->path() : std::string();
    }
    int realPadIndex(int pad) const
    {
        return translatorOf<IntegerTranslator>(
            map->getProperty("/Engine/Deck2/Pads/Pad" + std::to_string(pad) + "/RealPadIndex"))
            ->getUnnormalized();
    }
    bool on(const char* path) const
    {
        auto* t = translatorOf<TwoStateTranslator>(map->getProperty(path));
        return t && t->state();
    }
    void set(const std::string& path, bool on) const
    {
        translatorOf<TwoStateTranslator>(map->getProperty(path))->toggle(on);
    }
    void set(EnginePreference preference, bool on) const
    {
        translatorOf<TwoStateTranslator>(preferences.property(preference))->toggle(on);
    }
};

enum Kind : std::size_t { Action, ShiftAction, State, Flash, Label, Color, Icon, BackgroundActive, Rejected };

TEST(DeckPadControl, BeforeTheTypeIsReportedTheViewIsEmptyAndThePadsUnbound)
{
    PadRig rig;
    const ulvo::refptr<DeckPadControl> pads(
        new DeckPadControl(rig.deck2.get(), rig.map.get(), rig.preferences, 1, "Spare"));
    rig.deck2->addChildNode(pads.get());
    auto* view = translatorOf<StringListTranslator>(pads->viewProperty());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->getQStringList().isEmpty());
    for (const ulvo::refptr<DeckPad>& pad : pads->pads()) {
        for (const ulvo::refptr<RedirectProperty>& r : pad->redirects())
            EXPECT_EQ(r->target(), nullptr);
        EXPECT_EQ(pad->realPadIndex(), 0);
    }
    pads->stateChanged(rig.deck2->deckTypeProperty().get());
    EXPECT_EQ(view->getQStringList().size(), 7);
    EXPECT_EQ(rig.map->getProperty("/Engine/Deck2/Spare/Pad2/Action")->path(), "/Engine/Deck2/Track/QuickCue2");
}

TEST(DeckPadControl, ATrackDeckShowsItsSevenViewsAndBindsTheHotCues)
{
    PadRig rig;
    ASSERT_EQ(rig.deck2->padControls().size(), 1u) << "one bank outside the two-bank configurations";
    EXPECT_EQ(rig.pads().deckTypeIndex(), 0);
    EXPECT_EQ(rig.pads().viewIndex(), 0);
    EXPECT_EQ(
        rig.view()->getQStringList(), QStringList({ "CUES", "LOOPS", "MANUAL", "AUTO", "ROLL", "SLICER", "FIXED" }));
    EXPECT_EQ(rig.view()->string(), "CUES");
    EXPECT_EQ(rig.target(1, Action), "/Engine/Deck2/Track/QuickCue1");
    EXPECT_EQ(rig.target(1, ShiftAction), "/Engine/Deck2/Track/DeleteQuickCue1");
    EXPECT_EQ(rig.target(1, State), "/Engine/Deck2/Track/QuickCue1Exists");
    EXPECT_EQ(rig.target(1, Flash), "/Engine/Deck2/Track/QuickCue1");
    EXPECT_EQ(rig.target(3, Action), "/Engine/Deck2/Track/QuickCue3");
    EXPECT_EQ(rig.target(3, Label), "/Engine/Deck2/Track/QuickCue3Name");
    EXPECT_EQ(rig.target(8, Icon), "/Engine/Deck2/Track/QuickCue8Icon");
    EXPECT_EQ(rig.target(1, BackgroundActive), "");
}

TEST(DeckPadControl, EveryViewBindsThePathsOfItsTable)
{
    PadRig rig;
    const struct {
        const char* view;
        int pad;
        Kind kind;
        const char* path; // under "/Engine/Deck2/"; empty: unbound
    } rows[] = {
        { "LOOPS", 2, Action, "Track/LoopRegionActivate2" },
        { "LOOPS", 2, Color, "Track/LoopRegion2Color" },
        { "LOOPS", 2, BackgroundActive, "Track/LoopRegion2BackgroundActive" },
        { "LOOPS", 2, Flash, "Track/LoopRegionActivate2" },
        { "MANUAL", 1, Action, "Track/HalveLoop" },
        { "MANUAL", 4, Label, "Track/ShiftRightLabel" },
        { "MANUAL", 5, ShiftAction, "Track/DeleteLoopIn" },
        { "MANUAL", 5, State, "Track/LoopInState" },
        { "MANUAL", 7, State, "Track/LoopEnableState" },
        { "MANUAL", 6, State, "Track/LoopOut" },
        { "MANUAL", 8, Color, "" },
        { "AUTO", 1, Action, "Track/SetAutoLoop4" },
        { "AUTO", 8, Action, "Track/SetAutoLoop11" },
        { "AUTO", 8, ShiftAction, "Track/SetAutoLoopShift11" },
        { "AUTO", 3, BackgroundActive, "Track/SetAutoLoopState6" },
        { "AUTO", 3, Label, "Track/AutoLoopLabel6" },
        { "ROLL", 4, Action, "Track/Loop/QuickLoop4" },
        { "ROLL", 4, State, "" },
        { "ROLL", 4, Label, "Track/Loop/QuickLoop4Label" },
        { "SLICER", 6, Flash, "Track/Slicer/Slice6" },
        { "SLICER", 6, State, "Track/Slicer/SliceActive6" },
        { "SLICER", 6, ShiftAction, "" },
        { "FIXED", 2, Color, "Track/Slicer/SliceColor2" },
        { "FIXED", 2, Label, "Track/Slicer/Slice2Label" },
    };
    for (const auto& row : rows) {
        rig.select(row.view);
        const std::string expected = *row.path ? std::string("/Engine/Deck2/") + row.path : std::string();
        EXPECT_EQ(rig.target(row.pad, row.kind), expected) << row.view << " pad " << row.pad << " kind " << row.kind;
        EXPECT_EQ(rig.realPadIndex(row.pad), row.pad - 1) << row.view;
    }
    // An index beyond the list changes nothing.
    rig.select("ROLL");
    rig.view()->setCurrentIdx(7);
    EXPECT_EQ(rig.view()->string(), "ROLL");
}

TEST(DeckPadControl, ClipAndDrumTablesBindTheirPadsWithTheBottomOffset)
{
    PadRig rig;
    const auto& tables = DeckPadControl::deckTypeViews();
    EXPECT_EQ(tables[1].viewNames, QStringList({ "TOP", "BOTTOM" }));
    EXPECT_EQ(tables[2].viewNames, QStringList({ "SAMPLES", "PATTERNS", "MUTE", "REPEAT" }));
    const ulvo::refptr<DeckPad> pad1 = rig.pads().pads()[0];
    pad1->updateProperties(&tables[1].views[1]);
    EXPECT_EQ(rig.target(1, Action), "/Engine/Deck2/Sampler/Pad9/Play");
    EXPECT_EQ(rig.target(1, Rejected), "/Engine/Deck2/Sampler/Pad9/RejectedContentFlash");
    EXPECT_EQ(rig.target(1, Flash), "/Engine/Deck2/Sampler/Pad9/Play");
    EXPECT_EQ(rig.realPadIndex(1), 8);
    pad1->updateProperties(&tables[2].views[0]);
    EXPECT_EQ(rig.target(1, Flash), "/Engine/Deck2/ZIR/Pad1/SampleTriggered");
    EXPECT_EQ(rig.target(1, BackgroundActive), "") << "an empty entry other than State and Flash is unbound";
    pad1->updateProperties(&tables[2].views[2]);
    EXPECT_EQ(rig.target(1, Action), "/Engine/Deck2/ZIR/Pad1/Mute");
    EXPECT_EQ(rig.target(1, ShiftAction), "");
    pad1->updateProperties(nullptr);
    EXPECT_EQ(rig.target(1, Action), "");
    EXPECT_EQ(rig.realPadIndex(1), 0) << "-1 held to the range";
}

TEST(DeckPadControl, ViewChangesSwitchTheSlicerAndAbandonHalfMadeGestures)
{
    const struct {
        const char* from;
        const char* to;
        bool slicerBefore;
        bool loopInPending;
        std::vector<std::string> fired;
        bool fixedAfter;
        bool activeAfter;
    } rows[] = {
        { "LOOPS", "CUES", false, false, {}, false, false },
        { "LOOPS", "SLICER", false, false, { "fixed off", "cancel on", "active on" }, false, true },
        { "LOOPS", "FIXED", false, false, { "fixed on", "cancel on", "active on" }, true, true },
        { "MANUAL", "FIXED", false, true, { "fixed on", "deleteLoopIn on", "active on" }, true, true },
        { "MANUAL", "FIXED", false, false, { "fixed on", "active on" }, true, true },
        { "CUES", "SLICER", false, false, { "fixed off", "active on" }, false, true },
        { "SLICER", "FIXED", true, false, { "fixed on" }, true, true },
        { "FIXED", "CUES", true, false, { "active off" }, true, false },
        { "FIXED", "SLICER", true, false, { "fixed off" }, false, true },
    };
    for (const auto& row : rows) {
        PadRig rig;
        rig.select(row.from);
        rig.set("/Engine/Deck2/Track/Slicer/Active", row.slicerBefore);
        rig.set("/Engine/Deck2/Track/LoopInState", row.loopInPending);
        const ulvo::refptr<TriggerLog> log(new TriggerLog);
        log->watch(rig.map->getProperty("/Engine/Deck2/Track/Slicer/Fixed"), "fixed");
        log->watch(rig.map->getProperty("/Engine/Deck2/Track/Slicer/Active"), "active");
        log->watch(rig.map->getProperty("/Engine/Deck2/Track/LoopRegionCancel"), "cancel");
        log->watch(rig.map->getProperty("/Engine/Deck2/Track/DeleteLoopIn"), "deleteLoopIn");
        rig.select(row.to);
        // A trigger that fired stays on here: no control owns it in this rig.
        EXPECT_EQ(log->fired, row.fired) << row.from << " to " << row.to;
        EXPECT_EQ(rig.on("/Engine/Deck2/Track/Slicer/Fixed"), row.fixedAfter) << row.from << " to " << row.to;
        EXPECT_EQ(rig.on("/Engine/Deck2/Track/Slicer/Active"), row.activeAfter) << row.from << " to " << row.to;
    }
}

TEST(DeckPadControl, LeavingRollReleasesOnlyTheHeldRolls)
{
    PadRig rig;
    rig.select("ROLL");
    rig.set("/Engine/Deck2/Track/Loop/QuickLoop2", true);
    rig.set("/Engine/Deck2/Track/Loop/QuickLoop8", true);
    const ulvo::refptr<TriggerLog> log(new TriggerLog);
    for (int roll = 1; roll <= 8; ++roll)
        log->watch(rig.map->getProperty("/Engine/Deck2/Track/Loop/QuickLoop" + std::to_string(roll)),
            "roll" + std::to_string(roll));
    rig.select("SLICER");
    EXPECT_EQ(log->fired, (std::vector<std::string> { "roll2 off", "roll8 off" }));
    EXPECT_TRUE(rig.on("/Engine/Deck2/Track/Slicer/Active"));
}

TEST(DeckPadControl, FollowsTheFixedSlicerTheBpmEditFlagAndThePadLock)
{
    PadRig rig;
    rig.set("/Engine/Deck2/Track/Slicer/Fixed", true);
    EXPECT_EQ(rig.view()->string(), "FIXED");
    EXPECT_TRUE(rig.on("/Engine/Deck2/Track/Slicer/Active"));
    rig.set("/Engine/Deck2/Track/Slicer/Fixed", false);
    EXPECT_EQ(rig.view()->string(), "FIXED") << "turning it off changes nothing";

    rig.select("AUTO");
    rig.set("/GUI/TrackDeckEditBPM2", true);
    EXPECT_EQ(rig.view()->currentIdx(), 0);
    EXPECT_FALSE(rig.view()->editable());
    rig.set("/GUI/TrackDeckEditBPM2", false);
    EXPECT_TRUE(rig.view()->editable());
    EXPECT_EQ(rig.view()->currentIdx(), 0);

    for (const bool locked : { true, false }) {
        rig.select("LOOPS");
        rig.set(EnginePreference::PadLock, locked);
        EXPECT_EQ(rig.view()->currentIdx(), 0) << locked;
    }
}

TEST(DeckPadControl, AViewChosenOnAnotherThreadIsBoundOnTheMainThread)
{
    PadRig rig;
    ulvo::RealtimeScope::Counts counts;
    std::thread midi([&] {
        rig.select("AUTO");
        // Handing a change over takes no lock, allocates and logs nothing.
        ulvo::RealtimeScope scope;
        rig.pads().stateChanged(rig.pads().viewProperty().get());
        counts = scope.counts();
    });
    midi.join();
    EXPECT_EQ(rig.pads().viewIndex(), 0) << "still the first view before the idle pass";
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        rig.deck2->idle();
        return rig.pads().viewIndex() == 3;
    }));
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits, "
                                    << counts.logCalls << " logs";
    }
    EXPECT_EQ(rig.target(1, Action), "/Engine/Deck2/Track/SetAutoLoop4");
}

TEST(DeckPadControl, ThePadLabelShowsTheHotCueItStandsFor)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    cuestest::CuesRig rig;
    ASSERT_TRUE(rig.load(cuestest::writeClickTrack(dir)));
    const ulvo::refptr<Property> label = rig.property("/Engine/Deck1/Pads/Pad1/Label");
    const ulvo::refptr<Property> state = rig.property("/Engine/Deck1/Pads/Pad1/State");
    ASSERT_TRUE(label->translator());
    EXPECT_EQ(label->translator()->string(), "");
    // Pressing the pad is pressing the hot cue.
    translatorOf<TwoStateTranslator>(rig.property("/Engine/Deck1/Pads/Pad1/Action"))->toggle(true);
    translatorOf<TwoStateTranslator>(rig.property("/Engine/Deck1/Pads/Pad1/Action"))->toggle(false);
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        rig.renderBlock();
        return rig.exists(1);
    }));
    EXPECT_EQ(label->translator()->string(), "Cue 1");
    EXPECT_EQ(state->translator()->string(), "Exists");
}

} // namespace
