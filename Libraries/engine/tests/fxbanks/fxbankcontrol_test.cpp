#include "fxbankstestsupport.h"

#include "engine/effects/fxfactory.h"
#include "engine/mixer/fxchildfactory.h"
#include "engine/mixer/fxparametercontrol.h"
#include "engine/mixer/fxsmartassignmentcontrol.h"

#include "state/translators/childlisttranslator.h"

namespace
{

using namespace fxbankstest;

TEST(FxControl, BuildsTwoBanksOfThreeSlotsAndListsTheEffectTypes)
{
    FxRig rig;
    const QStringList types = rig.entries("/Engine/Mixer/Fx/FxList");
    ASSERT_EQ(types.size(), 13);
    EXPECT_EQ(types.first(), QString());
    EXPECT_EQ(types[7], "FlangerSynced");
    EXPECT_EQ(types.last(), "TranceGate");
    const QStringList banks = rig.map->findProperty("/Engine/Mixer/Fx/children")->translator()
        ? qobject_cast<ChildListTranslator*>(rig.map->findProperty("/Engine/Mixer/Fx/children")->translator().get())
              ->children()
        : QStringList();
    EXPECT_TRUE(banks.contains("Bank1") && banks.contains("Bank2"));
    EXPECT_LT(banks.indexOf("Bank1"), banks.indexOf("Bank2"));
    for (unsigned s = 0; s < FxBankControl::NumSlots; ++s)
        EXPECT_EQ(rig.slot(0, s)->id(), "Slot" + std::to_string(s + 1));
    EXPECT_EQ(rig.text(FxRig::bankPath(0) + "/Rate"), "1/4");
    EXPECT_FLOAT_EQ(rig.number(FxRig::bankPath(0) + "/Mix"), 1.0f);
    EXPECT_EQ(rig.text(FxRig::bankPath(0) + "/ShowSingleEffectIndex"), "Off");
    EXPECT_TRUE(rig.on(FxRig::bankPath(0) + "/GenericParameterLayout"));
    for (const char* led : { "/LED1", "/LED2", "/LED3" })
        EXPECT_EQ(rig.integer(FxRig::bankPath(0) + led), 0) << led;
    EXPECT_EQ(rig.entries("/Engine/Mixer/Fx/FxPresetList"), QStringList { QString() });
}

TEST(FxBankSlotControl, AnEffectTypeIsPlacedInEveryDecksChainAtTheNextIdleTick)
{
    FxRig rig(3);
    rig.setType(0, 0, "FlangerSynced");
    VantorEffect* effect = rig.slot(0, 0)->effect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->typeID(), "FlangerSynced");
    EXPECT_EQ(rig.bank(0)->bankDspForChannel(0)->dspInSlot(0), nullptr) << "placed on the idle tick";
    rig.idle();
    for (unsigned c = 0; c < 3; ++c)
        EXPECT_EQ(rig.bank(0)->bankDspForChannel(c)->dspInSlot(0), effect->dsp(c)) << c;
    EXPECT_EQ(rig.bank(0)->bankDspForChannel(3), nullptr);
    // The same type again changes nothing; another replaces the effect deck by deck.
    rig.setType(0, 0, "FlangerSynced");
    EXPECT_EQ(rig.slot(0, 0)->effect(), effect);
    rig.setType(0, 0, "Brake");
    rig.idle();
    VantorEffect* brake = rig.slot(0, 0)->effect();
    ASSERT_NE(brake, nullptr);
    EXPECT_EQ(brake->typeID(), "Brake");
    for (unsigned c = 0; c < 3; ++c)
        EXPECT_EQ(rig.bank(0)->bankDspForChannel(c)->dspInSlot(0), brake->dsp(c)) << c;
    rig.setType(0, 0, "");
    rig.idle();
    EXPECT_FALSE(rig.slot(0, 0)->isDspLoaded());
    EXPECT_EQ(rig.bank(0)->bankDspForChannel(1)->dspInSlot(0), nullptr);
    EXPECT_EQ(rig.entries(FxRig::slotPath(0, 0) + "/ParameterList"), QStringList { QString() });
}

