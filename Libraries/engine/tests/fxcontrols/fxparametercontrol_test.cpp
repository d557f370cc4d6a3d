#include "fxcontrolstestsupport.h"

#include "engine/mixer/translatortransformer.h"

#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/translators/childlisttranslator.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace
{

using namespace fxcontrolstest;

QStringList childrenOf(const SlotRig& rig, const std::string& path)
{
    auto* list = translatorOf<ChildListTranslator>(rig.property(path + "/children"));
    return list ? list->children() : QStringList();
}

enum class Kind { None, NormalizedFloat, TwoState, StringList, Button };

Kind kindOf(const FxSmartControl* control)
{
    TranslatorTransformer* transformer = control ? control->transformer() : nullptr;
    if (dynamic_cast<NormalizedFloatTranslatorTransformer*>(transformer))
        return Kind::NormalizedFloat;
    if (dynamic_cast<TwoStateTranslatorTransformer*>(transformer))
        return Kind::TwoState;
    if (dynamic_cast<StringListTranslatorTransformer*>(transformer))
        return Kind::StringList;
    if (dynamic_cast<ButtonTranslatorTransformer*>(transformer))
        return Kind::Button;
    return Kind::None;
}

// Gives Knob1 a narrowed range and a label, and Button1 two stored values,
// both bound to "Depth".
void customise(const SlotRig& rig)
{
    rig.assign("Knob1", "Depth");
    rig.number("Knob1", "NormalizedMinValue")->setValue(0.25f);
    rig.number("Knob1", "NormalizedMaxValue")->setValue(0.75f);
    rig.setText(rig.control("Knob1", "Label"), QStringLiteral("Amount"));
    rig.setText(rig.control("Knob1", "TwoStateLabelOn"), QStringLiteral("Wet"));
    rig.assign("Button1", "Depth");
    auto* entries = translatorOf<StringMapTranslator>(rig.control("Button1", "StringMap"));
    entries->addEntry();
    entries->setKey(0, QStringLiteral("Half"));
    entries->setValueString(0, QStringLiteral("50"));
}

// `root` with the object at `path` replaced by `value`.
QJsonObject replaced(QJsonObject root, const std::vector<QString>& path, const QJsonValue& value, size_t depth = 0)
{
    if (depth + 1 == path.size()) {
        root.insert(path[depth], value);
        return root;
    }
    root.insert(path[depth], replaced(root.value(path[depth]).toObject(), path, value, depth + 1));
    return root;
}

QJsonObject savedParameters(const SlotRig& rig)
{
    ulvo::refptr<StateSerializer> writer(new StateSerializer(rig.map.get()));
    QString preset;
    EXPECT_TRUE(writer->saveToString(preset, { "/Slot/Parameters/" }, "1.0.0"));
    return QJsonDocument::fromJson(preset.toUtf8()).object();
}

// The path of a stored property of a smart control.
std::vector<QString> storedPath(const char* control, const char* name)
{
    return { "data", "Parameters", "children", control, "children", name };
}

// As the slot loads a preset: routing reset, state restored, identifiers re-applied.
void loadPreset(const SlotRig& rig, const QJsonObject& root)
{
    rig.parameters->resetRouting();
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(rig.map.get(), "1.0.0"));
    ASSERT_TRUE(reader->loadFromRootObject(root, "Parameters", "/Slot/Parameters/"));
    rig.parameters->updateParameters();
}

