#include "fxcontrolstestsupport.h"

#include "engine/mixer/translatortransformer.h"

#include "state/translators/actiontranslators.h"

#include <cmath>
#include <vector>

namespace
{

using namespace fxcontrolstest;

// A plain effect parameter of 0 to 100 units, linear, registered directly.
State level(float units)
{
    return NormalizedFloatTranslator::createInitialState(
        units / 100.0f, 0.0f, 0.0f, 100.0f, -1.0f, "%.1f", 0, 0, nullptr);
}

struct KnobRig : SlotRig {
    KnobRig()
    {
        map->registerProperty("/Slot/DSP/Level", level(40.0f), true);
        assign("Knob1", "Level");
    }
    NormalizedFloatTranslator* parameter() const { return number(property("/Slot/DSP/Level")); }
    NormalizedFloatTranslator* knob() const { return number("Knob1", "Parameter"); }
    void setRange(float minimum, float maximum) const
    {
        number("Knob1", "NormalizedMinValue")->setValue(minimum);
        number("Knob1", "NormalizedMaxValue")->setValue(maximum);
    }
};

TEST(NormalizedFloatTranslatorTransformer, KnobCoversTheParameterBetweenItsTwoPositions)
{
    KnobRig rig;
    ASSERT_NE(rig.knob(), nullptr);
    EXPECT_EQ(rig.knob()->minimum(), 0.0f);
    EXPECT_EQ(rig.knob()->maximum(), 100.0f);
    EXPECT_FLOAT_EQ(rig.knob()->unnormalized(), 40.0f); // copied with its value
    EXPECT_EQ(rig.knob()->format(), QStringLiteral("%.1f"));

    rig.setRange(0.25f, 0.75f);
    EXPECT_FLOAT_EQ(rig.knob()->minimum(), 25.0f);
    EXPECT_FLOAT_EQ(rig.knob()->maximum(), 75.0f);

    struct Case {
        float knob; // position of "Parameter"
        float parameter; // the parameter in units
    };
    for (const Case& c : std::vector<Case> { { 0.5f, 50.0f }, { 0.0f, 25.0f }, { 1.0f, 75.0f }, { 0.25f, 37.5f } }) {
        rig.knob()->setValue(c.knob);
        EXPECT_NEAR(rig.parameter()->unnormalized(), c.parameter, 1e-4f) << "knob at " << c.knob;
    }
    // A parameter outside the knob's range shows the knob at its nearest end.
    for (const Case& c : std::vector<Case> { { 1.0f, 90.0f }, { 0.0f, 10.0f }, { 0.5f, 50.0f } }) {
        rig.parameter()->setUnnormalized(c.parameter);
        EXPECT_NEAR(rig.knob()->value(), c.knob, 1e-6f) << "parameter at " << c.parameter;
        EXPECT_NEAR(rig.parameter()->unnormalized(), c.parameter, 1e-4f) << "the parameter stays";
    }
}

TEST(NormalizedFloatTranslatorTransformer, RangeEndsThatCrossAreRefused)
{
    KnobRig rig;
    rig.setRange(0.25f, 0.75f);
    auto* minimum = rig.number("Knob1", "NormalizedMinValue");
    auto* maximum = rig.number("Knob1", "NormalizedMaxValue");

    minimum->setValue(0.8f);
    EXPECT_FLOAT_EQ(minimum->value(), 0.25f);
    maximum->setValue(0.2f);
    EXPECT_FLOAT_EQ(maximum->value(), 0.75f);
    EXPECT_FLOAT_EQ(rig.knob()->minimum(), 25.0f);
    EXPECT_FLOAT_EQ(rig.knob()->maximum(), 75.0f);

    minimum->setValue(0.75f); // equal ends are accepted
    EXPECT_FLOAT_EQ(minimum->value(), 0.75f);
    EXPECT_FLOAT_EQ(rig.knob()->minimum(), 75.0f);
    EXPECT_FLOAT_EQ(rig.parameter()->unnormalized(), 75.0f);
}

TEST(NormalizedFloatTranslatorTransformer, NarrowingTheRangeMovesTheParameterInside)
{
    KnobRig rig;
    rig.parameter()->setUnnormalized(90.0f);
    rig.number("Knob1", "NormalizedMaxValue")->setValue(0.5f);
    EXPECT_FLOAT_EQ(rig.parameter()->unnormalized(), 50.0f);
    rig.parameter()->setUnnormalized(5.0f);
    rig.number("Knob1", "NormalizedMinValue")->setValue(0.2f);
    EXPECT_FLOAT_EQ(rig.parameter()->unnormalized(), 20.0f);
}

TEST(NormalizedFloatTranslatorTransformer, WideningTheRangeLeavesTheParameterWhereItIs)
{
    KnobRig rig;
    rig.setRange(0.25f, 0.75f);
    rig.parameter()->setUnnormalized(90.0f); // the knob holds its upper end
    EXPECT_FLOAT_EQ(rig.knob()->unnormalized(), 75.0f);
    rig.number("Knob1", "NormalizedMaxValue")->setValue(1.0f);
    EXPECT_FLOAT_EQ(rig.parameter()->unnormalized(), 90.0f);
    EXPECT_FLOAT_EQ(rig.knob()->unnormalized(), 90.0f);

    // Unassigning resets the range and leaves the parameter too.
    rig.number("Knob1", "NormalizedMaxValue")->setValue(0.5f);
    rig.parameter()->setUnnormalized(10.0f);
    rig.assign("Knob1", "");
    EXPECT_FLOAT_EQ(rig.parameter()->unnormalized(), 10.0f);
    EXPECT_FLOAT_EQ(rig.knob()->minimum(), 0.0f);
    EXPECT_FLOAT_EQ(rig.knob()->maximum(), 100.0f);
}

TEST(NormalizedFloatTranslatorTransformer, ARestoredRangeAppliesWhenBound)
{
    SlotRig rig;
    rig.map->registerProperty("/Slot/DSP/Level", level(90.0f), true);
    rig.number("Knob2", "NormalizedMinValue")->setValue(0.2f);
    rig.number("Knob2", "NormalizedMaxValue")->setValue(0.6f);
    rig.assign("Knob2", "Level");
    auto* knob = rig.number("Knob2", "Parameter");
    ASSERT_NE(knob, nullptr);
    EXPECT_FLOAT_EQ(knob->minimum(), 20.0f);
    EXPECT_FLOAT_EQ(knob->maximum(), 60.0f);
    EXPECT_FLOAT_EQ(rig.number(rig.property("/Slot/DSP/Level"))->unnormalized(), 60.0f); // moved inside
    EXPECT_FLOAT_EQ(knob->value(), 1.0f);
}

TEST(NormalizedFloatTranslatorTransformer, SetTriggersCaptureTheParametersPosition)
{
    KnobRig rig;
    auto* setMinimum = translatorOf<TwoStateTranslator>(rig.control("Knob1", "SetNormalizedMinValue"));
    auto* setMaximum = translatorOf<TwoStateTranslator>(rig.control("Knob1", "SetNormalizedMaxValue"));
    ASSERT_NE(setMinimum, nullptr);
    ASSERT_NE(setMaximum, nullptr);
    EXPECT_TRUE(setMinimum->editable());

    rig.parameter()->setUnnormalized(70.0f);
    rig.fire("Knob1", "SetNormalizedMaxValue");
    EXPECT_FALSE(setMaximum->state());
    EXPECT_NEAR(rig.number("Knob1", "NormalizedMaxValue")->value(), 0.7f, 1e-6f);
    rig.parameter()->setUnnormalized(30.0f);
    rig.fire("Knob1", "SetNormalizedMinValue");
    EXPECT_NEAR(rig.number("Knob1", "NormalizedMinValue")->value(), 0.3f, 1e-6f);
    EXPECT_NEAR(rig.knob()->minimum(), 30.0f, 1e-4f);
    EXPECT_NEAR(rig.knob()->maximum(), 70.0f, 1e-4f);

    // Above the maximum the capture is refused; the trigger still goes back off.
    rig.parameter()->setUnnormalized(95.0f);
    rig.fire("Knob1", "SetNormalizedMinValue");
    EXPECT_FALSE(setMinimum->state());
    EXPECT_NEAR(rig.number("Knob1", "NormalizedMinValue")->value(), 0.3f, 1e-6f);
    EXPECT_NEAR(rig.knob()->minimum(), 30.0f, 1e-4f);
    // The triggers are not saved.
    const auto listed = rig.smartControl("Knob1")->listedProperties();
    for (const ulvo::refptr<Property>& property : listed)
        EXPECT_EQ(property->path().find("SetNormalized"), std::string::npos) << property->path();
}

TEST(NormalizedFloatTranslatorTransformer, SettingsAreEditableOnlyWhileConnected)
{
    KnobRig rig;
    auto* minimum = rig.number("Knob1", "NormalizedMinValue");
    EXPECT_TRUE(minimum->editable());
    rig.assign("Knob1", "");
    EXPECT_FALSE(minimum->editable());
    EXPECT_FALSE(rig.number("Knob1", "NormalizedMaxValue")->editable());
    EXPECT_FALSE(translatorOf<TwoStateTranslator>(rig.control("Knob1", "SetNormalizedMinValue"))->editable());
    // The disconnected knob no longer moves the parameter.
    rig.knob()->setValue(0.9f);
    EXPECT_FLOAT_EQ(rig.parameter()->unnormalized(), 40.0f);
}

TEST(NormalizedFloatTranslatorTransformer, ARebindStartsFiredTriggersAgainFromTheirInitialState)
{
    const KnobRig fresh;
    const State idle = fresh.control("Knob1", "SetNormalizedMaxValue")->state();
    KnobRig rig;
    rig.fire("Knob1", "SetNormalizedMaxValue");
    Property* trigger = rig.control("Knob1", "SetNormalizedMaxValue");
    ASSERT_FALSE(translatorOf<TwoStateTranslator>(trigger)->state());
    ASSERT_FALSE(trigger->state().sameValueAs(idle)) << "a fired trigger counts its presses";
    rig.assign("Knob1", "");
    rig.assign("Knob1", "Level");
    EXPECT_TRUE(rig.control("Knob1", "SetNormalizedMaxValue")->state().sameValueAs(idle));
}

TEST(NormalizedFloatTranslatorTransformer, AResetClearsAControllersTakeOverOfARangeEndAtItsValue)
{
    KnobRig rig;
    auto* maximum = rig.number("Knob1", "NormalizedMaxValue");
    maximum->setValue(1.0f, 2, 1); // the value it holds, from a controller
    ASSERT_EQ(maximum->lastTakeOverType(), 2);
    ASSERT_EQ(maximum->lastChangeType(), 1);
    rig.parameters->resetRouting();
    EXPECT_FLOAT_EQ(maximum->value(), 1.0f);
    EXPECT_EQ(maximum->lastTakeOverType(), 0);
}

TEST(NormalizedFloatTranslatorTransformer, AnUnbindWritesAFlagThatIsAlreadyOffWhenTheStateDiffers)
{
    KnobRig rig;
    Property* minimum = rig.control("Knob1", "NormalizedMinValue");
    // A peer turned the flag off itself, with another change type.
    State peer = minimum->state().deepCopy();
    ControllerHeader::setEditable(peer.mutableData(), false);
    ControllerHeader::setLastChangeType(peer.mutableData(), 1);
    minimum->replace(peer, true);
    ASSERT_FALSE(rig.number(minimum)->editable());
    ASSERT_EQ(rig.number(minimum)->lastChangeType(), 1);
    rig.assign("Knob1", "");
    EXPECT_FALSE(rig.number(minimum)->editable());
    EXPECT_EQ(rig.number(minimum)->lastChangeType(), 5) << "the flag's write is recorded";
}

// --- two-state ----------------------------------------------------------------------------

TEST(TwoStateTranslatorTransformer, LabelsFallBackToTheParametersTexts)
{
    SlotRig rig;
    rig.map->registerProperty(
        "/Slot/DSP/Engage", TwoStateTranslator::createInitialState(true, true, "Bypass", "Engaged", false), true);
    rig.assign("Knob2", "Engage");
    auto* shown = translatorOf<TwoStateTranslator>(rig.control("Knob2", "Parameter"));
    auto* parameter = translatorOf<TwoStateTranslator>(rig.property("/Slot/DSP/Engage"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->state());
    EXPECT_EQ(shown->defaultValue(), 1.0f);
    EXPECT_EQ(shown->stringForState(false), QStringLiteral("Bypass"));
    EXPECT_EQ(shown->stringForState(true), QStringLiteral("Engaged"));

    rig.setText(rig.control("Knob2", "TwoStateLabelOn"), QStringLiteral("Wet"));
    EXPECT_EQ(shown->stringForState(true), QStringLiteral("Wet"));
    EXPECT_EQ(parameter->stringForState(true), QStringLiteral("Engaged")); // the parameter keeps its own
    rig.setText(rig.control("Knob2", "TwoStateLabelOn"), QString());
    EXPECT_EQ(shown->stringForState(true), QStringLiteral("Engaged"));

    // A label longer than the text field is cut on a character boundary.
    rig.setText(rig.control("Knob2", "TwoStateLabelOff"), QString(20, QChar(0x00e9)));
    EXPECT_EQ(shown->stringForState(false), QString(15, QChar(0x00e9)));

    // Both ways; increments of a controller toggle.
    shown->toggle(false);
    EXPECT_FALSE(parameter->state());
    parameter->toggle(true);
    EXPECT_TRUE(shown->state());
    shown->incValue(1.0f, 1.0f);
    EXPECT_FALSE(parameter->state());
}

TEST(TwoStateTranslatorTransformer, RestoredLabelsApplyWhenBound)
{
    SlotRig rig;
    rig.map->registerProperty(
        "/Slot/DSP/Engage", TwoStateTranslator::createInitialState(false, false, "Bypass", "Engaged", false), true);
    rig.setText(rig.control("Button1", "TwoStateLabelOff"), QStringLiteral("Dry"));
    EXPECT_FALSE(translatorOf<StringTranslator>(rig.control("Button1", "TwoStateLabelOff"))->editable());
    rig.assign("Button1", "Engage");
    auto* shown = translatorOf<TwoStateTranslator>(rig.control("Button1", "Parameter"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->stringForState(false), QStringLiteral("Dry"));
    EXPECT_EQ(shown->stringForState(true), QStringLiteral("Engaged"));
    EXPECT_TRUE(translatorOf<StringTranslator>(rig.control("Button1", "TwoStateLabelOff"))->editable());
}

// --- string list ------------------------------------------------------------------------

TEST(StringListTranslatorTransformer, OnlyTheIndexFollowsAndTheEntriesStay)
{
    SlotRig rig;
    rig.assign("Knob3", "Mode");
    auto* shown = translatorOf<StringListTranslator>(rig.control("Knob3", "Parameter"));
    auto* parameter = translatorOf<StringListTranslator>(rig.dsp->mode.get());
    ASSERT_NE(shown, nullptr);
    const QStringList entries { "Straight", "Swing", "Triplet" };
    EXPECT_EQ(shown->getQStringList(), entries);

    shown->setCurrentIdx(2);
    EXPECT_EQ(parameter->currentIdx(), 2);
    EXPECT_EQ(rig.effect.getParameter(kMode), 1.0f); // through the bridge: index / (count - 1)
    parameter->setCurrentIdx(1);
    EXPECT_EQ(shown->currentIdx(), 1);

    // Entries that change after binding stay as they were in "Parameter".
    rig.map->registerProperty("/Slot/DSP/Shape",
        StringListTranslator::createInitialState(0, 0, QStringList { "Sine", "Square" }, 0, true, nullptr), true);
    rig.assign("Knob4", "Shape");
    auto* shape = translatorOf<StringListTranslator>(rig.property("/Slot/DSP/Shape"));
    auto* shownShape = translatorOf<StringListTranslator>(rig.control("Knob4", "Parameter"));
    ASSERT_NE(shownShape, nullptr);
    shape->setQStringListWithIndex(QStringList { "A", "B", "C", "D" }, 1, 0);
    EXPECT_EQ(shownShape->getQStringList(), QStringList({ "Sine", "Square" }));
    EXPECT_EQ(shownShape->currentIdx(), 1);
}

// --- button -------------------------------------------------------------------------------

struct ButtonRig : KnobRig {
    ButtonRig()
    {
        entries()->addEntry();
        entries()->addEntry();
        entries()->setKey(0, QStringLiteral("Low"));
        entries()->setKey(1, QStringLiteral("High"));
    }
    StringMapTranslator* entries() const { return translatorOf<StringMapTranslator>(control("Button1", "StringMap")); }
    StringMapTranslator* shown() const { return translatorOf<StringMapTranslator>(control("Button1", "Parameter")); }
};

TEST(ButtonTranslatorTransformer, SaveStoresSixSignificantDigits)
{
    struct Case {
        float units;
        const char* text;
    };
    const std::vector<Case> cases {
        { 0.5f, "0.5" },
        { 0.0000125f, "1.25e-05" },
        { 123.4567f, "123.457" },
        { 1234567.0f, "1.23457e+06" },
        { 0.0f, "0" },
        { -42.25f, "-42.25" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ButtonTranslatorTransformer::valueText(c.units), QString::fromLatin1(c.text)) << c.units;

    ButtonRig rig;
    rig.assign("Button1", "Level");
    ASSERT_NE(dynamic_cast<ButtonTranslatorTransformer*>(rig.smartControl("Button1")->transformer()), nullptr);
    rig.parameter()->setUnnormalized(12.5f);
    rig.fire("Button1", "Save");
    EXPECT_EQ(rig.entries()->valueString(0), QStringLiteral("12.5"));
    EXPECT_FALSE(translatorOf<TwoStateTranslator>(rig.control("Button1", "Save"))->state());
    EXPECT_EQ(rig.shown()->valueString(0), QStringLiteral("12.5")); // the copy follows the map

    // The stored text is applied back at once: saving snaps the parameter to six digits.
    rig.parameter()->setUnnormalized(12.34567f);
    rig.fire("Button1", "Save");
    EXPECT_EQ(rig.entries()->valueString(0), QStringLiteral("12.3457"));
    EXPECT_FLOAT_EQ(rig.parameter()->unnormalized(), 12.3457f);
}

TEST(ButtonTranslatorTransformer, ValueTextsAreReadAsNumbersOrZero)
{
    struct Case {
        const char* text;
        float value;
    };
    const std::vector<Case> cases {
        { "12.5", 12.5f }, { "1.25e-05", 0.0000125f }, { " 7 ", 7.0f }, { "abc", 0.0f }, { "12abc", 0.0f },
        { "nan", 0.0f }, { "inf", 0.0f }, { "1e40", 0.0f },
        { "12,5", 0.0f }, // values are stored with a point whatever the locale
    };
    for (const Case& c : cases)
        EXPECT_EQ(ButtonTranslatorTransformer::valueFromText(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(ButtonTranslatorTransformer, SelectingAnEntryAppliesItsValue)
{
    ButtonRig rig;
    rig.entries()->setValueString(0, QStringLiteral("20"));
    rig.entries()->setValueString(1, QStringLiteral("80"));
    rig.entries()->setCurrentIdx(1);
    rig.assign("Button1", "Level"); // binding applies the selected entry at once
    EXPECT_FLOAT_EQ(rig.parameter()->unnormalized(), 80.0f);

    rig.shown()->setCurrentIdx(0); // the hardware steps the copy
    EXPECT_FLOAT_EQ(rig.parameter()->unnormalized(), 20.0f);
    EXPECT_EQ(rig.entries()->currentIdx(), 0); // and the node's map follows

    rig.entries()->setValueString(1, QStringLiteral("not a number"));
    rig.shown()->setCurrentIdx(1);
    EXPECT_EQ(rig.parameter()->unnormalized(), 0.0f);
}

TEST(ButtonTranslatorTransformer, AnEqualValueLeavesTheParameterUntouched)
{
    ButtonRig rig;
    rig.assign("Button1", "Level");
    rig.parameter()->setUnnormalized(50.0f);
    const float stored = rig.parameter()->unnormalized();
    rig.entries()->setValueString(0, ButtonTranslatorTransformer::valueText(stored));
    rig.entries()->setValueString(1, ButtonTranslatorTransformer::valueText(stored));

    struct Counter : Property::Observer, ulvo::refcounted {
        void stateChanged(Property*) override { ++changes; }
        int changes = 0;
    };
    const ulvo::refptr<Counter> counter(new Counter);
    rig.property("/Slot/DSP/Level")->addObserver(counter.get());
    counter->changes = 0;
    rig.shown()->setCurrentIdx(1);
    rig.shown()->setCurrentIdx(0);
    EXPECT_EQ(counter->changes, 0);
    rig.property("/Slot/DSP/Level")->removeObserver(counter.get());

    // Near one unit a float step is finer than the tolerance: a text one step
    // away counts as equal, one 2^-22 away does not.
    const float amount = 0.75f;
    const auto exactText = [](float v) { return QString::number(static_cast<double>(v), 'g', 9); };
    ButtonRig other;
    other.map->registerProperty("/Slot/DSP/Amount",
        NormalizedFloatTranslator::createInitialState(amount, 0.0f, 0.0f, 1.0f, -1.0f, "", 0, 0, nullptr), true);
    other.entries()->addEntry();
    other.entries()->setKey(2, QStringLiteral("Further"));
    other.entries()->setValueString(0, exactText(amount));
    other.entries()->setValueString(1, exactText(std::nextafter(amount, 1.0f)));
    other.entries()->setValueString(2, exactText(amount + std::ldexp(1.0f, -22)));
    other.assign("Button1", "Amount");
    NormalizedFloatTranslator* const parameter = other.number(other.property("/Slot/DSP/Amount"));
    ASSERT_NE(parameter, nullptr);
    ASSERT_EQ(parameter->unnormalized(), amount);
    other.shown()->setCurrentIdx(1);
    EXPECT_EQ(parameter->unnormalized(), amount);
    other.shown()->setCurrentIdx(2);
    EXPECT_EQ(parameter->unnormalized(), amount + std::ldexp(1.0f, -22));
}

TEST(ButtonTranslatorTransformer, StringListParametersStoreAndRecallTheirText)
{
    SlotRig rig;
    auto* entries = translatorOf<StringMapTranslator>(rig.control("KnobTouch2", "StringMap"));
    entries->addEntry();
    rig.assign("KnobTouch2", "Mode");
    auto* mode = translatorOf<StringListTranslator>(rig.dsp->mode.get());
    mode->setCurrentIdx(2);
    rig.fire("KnobTouch2", "Save");
    EXPECT_EQ(entries->valueString(0), QStringLiteral("Triplet"));
    mode->setCurrentIdx(0);
    // Reselecting the entry recalls its text.
    entries->setValueString(0, QStringLiteral("Swing"));
    EXPECT_EQ(mode->string(), QStringLiteral("Swing"));
    EXPECT_NEAR(rig.effect.getParameter(kMode), 0.5f, 1e-6f);
    // A text that is no entry of the list selects nothing.
    entries->setValueString(0, QStringLiteral("Polka"));
    EXPECT_EQ(mode->string(), QStringLiteral("Swing"));
}

TEST(ButtonTranslatorTransformer, SaveWithoutEntriesStoresNothing)
{
    KnobRig rig;
    rig.assign("Button1", "Level");
    auto* entries = translatorOf<StringMapTranslator>(rig.control("Button1", "StringMap"));
    ASSERT_NE(entries, nullptr);
    rig.fire("Button1", "Save");
    EXPECT_EQ(entries->numEntries(), 0);
    EXPECT_FALSE(translatorOf<TwoStateTranslator>(rig.control("Button1", "Save"))->state());
    EXPECT_TRUE(entries->editable());
}

} // namespace