TEST(FxBankSlotControl, WithoutDecksNothingIsPlaced)
{
    FxRig rig(0);
    rig.setType(0, 1, "Phaser");
    rig.idle();
    EXPECT_TRUE(rig.slot(0, 1)->isDspLoaded());
    EXPECT_EQ(rig.bank(0)->bankDspForChannel(0), nullptr);
}

TEST(FxChildFactory, TheChildListCreatesAndRemovesTheEffect)
{
    FxRig rig;
    FxBankSlotControl* slot = rig.slot(0, 1);
    const ulvo::refptr<Property> children = slot->childrenProperty();
    auto* list = qobject_cast<ChildListTranslator*>(children->translator().get());
    ASSERT_NE(list, nullptr);
    list->addChild("DSP", "PhaserSynced");
    CLTUtils::ListBuilder withPhaser;
    for (const QString& name : list->children())
        withPhaser.add(name.toUtf8().constData(), name == "DSP" ? "PhaserSynced" : "");
    // A whole new list with the entry creates the effect through the factory.
    CLTUtils::ListBuilder without;
    for (const QString& name : list->children()) {
        if (name != "DSP")
            without.add(name.toUtf8().constData(), "");
    }
    ASSERT_TRUE(list->setChildren(without));
    ASSERT_TRUE(list->setChildren(withPhaser));
    ASSERT_TRUE(slot->isDspLoaded());
    EXPECT_EQ(slot->effect()->typeID(), "PhaserSynced");
    EXPECT_TRUE(slot->effect()->isSynced());
    ASSERT_TRUE(list->setChildren(without));
    EXPECT_FALSE(slot->isDspLoaded());
    EXPECT_EQ(slot->currentType(), QString());

    // Empty and unregistered types create nothing.
    for (const char* type : { "", "StereoReverb" }) {
        CLTUtils::ListBuilder unknown;
        for (const QString& name : list->children())
            unknown.add(name.toUtf8().constData(), "");
        unknown.add("DSP", type);
        ASSERT_TRUE(list->setChildren(unknown));
        EXPECT_FALSE(slot->isDspLoaded()) << type;
        ASSERT_TRUE(list->setChildren(without));
    }
}

TEST(FxChildFactory, KeepsAnEffectOfTheSameTypeAndNeverRemovesParameters)
{
    FxRig rig;
    FxBankSlotControl* slot = rig.slot(0, 0);
    rig.setType(0, 0, "Flanger");
    VantorEffect* flanger = slot->effect();
    ASSERT_NE(flanger, nullptr);
    const ulvo::refptr<FxChildFactory> bare(new FxChildFactory(slot, nullptr));
    // Without an effect factory nothing is registered: the refusal state.
    EXPECT_EQ(bare->createChild("DSP", "Flanger").type(), FxChildFactory::kRefusedStateType);
    bare->removeFilter();

    const ulvo::refptr<FxFactory> effects(new FxFactory);
    const ulvo::refptr<FxChildFactory> own(new FxChildFactory(slot, effects.get()));
    EXPECT_NE(own->createChild("DSP", "Flanger").type(), FxChildFactory::kRefusedStateType);
    EXPECT_EQ(slot->effect(), flanger) << "the effect of that type is kept";
    EXPECT_FALSE(own->removeChild("Parameters"));
    EXPECT_NE(slot->firstChildNode("Parameters"), nullptr);
    EXPECT_EQ(slot->effect(), flanger) << "naming another child leaves the effect alone";
    EXPECT_FALSE(own->removeChild("Nothing"));
    EXPECT_EQ(own->createChild("Second", "Flanger").type(), FxChildFactory::kRefusedStateType)
        << "a slot's effect is always its \"DSP\"";
    EXPECT_EQ(slot->firstChildNode("Second"), nullptr);
    EXPECT_EQ(slot->effect(), flanger);
    static_cast<void>(own->createChild("DSP", "Brake"));
    ASSERT_NE(slot->effect(), nullptr);
    EXPECT_EQ(slot->effect()->typeID(), "Brake");
    own->removeFilter();
}