TEST(FxParameterControl, TwelveSmartControlsInHardwareOrder)
{
    SlotRig rig;
    const QStringList expected { "Button1", "KnobTouch1", "Knob1", "Button2", "KnobTouch2", "Knob2", "Button3",
        "KnobTouch3", "Knob3", "Button4", "KnobTouch4", "Knob4" };
    EXPECT_EQ(childrenOf(rig, "/Slot/Parameters"), expected);
    ASSERT_EQ(rig.parameters->smartControls().size(), 12u);
    for (int i = 0; i < expected.size(); ++i) {
        const FxSmartControl* control = rig.parameters->smartControls()[static_cast<size_t>(i)].get();
        EXPECT_EQ(QString::fromStdString(control->id()), expected[i]);
        EXPECT_EQ(control->index(), static_cast<unsigned>(i / 3));
        EXPECT_FALSE(control->isBound());
    }

    // Listed in registration order; "Save" and "Parameter" are not saved.
    const QStringList common { "ParameterID", "Label", "TwoStateLabelOff", "TwoStateLabelOn" };
    const QStringList knob = common + QStringList { "NormalizedMinValue", "NormalizedMaxValue" };
    const QStringList button = common + QStringList { "StringMap" };
    EXPECT_EQ(childrenOf(rig, "/Slot/Parameters/Knob2"), knob);
    EXPECT_EQ(childrenOf(rig, "/Slot/Parameters/Button3"), button);
    EXPECT_EQ(childrenOf(rig, "/Slot/Parameters/KnobTouch4"), button);
    EXPECT_TRUE(rig.control("Knob1", "Parameter")->state().isEmpty());
    EXPECT_EQ(rig.control("Knob1", "Parameter")->path(), "/Slot/Parameters/Knob1/Parameter");

    // The settings are not editable while nothing is bound.
    EXPECT_FALSE(translatorOf<StringTranslator>(rig.control("Knob1", "TwoStateLabelOn"))->editable());
    EXPECT_FALSE(rig.number("Knob1", "NormalizedMaxValue")->editable());
    EXPECT_FALSE(translatorOf<StringMapTranslator>(rig.control("Button1", "StringMap"))->editable());
}

TEST(FxSmartControl, ParameterIdBindsTheNamedParameterThroughTheBridge)
{
    SlotRig rig;
    rig.assign("Knob1", "Depth");
    FxSmartControl* knob = rig.smartControl("Knob1");
    ASSERT_TRUE(knob->isBound());
    EXPECT_EQ(knob->boundParameter(), rig.dsp->depth.get());
    auto* shown = rig.number("Knob1", "Parameter");
    ASSERT_NE(shown, nullptr);
    EXPECT_FLOAT_EQ(shown->unnormalized(), 50.0f);

    shown->setValue(0.8f);
    EXPECT_NEAR(rig.effect.getParameter(kDepth), 0.8f, 1e-6f);
    rig.effect.changeAndTell(kDepth, 0.3f); // the object moves by itself
    EXPECT_NEAR(shown->value(), 0.3f, 1e-6f);

    rig.assign("Button2", "Active");
    EXPECT_EQ(kindOf(rig.smartControl("Button2")), Kind::TwoState);
    translatorOf<TwoStateTranslator>(rig.control("Button2", "Parameter"))->toggle(true);
    EXPECT_EQ(rig.effect.getParameter(kActive), 1.0f);
}

TEST(FxSmartControl, TheTransformerSuitsTheControlAndTheParameter)
{
    SlotRig rig;
    rig.map->registerProperty("/Slot/DSP/Balance",
        BiLinearTranslator::createInitialState(0.5f, 0.5f, -1.0f, 0.0f, 1.0f, -1.0f, "%.2f"), true);
    rig.map->registerProperty("/Slot/DSP/Name", StringTranslator::createInitialState("Echo", false), true);
    struct Case {
        const char* control;
        const char* id;
        Kind kind;
    };
    const std::vector<Case> cases {
        { "Knob1", "Depth", Kind::NormalizedFloat },
        { "Knob2", "Balance", Kind::NormalizedFloat },
        { "Knob3", "Active", Kind::TwoState },
        { "Knob4", "Mode", Kind::StringList },
        { "Button1", "Depth", Kind::Button },
        { "Button2", "Mode", Kind::Button },
        { "Button3", "Active", Kind::TwoState },
        { "KnobTouch1", "Active", Kind::TwoState },
        { "KnobTouch2", "Balance", Kind::Button },
        { "KnobTouch3", "Name", Kind::None }, // a text is no parameter a control can drive
        { "Button4", "Name", Kind::None },
    };
    for (const Case& c : cases) {
        rig.assign(c.control, QString::fromLatin1(c.id));
        EXPECT_EQ(kindOf(rig.smartControl(c.control)), c.kind) << c.control << " on " << c.id;
    }
}

