#include "rackstestsupport.h"

#include "engine/deck/mastercontrol.h"
#include "engine/preferences/gigtimercontrol.h"

#include <array>

namespace
{

using namespace rackstest;

// The controls in the order the rack points them, with their targets in
// effects mode, riser mode "Main" and riser mode "Setup"; "-": no target.
struct Row {
    const char* control;
    const char* effects;
    const char* riserMain;
    const char* riserSetup;
};
constexpr Row kTable[] = {
    { "EffectRackButton1", "Button1", "Toggle1", "Length1" },
    { "EffectRackButton2", "Button2", "Toggle2", "Length2" },
    { "EffectRackButton3", "Button3", "Toggle3", "Length3" },
    { "EffectRackButton4", "Rate", "Direction", "-" },
    { "EffectRackTouch1", "KnobTouch1", "Hold1", "-" },
    { "EffectRackTouch2", "KnobTouch2", "Hold2", "-" },
    { "EffectRackTouch3", "KnobTouch3", "Hold3", "-" },
    { "EffectRackTouch4", "KnobTouch4", "Direction", "-" },
    { "EffectRackButtonState1", "Button1", "PadState1", "Length1" },
    { "EffectRackButtonState2", "Button2", "PadState2", "Length2" },
    { "EffectRackButtonState3", "Button3", "PadState3", "Length3" },
    { "EffectRackButtonState4", "Rate", "Direction", "-" },
    { "EffectRackKnob1", "Knob1", "PumperDepth", "PumperRate" },
    { "EffectRackKnob2", "Knob2", "DelayLevel", "DelayTime" },
    { "EffectRackKnob3", "Knob3", "ReverbLevel", "ReverbTime" },
    { "EffectRackKnob4", "Mix", "Level", "-" },
    { "EffectRackKnob4Shift", "Rate", "Level", "-" },
    { "EffectButtonLabel1", "-", "Length1", "Length1" },
    { "EffectButtonLabel2", "-", "Length2", "Length2" },
    { "EffectButtonLabel3", "-", "Length3", "Length3" },
    { "EffectButtonLabel4", "-", "Direction", "-" },
};
static_assert(sizeof(kTable) / sizeof(kTable[0]) == 21);

std::string expected(const char* name, const std::string& owner)
{
    return std::string(name) == "-" ? "-" : owner + name;
}

TEST(RackControl, TheTwentyOneControlsOfBothRacksFollowModeAndView)
{
    EngineRig rig;
    const struct {
        const char* what;
        bool riser;
        bool setup;
    } states[] = {
        { "Effects", false, false },
        { "Effects, Setup view", false, true },
        { "Riser/Main", true, false },
        { "Riser/Setup", true, true },
        { "Riser/Main again", true, false },
        { "Effects again", false, false },
    };
    for (const auto& state : states) {
        for (int rack = 0; rack < 2; ++rack) {
            setStateAt(rig.map.get(), EngineRig::rackPath(rack, "Mode"), state.riser);
            setStateAt(rig.map.get(), EngineRig::rackPath(rack, "RiserView"), state.setup);
        }
        for (int rack = 0; rack < 2; ++rack) {
            const std::string n = std::to_string(rack + 1);
            const std::string bank = "/Engine/Mixer/Fx/Bank" + n + "/";
            const std::string riser = "/Engine/Mixer/Main/RiserFX" + n + "/";
            for (const Row& row : kTable) {
                const std::string want = !state.riser ? expected(row.effects, bank)
                    : state.setup                     ? expected(row.riserSetup, riser)
                                                      : expected(row.riserMain, riser);
                EXPECT_EQ(targetOf(rig.map.get(), EngineRig::rackPath(rack, row.control)), want)
                    << state.what << ", rack " << n << ", " << row.control;
            }
        }
    }
}

TEST(RackControl, TheRacksExistOnlyWithTheEffectBanksSwitchOn)
{
    EngineRig without(true, false);
    EXPECT_EQ(without.engine->rack(0), nullptr);
    EXPECT_FALSE(without.map->propertyExists("/Engine/Rack1/Mode"));
    EngineRig with(false, true);
    ASSERT_NE(with.engine->rack(1), nullptr);
    EXPECT_EQ(with.engine->rack(1)->path(), "/Engine/Rack2");
    EXPECT_EQ(textAt(with.map.get(), "/Engine/Rack1/Mode"), "Effects");
    EXPECT_EQ(textAt(with.map.get(), "/Engine/Rack2/RiserView"), "Main");
    // Children of the engine node: rack 1, rack 2, the decks (none here),
    // the mixer, the master and the gig timer.
    std::list<ulvo::INode*> children;
    with.engine->rack(0)->parentNode()->getChildNodes(children, "");
    EXPECT_EQ(children,
        (std::list<ulvo::INode*> { with.engine->rack(0), with.engine->rack(1), with.engine->mixer(),
            with.engine->masterControl(), with.engine->gigTimer() }));
}

TEST(RackControl, NothingIsRedirectedBeforeTheFirstNotification)
{
    const ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
    for (int index = 0; index < 2; ++index) {
        ulvo::refptr<RackControl> rack(new RackControl(engine.get(), map.get(), index));
        EXPECT_EQ(rack->path(), "/Engine/Rack" + std::to_string(index + 1));
        for (const Row& row : kTable)
            EXPECT_EQ(targetOf(map.get(), rack->path() + "/" + row.control), "-") << row.control;
        rack->cleanForDestruction(false);
    }
}

TEST(RackControl, ChangingTheViewInEffectsModeNotifiesNobody)
{
    EngineRig rig;
    std::vector<ulvo::refptr<CountingObserver>> observers;
    for (const Row& row : kTable) {
        ulvo::refptr<CountingObserver> observer(new CountingObserver);
        rig.map->getRedirectProperty(EngineRig::rackPath(0, row.control))->addObserver(observer.get());
        observers.push_back(observer);
    }
    // Being added tells an observer of a target with a value; count from here.
    std::vector<int> before;
    for (const ulvo::refptr<CountingObserver>& observer : observers)
        before.push_back(observer->states + observer->translators);
    setStateAt(rig.map.get(), "/Engine/Rack1/RiserView", true);
    setStateAt(rig.map.get(), "/Engine/Rack1/RiserView", false);
    for (size_t i = 0; i < observers.size(); ++i)
        EXPECT_EQ(observers[i]->states + observers[i]->translators, before[i]) << kTable[i].control;
    // A change of target does tell them.
    const int translators = observers[0]->translators;
    setStateAt(rig.map.get(), "/Engine/Rack1/Mode", true);
    EXPECT_GE(observers[0]->translators, translators + 1);
}

std::string send(int channel, int bank)
{
    return "/Engine/Mixer/Channel" + std::to_string(channel + 1) + "/FxSend" + std::to_string(bank + 1);
}

TEST(RackControl, RiserModeSavesLocksAndGivesBackTheSendsOnlyOnAChangeOfMode)
{
    for (int rack = 0; rack < 2; ++rack) {
        EngineRig rig;
        StateMap* map = rig.map.get();
        const std::array<bool, 4> sends { true, false, true, false };
        for (int c = 0; c < 4; ++c) {
            setStateAt(map, send(c, rack), sends[static_cast<size_t>(c)]);
            setStateAt(map, send(c, 1 - rack), true); // the other bank's sends are left alone
        }
        const std::string mode = EngineRig::rackPath(rack, "Mode");
        const std::string active = EngineRig::riserPath(rack, "Active");
        for (const char* step : { "Riser", "Riser again" }) {
            setStateAt(map, mode, true);
            for (int c = 0; c < 4; ++c) {
                EXPECT_FALSE(stateAt(map, send(c, rack))) << step << ", channel " << c + 1;
                EXPECT_FALSE(editableAt(map, send(c, rack))) << step << ", channel " << c + 1;
                EXPECT_TRUE(stateAt(map, send(c, 1 - rack))) << step << ", channel " << c + 1;
                EXPECT_TRUE(editableAt(map, send(c, 1 - rack))) << step << ", channel " << c + 1;
            }
            EXPECT_TRUE(stateAt(map, active)) << step;
            EXPECT_EQ(textAt(map, active), "Off") << step; // the riser's reversed texts
        }
        setStateAt(map, mode, false);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(stateAt(map, send(c, rack)), sends[static_cast<size_t>(c)]) << "channel " << c + 1;
            EXPECT_TRUE(editableAt(map, send(c, rack))) << "channel " << c + 1;
        }
        EXPECT_FALSE(stateAt(map, active));
        EXPECT_EQ(textAt(map, active), "On");
    }
}