TEST(FxBankControl, GenericRoutingSharesThePositionsAmongTheLoadedSlots)
{
    FxRig rig;
    const std::string bank = FxRig::bankPath(0);
    const struct {
        std::vector<unsigned> loaded;
        std::vector<std::string> knobs; // slot/parameter of Knob1..3, "" cleared
        std::vector<int> leds;
    } cases[] = {
        { { 0, 1, 2 }, { "1/1", "2/1", "3/1" }, { 1, 2, 3 } },
        { { 0, 2 }, { "1/1", "3/1", "" }, { 1, 3, 0 } },
        { { 1 }, { "2/1", "2/2", "2/3" }, { 2, 2, 2 } },
        { {}, { "", "", "" }, { 0, 0, 0 } },
    };
    for (const auto& c : cases) {
        for (unsigned s = 0; s < 3; ++s)
            rig.setType(0, s, "");
        for (unsigned s : c.loaded)
            rig.setType(0, s, "Flanger");
        for (unsigned i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i + 1);
            const std::string& k = c.knobs[i];
            for (const char* control : { "Knob", "Button", "KnobTouch" }) {
                const std::string expected = k.empty()
                    ? ""
                    : "/Slot" + k.substr(0, 1) + "/Parameters/" + control + k.substr(2) + "/ParameterID";
                EXPECT_EQ(rig.text(bank + "/" + control + n + "Assignment").toStdString(), expected)
                    << control << n << " with " << c.loaded.size() << " effects";
            }
            EXPECT_EQ(rig.integer(bank + "/LED" + n), c.leds[i]) << "LED" << n;
        }
        // The flanger names its first knob's parameter: the redirect follows it.
        if (!c.loaded.empty())
            EXPECT_EQ(
                rig.target(bank + "/Knob1"), bank + "/Slot" + c.knobs[0].substr(0, 1) + "/Parameters/Knob1/Parameter");
        else
            EXPECT_EQ(rig.target(bank + "/Knob1"), "");
        EXPECT_EQ(rig.target(bank + "/Knob4"), bank + "/Rate") << "Knob4 always drives the rate";
    }
}

TEST(FxBankControl, RateIsHandedToTheSlotsOnlyWhenItChanges)
{
    FxRig rig;
    const std::string bank = FxRig::bankPath(0);
    rig.setEntry(bank + "/Rate", "1/16");
    EXPECT_FLOAT_EQ(rig.bank(0)->rateCache(), 1.0f);
    rig.setEntry(bank + "/Rate", "1/4");
    EXPECT_FLOAT_EQ(rig.bank(0)->rateCache(), 0.5f);
    rig.setEntry(bank + "/Rate", "2 Bars");
    EXPECT_FLOAT_EQ(rig.bank(0)->rateCache(), 0.0f);
}

TEST(FxBankControl, MixReachesEveryChannelBank)
{
    FxRig rig(2);
    rig.setNumber(FxRig::bankPath(1) + "/Mix", 0.25f);
    for (unsigned c = 0; c < 2; ++c)
        EXPECT_FLOAT_EQ(rig.bank(1)->bankDspForChannel(c)->dryAmount(), 0.75f) << c;
    EXPECT_FLOAT_EQ(rig.bank(0)->bankDspForChannel(0)->dryAmount(), 0.0f);
}

TEST(FxBankControl, RouteToSlotShowsOneEffectAndTogglesBack)
{
    FxRig rig;
    const std::string bank = FxRig::bankPath(0);
    rig.setType(0, 0, "Flanger");
    rig.setType(0, 1, "Phaser");
    rig.setOn(bank + "/RouteToSlot2", true);
    EXPECT_EQ(rig.text(bank + "/ShowSingleEffectIndex"), "Slot2");
    for (const char* led : { "/LED1", "/LED2", "/LED3" })
        EXPECT_EQ(rig.integer(bank + led), 2) << led;
    EXPECT_EQ(rig.text(bank + "/Knob3Assignment"), "/Slot2/Parameters/Knob3/ParameterID");
    EXPECT_FALSE(rig.on(bank + "/RouteToSlot2")) << "the trigger reads off after use";
    rig.setOn(bank + "/RouteToSlot2", true);
    EXPECT_EQ(rig.text(bank + "/ShowSingleEffectIndex"), "Off");
    EXPECT_EQ(rig.integer(bank + "/LED2"), 2);
    EXPECT_EQ(rig.integer(bank + "/LED3"), 0);
    // A trigger of an empty slot only resets itself.
    rig.setOn(bank + "/RouteToSlot3", true);
    EXPECT_EQ(rig.text(bank + "/ShowSingleEffectIndex"), "Off");
    EXPECT_FALSE(rig.on(bank + "/RouteToSlot3"));
}