TEST(FxSmartControl, ANewIdentifierStartsFromACleanControl)
{
    SlotRig rig;
    customise(rig);
    rig.assign("Knob1", "Mode");
    EXPECT_EQ(kindOf(rig.smartControl("Knob1")), Kind::StringList);
    EXPECT_EQ(rig.text("Knob1", "Label"), QString());
    EXPECT_EQ(rig.text("Knob1", "TwoStateLabelOn"), QString());
    EXPECT_EQ(rig.number("Knob1", "NormalizedMinValue")->value(), 0.0f);
    EXPECT_EQ(rig.number("Knob1", "NormalizedMaxValue")->value(), 1.0f);

    rig.assign("Button1", "Active");
    EXPECT_EQ(translatorOf<StringMapTranslator>(rig.control("Button1", "StringMap"))->numEntries(), 0);
    EXPECT_EQ(kindOf(rig.smartControl("Button1")), Kind::TwoState);
}

TEST(FxSmartControl, ResettingARangedKnobGivesTheParameterItsFullRangeBack)
{
    SlotRig rig;
    customise(rig);
    EXPECT_FLOAT_EQ(rig.number("Knob1", "Parameter")->minimum(), 25.0f);
    rig.parameters->resetRouting();
    auto* shown = rig.number("Knob1", "Parameter");
    EXPECT_FLOAT_EQ(shown->minimum(), 0.0f);
    EXPECT_FLOAT_EQ(shown->maximum(), 100.0f);
    for (const ulvo::refptr<FxSmartControl>& control : rig.parameters->smartControls())
        EXPECT_FALSE(control->isBound()) << control->id();
    // The identifier stays; writing it again binds anew.
    EXPECT_EQ(rig.text("Knob1", "ParameterID"), QStringLiteral("Depth"));
}

TEST(FxParameterControl, AResetTellsOfTheLabelsItClearsAndOfTheTwoStateLabels)
{
    struct Counter : Property::Observer, ulvo::refcounted {
        void stateChanged(Property*) override { ++changes; }
        int changes = 0;
    };
    SlotRig rig;
    rig.setText(rig.control("Button1", "Label"), QStringLiteral("Hold"));
    const char* const labels[] = { "Label", "TwoStateLabelOff", "TwoStateLabelOn" };
    std::vector<std::pair<Property*, ulvo::refptr<Counter>>> counted;
    for (const char* label : labels) {
        const ulvo::refptr<Counter> counter(new Counter);
        rig.control("Button1", label)->addObserver(counter.get());
        counter->changes = 0;
        counted.emplace_back(rig.control("Button1", label), counter);
    }
    rig.parameters->resetRouting();
    EXPECT_EQ(rig.text("Button1", "Label"), QString());
    EXPECT_EQ(counted[0].second->changes, 1) << "the label held a text";
    // The two-state labels tell every write, also of the text they hold.
    EXPECT_EQ(counted[1].second->changes, 1);
    EXPECT_EQ(counted[2].second->changes, 1);
    for (const auto& [property, counter] : counted)
        property->removeObserver(counter.get());
}

TEST(FxSmartControl, AnEmptyIdentifierResetsEvenAnUnboundControl)
{
    SlotRig rig;
    auto* entries = translatorOf<StringMapTranslator>(rig.control("Button2", "StringMap"));
    entries->addEntry();
    rig.setText(rig.control("Button2", "Label"), QStringLiteral("Stale"));
    rig.assign("Button2", "");
    EXPECT_EQ(translatorOf<StringMapTranslator>(rig.control("Button2", "StringMap"))->numEntries(), 0);
    EXPECT_EQ(rig.text("Button2", "Label"), QString());

    // A bound knob lets go; "Parameter" keeps its last state and no longer drives.
    rig.assign("Knob2", "Depth");
    rig.number("Knob2", "Parameter")->setValue(0.6f);
    rig.assign("Knob2", "");
    EXPECT_FALSE(rig.smartControl("Knob2")->isBound());
    ASSERT_NE(rig.number("Knob2", "Parameter"), nullptr);
    EXPECT_NEAR(rig.number("Knob2", "Parameter")->value(), 0.6f, 1e-6f);
    rig.number("Knob2", "Parameter")->setValue(0.1f);
    EXPECT_NEAR(rig.effect.getParameter(kDepth), 0.6f, 1e-6f);
}