TEST(RackControl, AFirstNotificationReadingEffectsTouchesNoSend)
{
    const ulvo::refptr<StateMap> map = makeMap();
    for (int c = 0; c < 4; ++c) {
        map->registerProperty(
            send(c, 0), TwoStateTranslator::createInitialState(c == 0, false, "Off", "On", false), true);
    }
    ulvo::refptr<Translator> first = translatorAt(map.get(), send(0, 0));
    qobject_cast<TwoStateTranslator*>(first.get())->setEditable(false);
    ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
    ulvo::refptr<RackControl> rack(new RackControl(engine.get(), map.get(), 0));
    ulvo::refptr<CountingObserver> observer(new CountingObserver);
    for (int c = 0; c < 4; ++c)
        map->findProperty(send(c, 0))->addObserver(observer.get());
    const int told = observer->states; // being added tells an observer the current state
    map->updateObservers();
    EXPECT_EQ(observer->states, told + 4); // the announcement itself, nothing more
    EXPECT_TRUE(stateAt(map.get(), send(0, 0)));
    EXPECT_FALSE(editableAt(map.get(), send(0, 0)));
    for (int c = 1; c < 4; ++c) {
        EXPECT_FALSE(stateAt(map.get(), send(c, 0)));
        EXPECT_TRUE(editableAt(map.get(), send(c, 0)));
    }
    EXPECT_EQ(targetOf(map.get(), "/Engine/Rack1/EffectRackKnob1"), "/Engine/Mixer/Fx/Bank1/Knob1");
    rack->cleanForDestruction(false);
}

TEST(RackControl, AControlPathHoldingAPlainPropertyIsLeftOut)
{
    const ulvo::refptr<StateMap> map = makeMap();
    map->registerProperty("/Engine/Rack1/EffectRackKnob1", StringTranslator::createInitialState("mine", false), true);
    ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
    ulvo::refptr<RackControl> rack(new RackControl(engine.get(), map.get(), 0));
    map->updateObservers();
    EXPECT_EQ(textAt(map.get(), "/Engine/Rack1/EffectRackKnob1"), "mine");
    EXPECT_EQ(targetOf(map.get(), "/Engine/Rack1/EffectRackKnob2"), "/Engine/Mixer/Fx/Bank1/Knob2");
    rack->cleanForDestruction(false);
}

} // namespace