TEST(FxBankControl, ShowSingleEffectIndexSearchesOnwardAndFallsBack)
{
    FxRig rig;
    const std::string bank = FxRig::bankPath(0);
    rig.setType(0, 2, "Pumper");
    rig.setEntry(bank + "/ShowSingleEffectIndex", "Slot2");
    EXPECT_EQ(rig.text(bank + "/ShowSingleEffectIndex"), "Slot3");
    EXPECT_EQ(rig.bank(0)->shownSlot(), 3);
    // Removing the effect shown alone returns the view to "Off".
    rig.setType(0, 2, "");
    EXPECT_EQ(rig.text(bank + "/ShowSingleEffectIndex"), "Off");
    EXPECT_EQ(rig.bank(0)->shownSlot(), 0);
    rig.setEntry(bank + "/ShowSingleEffectIndex", "Slot2");
    EXPECT_EQ(rig.text(bank + "/ShowSingleEffectIndex"), "Off");
}

TEST(FxSmartAssignmentControl, FollowsTheIdentifierAndYieldsToADirectPath)
{
    FxRig rig;
    const std::string bank = FxRig::bankPath(0);
    rig.setType(0, 0, "Flanger");
    const std::string slotKnob = bank + "/Slot1/Parameters/Knob1";
    ASSERT_EQ(rig.target(bank + "/Knob1"), slotKnob + "/Parameter");
    const QString id = rig.text(slotKnob + "/ParameterID");
    ASSERT_FALSE(id.isEmpty());
    rig.setText(slotKnob + "/ParameterID", "");
    EXPECT_EQ(rig.target(bank + "/Knob1"), "") << "an empty identifier points nowhere";
    rig.setText(slotKnob + "/ParameterID", id);
    EXPECT_EQ(rig.target(bank + "/Knob1"), slotKnob + "/Parameter");

    // A control of its own, on a node of its own: the direct path overrides.
    const ulvo::refptr<RefcountedStateNode> owner(new RefcountedStateNode(nullptr, "Desk", rig.map.get(), false));
    const ulvo::refptr<FxSmartAssignmentControl> control(new FxSmartAssignmentControl(owner.get(), "Knob1", "/Desk"));
    rig.map->registerProperty("/Desk/Slot1/Parameters/Knob1/ParameterID", StringTranslator::createInitialState(), true);
    // The parameters of the slot's effect the identifiers name.
    for (const char* parameter : { "/Desk/Slot1/DSP/Depth", "/Desk/Slot1/DSP/Rate" })
        rig.map->registerProperty(parameter, StringTranslator::createInitialState(), true);
    control->setDspParameterPath("/Slot1/Parameters/Knob1/ParameterID");
    EXPECT_EQ(rig.target("/Desk/Knob1"), "") << "an empty identifier points nowhere";
    rig.setText("/Desk/Slot1/Parameters/Knob1/ParameterID", "Depth");
    EXPECT_EQ(rig.target("/Desk/Knob1"), "/Desk/Slot1/Parameters/Knob1/Parameter");
    control->setDirectAssignmentPath(QString::fromStdString(bank + "/Mix"));
    EXPECT_EQ(rig.target("/Desk/Knob1"), bank + "/Mix");
    rig.setText("/Desk/Slot1/Parameters/Knob1/ParameterID", "Rate");
    EXPECT_EQ(rig.target("/Desk/Knob1"), bank + "/Mix") << "identifier changes no longer move it";
    control->setDirectAssignmentPath(QString());
    EXPECT_EQ(rig.target("/Desk/Knob1"), "/Desk/Slot1/Parameters/Knob1/Parameter") << "routing by identifier is back";
    control->setDirectAssignmentPath(QStringLiteral("/Desk/NoSuchProperty"));
    EXPECT_EQ(rig.target("/Desk/Knob1"), "/Desk/Slot1/Parameters/Knob1/Parameter");
    control->setDirectAssignmentPath(QString());
    // An identifier the effect holds no property for points nowhere too.
    rig.setText("/Desk/Slot1/Parameters/Knob1/ParameterID", "NoSuchParameter");
    EXPECT_EQ(rig.target("/Desk/Knob1"), "");
}