TEST(FxSmartControl, AnUnknownIdentifierLeavesTheControlUnbound)
{
    SlotRig rig;
    rig.assign("Knob3", "Missing");
    EXPECT_FALSE(rig.smartControl("Knob3")->isBound());
    ASSERT_TRUE(rig.map->propertyExists("/Slot/DSP/Missing"));
    EXPECT_TRUE(rig.property("/Slot/DSP/Missing")->state().isEmpty());
    // The control does not watch it: a parameter appearing there later binds
    // only when the identifier is written again.
    rig.map->registerProperty("/Slot/DSP/Missing",
        NormalizedFloatTranslator::createInitialState(0.2f, 0.0f, 0.0f, 1.0f, -1.0f, "", 0, 0, nullptr), true);
    EXPECT_FALSE(rig.smartControl("Knob3")->isBound());

    // A bound control outside a load is reset first.
    customise(rig);
    rig.assign("Knob1", "Gone");
    EXPECT_FALSE(rig.smartControl("Knob1")->isBound());
    EXPECT_EQ(rig.text("Knob1", "Label"), QString());
    EXPECT_EQ(rig.number("Knob1", "NormalizedMinValue")->value(), 0.0f);
}

TEST(FxSmartControl, TheSameIdentifierAgainChangesNothing)
{
    SlotRig rig;
    customise(rig);
    const TranslatorTransformer* before = rig.smartControl("Knob1")->transformer();
    rig.assign("Knob1", "Depth");
    EXPECT_EQ(rig.smartControl("Knob1")->transformer(), before);
    EXPECT_EQ(rig.text("Knob1", "Label"), QStringLiteral("Amount"));
    EXPECT_FLOAT_EQ(rig.number("Knob1", "NormalizedMinValue")->value(), 0.25f);
}

TEST(FxSmartControl, IdentifiersNameOnlyPropertiesOfTheEffectNode)
{
    SlotRig rig;
    customise(rig);
    // Paths are taken as written: no identifier reaches a property outside the effect's node.
    for (const char* id : { "../Parameters/Knob1/Parameter", "/Depth", "Depth/", "Depth/children", " Depth" }) {
        rig.assign("Knob4", QString::fromLatin1(id));
        EXPECT_FALSE(rig.smartControl("Knob4")->isBound()) << id;
        EXPECT_EQ(rig.smartControl("Knob4")->boundParameter(), nullptr) << id;
    }
    rig.assign("Knob4", QString(4096, QLatin1Char('x')));
    EXPECT_FALSE(rig.smartControl("Knob4")->isBound());
    EXPECT_TRUE(rig.smartControl("Knob1")->isBound());
}

TEST(FxSmartControl, SaveOnlyStoresThroughAButtonOverAValue)
{
    SlotRig rig;
    auto* entries = translatorOf<StringMapTranslator>(rig.control("KnobTouch1", "StringMap"));
    entries->addEntry();
    entries->setValueString(0, QStringLiteral("kept"));
    struct Case {
        const char* control;
        const char* id; // null: left unbound
    };
    // Unbound, knobs, a knob touch over a two-state: the trigger only goes back off.
    const std::vector<Case> cases {
        { "KnobTouch1", nullptr },
        { "Knob1", "Depth" },
        { "Knob2", "Mode" },
        { "Knob3", "Active" },
        { "KnobTouch1", "Active" },
    };
    for (const Case& c : cases) {
        if (c.id)
            rig.assign(c.control, QString::fromLatin1(c.id));
        rig.fire(c.control, "Save");
        EXPECT_FALSE(translatorOf<TwoStateTranslator>(rig.control(c.control, "Save"))->state()) << c.control;
        EXPECT_EQ(entries->valueString(0), QStringLiteral("kept")) << c.control << " on " << (c.id ? c.id : "nothing");
    }
}

TEST(FxSmartControl, ANewTranslatorOfTheBoundParameterRebinds)
{
    SlotRig rig;
    rig.map->registerProperty("/Slot/DSP/Shape",
        NormalizedFloatTranslator::createInitialState(0.5f, 0.0f, 0.0f, 1.0f, -1.0f, "", 0, 0, nullptr), true);
    rig.assign("Knob2", "Shape");
    EXPECT_EQ(kindOf(rig.smartControl("Knob2")), Kind::NormalizedFloat);

    Property* shape = rig.property("/Slot/DSP/Shape");
    shape->replace(TwoStateTranslator::createInitialState(true, false, "Soft", "Hard", false), true);
    EXPECT_EQ(kindOf(rig.smartControl("Knob2")), Kind::TwoState);
    EXPECT_EQ(translatorOf<TwoStateTranslator>(rig.control("Knob2", "Parameter"))->stringForState(true),
        QStringLiteral("Hard"));

    shape->replace(StringTranslator::createInitialState("text", false), true);
    EXPECT_FALSE(rig.smartControl("Knob2")->isBound());

    // A parameter removed from the map keeps its binding until the routing changes.
    rig.assign("Knob3", "Depth");
    rig.map->removeProperty("/Slot/DSP/Depth");
    EXPECT_TRUE(rig.smartControl("Knob3")->isBound());
    rig.number("Knob3", "Parameter")->setValue(0.9f);
    EXPECT_NEAR(rig.effect.getParameter(kDepth), 0.9f, 1e-6f);
}

TEST(FxSmartControl, ARemovedParameterRebindsFromItselfAndNotFromItsOldPath)
{
    SlotRig rig;
    rig.assign("Knob3", "Depth");
    const ulvo::refptr<Property> depth = rig.map->getProperty("/Slot/DSP/Depth");
    rig.map->removeProperty("/Slot/DSP/Depth");
    // Something else takes the removed parameter's path.
    rig.map->registerProperty("/Slot/DSP/Depth",
        NormalizedFloatTranslator::createInitialState(5.0f, 0.0f, 0.0f, 50.0f, -1.0f, "", 0, 0, nullptr), true);

    // The removed parameter gets a translator of another kind: the knob copies that one.
    depth->replace(
        StringListTranslator::createInitialState(2, 0, QStringList { "Sine", "Square", "Saw" }, 0, true, nullptr),
        true);
    EXPECT_EQ(kindOf(rig.smartControl("Knob3")), Kind::StringList);
    auto* shown = translatorOf<StringListTranslator>(rig.control("Knob3", "Parameter"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getQStringList(), QStringList({ "Sine", "Square", "Saw" }));
    EXPECT_EQ(shown->currentIdx(), translatorOf<StringListTranslator>(depth.get())->currentIdx());
}

// --- preset loads ---------------------------------------------------------------------------

TEST(FxParameterControl, APresetLoadRebindsAndKeepsTheRestoredSettings)
{
    SlotRig rig;
    customise(rig);
    rig.assign("Knob2", "Mode");
    ulvo::refptr<StateSerializer> writer(new StateSerializer(rig.map.get()));
    QString preset;
    ASSERT_TRUE(writer->saveToString(preset, { "/Slot/Parameters/" }, "1.0.0"));

    // Another effect's routing, then the preset back as the slot loads it.
    rig.assign("Knob1", "Active");
    rig.assign("Knob2", "");
    rig.assign("Button1", "Mode");
    rig.parameters->resetRouting();
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(rig.map.get(), "1.0.0"));
    ASSERT_TRUE(reader->loadFromString(preset, "Parameters", "/Slot/Parameters/"));
    EXPECT_FALSE(rig.parameters->isLoading());
    rig.parameters->updateParameters();
    EXPECT_FALSE(rig.parameters->isLoading());

    EXPECT_EQ(kindOf(rig.smartControl("Knob1")), Kind::NormalizedFloat);
    EXPECT_EQ(rig.text("Knob1", "Label"), QStringLiteral("Amount"));
    EXPECT_FLOAT_EQ(rig.number("Knob1", "Parameter")->minimum(), 25.0f);
    EXPECT_FLOAT_EQ(rig.number("Knob1", "Parameter")->maximum(), 75.0f);
    EXPECT_EQ(kindOf(rig.smartControl("Knob2")), Kind::StringList);
    EXPECT_EQ(kindOf(rig.smartControl("Button1")), Kind::Button);
    EXPECT_EQ(
        translatorOf<StringMapTranslator>(rig.control("Button1", "StringMap"))->valueString(0), QStringLiteral("50"));
    EXPECT_NEAR(rig.effect.getParameter(kDepth), 0.5f, 1e-6f); // the selected entry was applied
    EXPECT_FALSE(rig.smartControl("Knob3")->isBound());
}