TEST(FxSmartAssignmentControl, AStandardRoutingToAParameterTheEffectLacksPointsNowhere)
{
    // The phasers route "Button2" to "Sync", which neither publishes.
    FxRig rig;
    const std::string bank = FxRig::bankPath(0);
    const std::string button = FxRig::slotPath(0, 0) + "/Parameters/Button2";
    const auto smartButton = [&]() -> FxSmartControl* {
        for (const ulvo::refptr<FxSmartControl>& c : rig.slot(0, 0)->parameterControl()->smartControls()) {
            if (c->id() == "Button2")
                return c.get();
        }
        return nullptr;
    };
    rig.setType(0, 0, "Flanger");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Flanger.json");
    rig.setType(0, 0, "Phaser");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Phaser.json");
    rig.setType(0, 0, "");

    const struct {
        const char* what;
        std::function<void()> toPhaser;
        std::function<void()> toFlanger;
    } cases[] = {
        { "by type", [&] { rig.setType(0, 0, "Phaser"); }, [&] { rig.setType(0, 0, "Flanger"); } },
        { "synced by type", [&] { rig.setType(0, 0, "PhaserSynced"); }, [&] { rig.setType(0, 0, "Flanger"); } },
        { "by preset", [&] { rig.slot(0, 0)->loadPresetDeferred(QStringLiteral("Phaser.json")); },
            [&] { rig.slot(0, 0)->loadPresetDeferred(QStringLiteral("Flanger.json")); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.toFlanger();
        rig.idle();
        ASSERT_EQ(rig.text(button + "/ParameterID"), "Invert");
        ASSERT_TRUE(smartButton()->isBound());
        ASSERT_EQ(rig.target(bank + "/Button2"), button + "/Parameter");

        c.toPhaser();
        rig.idle();
        EXPECT_EQ(rig.text(button + "/ParameterID"), "Sync") << "the routing is kept as the effect writes it";
        EXPECT_FALSE(smartButton()->isBound());
        EXPECT_EQ(rig.target(bank + "/Button2"), "") << "no longer the flanger's invert";
        EXPECT_EQ(rig.target(bank + "/Knob1"), FxRig::slotPath(0, 0) + "/Parameters/Knob1/Parameter")
            << "the parameters it has stay routed";
    }
}

TEST(FxSmartAssignmentControl, AnAssignmentOutsideTheSlotsSmartControlsPointsNowhere)
{
    FxRig rig;
    const std::string bank = FxRig::bankPath(0);
    rig.setType(0, 0, "Flanger");
    ASSERT_EQ(rig.target(bank + "/Knob1"), bank + "/Slot1/Parameters/Knob1/Parameter");
    for (const char* text : { "/Slot1/Parameters/Knob1/Anything", "/Elsewhere/Knob1/ParameterID",
             "/Slot4/Parameters/Knob1/ParameterID", "/Slot1/Parameters/Knob9/ParameterID" }) {
        rig.setText(bank + "/Knob1Assignment", text);
        EXPECT_EQ(rig.target(bank + "/Knob1"), "") << text;
        EXPECT_EQ(rig.map->findProperty(bank + text), nullptr) << text << ": no property is made for it";
    }
    rig.setText(bank + "/Knob1Assignment", "/Slot1/Parameters/Knob1/ParameterID");
    EXPECT_EQ(rig.target(bank + "/Knob1"), bank + "/Slot1/Parameters/Knob1/Parameter");
}

} // namespace