TEST(FxParameterControl, ALoadThatFailsHalfwayEndsTheLoadAnyway)
{
    SlotRig rig;
    customise(rig);
    struct Throwing : Property::Observer, ulvo::refcounted {
        void stateChanged(Property*) override
        {
            if (armed)
                throw std::runtime_error("listener failed");
        }
        bool armed = false;
    };
    const ulvo::refptr<Throwing> throwing(new Throwing);
    Property* const identifier = rig.control("Knob1", "ParameterID");
    identifier->addObserver(throwing.get());
    throwing->armed = true;
    EXPECT_THROW(rig.parameters->updateParameters(), std::runtime_error);
    identifier->removeObserver(throwing.get());
    EXPECT_FALSE(rig.parameters->isLoading());

    // Outside a load again: a new identifier starts from a clean control.
    rig.assign("Knob1", "Mode");
    EXPECT_EQ(rig.text("Knob1", "Label"), QString());
}

TEST(FxParameterControl, InsideALoadAnUnknownIdentifierDropsOnlyTheBinding)
{
    SlotRig rig;
    customise(rig);
    // The preset names a parameter this effect does not have for Knob1.
    QJsonObject root = savedParameters(rig);
    QJsonObject id = root.value("data")
                         .toObject()
                         .value("Parameters")
                         .toObject()
                         .value("children")
                         .toObject()
                         .value("Knob1")
                         .toObject()
                         .value("children")
                         .toObject()
                         .value("ParameterID")
                         .toObject();
    ASSERT_EQ(id.value("string").toString(), QStringLiteral("Depth"));
    id.insert("string", "Gone");
    loadPreset(rig, replaced(root, storedPath("Knob1", "ParameterID"), id));

    ASSERT_EQ(rig.text("Knob1", "ParameterID"), QStringLiteral("Gone"));
    EXPECT_FALSE(rig.parameters->isLoading());
    EXPECT_FALSE(rig.smartControl("Knob1")->isBound());
    EXPECT_EQ(rig.text("Knob1", "Label"), QStringLiteral("Amount"));
    EXPECT_FLOAT_EQ(rig.number("Knob1", "NormalizedMinValue")->value(), 0.25f);
    EXPECT_FLOAT_EQ(rig.number("Knob1", "NormalizedMaxValue")->value(), 0.75f);
    EXPECT_TRUE(rig.smartControl("Button1")->isBound());

    // Outside a load the same identifier resets the control.
    rig.assign("Knob1", "Depth");
    rig.assign("Knob1", "Gone");
    EXPECT_EQ(rig.text("Knob1", "Label"), QString());
}

TEST(FxParameterControl, SettingsOfTheWrongKindInAPresetBindNothingOdd)
{
    SlotRig rig;
    customise(rig);
    QJsonObject root = savedParameters(rig);
    const QJsonObject text { { "type", 8 }, { "string", "0.9" } };
    const QJsonObject number { { "type", 0 }, { "value", 0.5 } };
    root = replaced(root, storedPath("Knob1", "NormalizedMinValue"), text);
    root = replaced(root, storedPath("Knob1", "NormalizedMaxValue"), QJsonValue(QStringLiteral("garbage")));
    root = replaced(root, storedPath("Button1", "StringMap"), text);
    root = replaced(root, storedPath("Knob2", "ParameterID"), number);
    root = replaced(root, storedPath("Button2", "TwoStateLabelOn"), number);
    loadPreset(rig, root);

    // Whatever the properties hold now, the controls work or stay unbound, and nothing moves on its own.
    EXPECT_TRUE(rig.smartControl("Knob1")->isBound());
    EXPECT_FALSE(rig.smartControl("Knob2")->isBound());
    auto* knob = rig.number("Knob1", "Parameter");
    ASSERT_NE(knob, nullptr);
    knob->setValue(1.0f);
    const float depth = rig.effect.getParameter(kDepth);
    EXPECT_TRUE(depth >= 0.0f && depth <= 1.0f);
    rig.fire("Button1", "Save");
    EXPECT_FALSE(translatorOf<TwoStateTranslator>(rig.control("Button1", "Save"))->state());
    rig.assign("Button2", "Active");
    EXPECT_EQ(kindOf(rig.smartControl("Button2")), Kind::TwoState);
}

} // namespace
