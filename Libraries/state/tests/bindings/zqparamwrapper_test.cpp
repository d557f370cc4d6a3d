#include "bindingstestsupport.h"

#include "state/bindings/zqparamwrapper.h"
#include "state/files/statedeserializer.h"
#include "state/statenode.h"
#include "state/translators/bilineartranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/qkparamtranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <cmath>
#include <functional>
#include <map>
#include <string>

namespace
{

using namespace bindingstest;

const qkParameterTypeOnOff kOnOff;
const qkParameterType kContinuous;
const qkParameterTypeString kModes({ "A", "B", "C" });
const qkParameterTypeInt kSemitones(-2, 2, "st");
const qkParameterTypeFloat kCutoff(20.0f, 20000.0f, "%.3f", "Hz");
const qkParameterTypeFloat kWhole(0.0f, 10.0f, "%d", "Hz");
const qkParameterTypeFloat kPlain(0.0f, 10.0f, "%f", "ms");

enum Parameter { kPower, kMix, kMode, kPitch, kCutoffParameter, kWholeParameter, kPlainParameter, kNoType };
constexpr int kNameId = 7;

// A sound-engine object with one parameter of each type and a name as data.
class TestEffect : public qkDSP
{
public:
    TestEffect()
        : qkDSP({
            { "Power", 1.0f, &kOnOff },
            { "Mix", 0.5f, &kContinuous },
            { "Mode", 0.0f, &kModes },
            { "Pitch", 0.5f, &kSemitones },
            { "Cutoff", 0.25f, &kCutoff },
            { "Whole", 0.0f, &kWhole },
            { "Plain", 0.0f, &kPlain },
            { "Untyped", 0.0f, nullptr },
        })
    {
    }

    void setParameter(long index, float value) override
    {
        ++sets;
        qkDSP::setParameter(index, value);
        if (afterSet)
            afterSet(index);
    }
    const char* getData(long id, long& size) override
    {
        const auto it = data.find(id);
        size = it == data.end() ? 0 : static_cast<long>(it->second.size() + 1);
        return it == data.end() ? nullptr : it->second.c_str();
    }
    bool setData(long id, const void* bytes, long size) override
    {
        ++dataWrites;
        data[id] = std::string(static_cast<const char*>(bytes), static_cast<size_t>(size));
        return true;
    }
    // The object changes a parameter itself and says so at once (as from its idle pass).
    void changeAndTell(long index, float value)
    {
        storeParameter(index, value);
        notifyObservers(qkObserver::kParameterChanged, static_cast<int>(index), value, nullptr, 0);
    }
    void tellDataChanged(long id) { notifyObservers(qkObserver::kDataChanged, static_cast<int>(id), 0, nullptr, 0); }
    using qkDSP::storeParameter;

    int sets = 0;
    int dataWrites = 0;
    std::map<long, std::string> data;
    std::function<void(long)> afterSet;
};

// A control running a sound-engine object: a state node with the bridge.
class EffectControl : public RefcountedStateNode, public ZqParamWrapper
{
public:
    EffectControl(StateMap* map, const std::string& id)
        : RefcountedStateNode(nullptr, id, map, false)
        , ZqParamWrapper(this)
    {
    }
    void stateChanged(Property* property) override { ZqParamWrapper::stateChanged(property); }

    int nesting() const { return depth.load(); }
    bool panicking() const { return panic.load(); }
    size_t wrapped() const { return params.size(); }
    size_t texts() const { return textInfos.size(); }
};

struct BridgeFixture {
    BridgeFixture() { control->setDSP(&effect); }
    template <class T> T* translatorOf(const ulvo::refptr<Property>& property) const
    {
        return qobject_cast<T*>(property->translator().get());
    }

    TestEffect effect; // outlives the control
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<EffectControl> control { new EffectControl(map.get(), "Effect") };
};

TEST(ZqParamWrapper, OnOffParameterBecomesATwoStateProperty)
{
    BridgeFixture fixture;
    fixture.effect.storeParameter(kPower, 0.0f);
    ulvo::refptr<Property> power = fixture.control->_wrapParam(kPower, "Power", false, false, -1, -999.0f);
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(power->path(), "/Effect/Power");
    auto* twoState = fixture.translatorOf<TwoStateTranslator>(power);
    ASSERT_NE(twoState, nullptr);
    EXPECT_EQ(twoState->getQStringList(), QStringList({ "Off", "On" }));
    EXPECT_FALSE(twoState->state()); // the object's current value wins
    EXPECT_EQ(childrenOf(fixture.map.get(), "/Effect"), QStringList({ "Power" }));

    twoState->toggle(true);
    EXPECT_EQ(fixture.effect.getParameter(kPower), 1.0f);
    fixture.effect.changeAndTell(kPower, 0.2f);
    EXPECT_FALSE(twoState->state());
}

TEST(ZqParamWrapper, SmallDifferencesFromTheObjectAreIgnored)
{
    struct Case {
        float property;
        float object;
        float expected;
    };
    const Case cases[] = {
        { 0.5f, 0.501f, 0.5f }, // 0.2 % apart
        { 0.5f, 0.51f, 0.51f }, // 2 %
        { 0.0f, 1e-8f, 0.0f }, // below 2^-23
        { 0.0f, 0.001f, 0.001f },
    };
    for (const Case& c : cases) {
        BridgeFixture fixture;
        ulvo::refptr<Property> mix = fixture.control->_wrapParam(kMix, "Mix", true, false, 2, c.property);
        auto* number = fixture.translatorOf<NormalizedFloatTranslator>(mix);
        number->setValue(c.property, 0, 0);
        fixture.effect.changeAndTell(kMix, c.object);
        EXPECT_FLOAT_EQ(number->value(), c.expected) << c.property << " " << c.object;
    }
}

TEST(ZqParamWrapper, SemitonesFollowTheirCurveBothWays)
{
    BridgeFixture fixture;
    ulvo::refptr<Property> pitch = fixture.control->_wrapParam(kMix, "Pitch", true, false, 9, 0.5f);
    auto* number = fixture.translatorOf<NormalizedFloatTranslator>(pitch);
    number->setValue(0.75f, 0, 0);
    EXPECT_NEAR(fixture.effect.getParameter(kMix), 0.5f + 0.5f * std::sqrt(0.5f), 1e-6);
    number->setValue(0.7f, 0, 0);
    fixture.effect.changeAndTell(kMix, 0.8536f);
    EXPECT_NEAR(number->value(), 0.75f, 0.005f);
    EXPECT_EQ(number->minimum(), -24.0f);
}

TEST(ZqParamWrapper, NumberListShowsTheIntegersOfTheType)
{
    BridgeFixture fixture;
    ulvo::refptr<Property> pitch = fixture.control->_wrapParam(kPitch, "Pitch", true, false, 6, -999.0f);
    auto* list = fixture.translatorOf<StringListTranslator>(pitch);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getQStringList(), QStringList({ "-2", "-1", "0", "1", "2" }));
    EXPECT_EQ(list->currentIdx(), 2);
    list->setCurrentIdx(3);
    EXPECT_FLOAT_EQ(fixture.effect.getParameter(kPitch), kSemitones.int2value(1));
    fixture.effect.changeAndTell(kPitch, kSemitones.int2value(-2));
    EXPECT_EQ(list->currentIdx(), 0);
}

TEST(ZqParamWrapper, StringListHidesTheCallersPlaceholders)
{
    BridgeFixture fixture;
    ulvo::refptr<Property> mode
        = fixture.control->_wrapParam(kMode, "Mode", true, false, -1, -999.0f, { "A", "B", "---" });
    auto* list = fixture.translatorOf<StringListTranslator>(mode);
    ASSERT_NE(list, nullptr); // a string parameter resolves to kind 5
    EXPECT_EQ(list->getQStringList(), QStringList({ "A", "B" }));
    list->setCurrentIdx(1);
    EXPECT_FLOAT_EQ(fixture.effect.getParameter(kMode), kModes.int2value(1));

    // Without matching texts the type's items show.
    ulvo::refptr<Property> items = fixture.control->_wrapParam(kMode, "Items", true, false, 5, -999.0f, { "A" });
    EXPECT_EQ(fixture.translatorOf<StringListTranslator>(items)->getQStringList(), QStringList({ "A", "B", "C" }));
}

TEST(ZqParamWrapper, FloatTypeGivesTheDisplayFormat)
{
    BridgeFixture fixture;
    const struct {
        Parameter parameter;
        const char* name;
        const char* format;
    } cases[] = {
        { kCutoffParameter, "Cutoff", "%.3f Hz" },
        { kWholeParameter, "Whole", "%.2f Hz" },
        { kPlainParameter, "Plain", "%.0f ms" },
    };
    for (const auto& c : cases) {
        ulvo::refptr<Property> property = fixture.control->_wrapParam(c.parameter, c.name, true, false, 8, -999.0f);
        auto* number = fixture.translatorOf<NormalizedFloatTranslator>(property);
        ASSERT_NE(number, nullptr) << c.name;
        EXPECT_EQ(number->format(), c.format);
    }
    auto* cutoff = fixture.translatorOf<NormalizedFloatTranslator>(fixture.map->getProperty("/Effect/Cutoff"));
    EXPECT_EQ(cutoff->minimum(), 20.0f);
    EXPECT_EQ(cutoff->maximum(), 20000.0f);
    EXPECT_FLOAT_EQ(cutoff->value(), 0.25f);
}

TEST(ZqParamWrapper, ParameterKindShowsTheObjectsText)
{
    BridgeFixture fixture;
    ulvo::refptr<Property> pitch = fixture.control->_wrapParam(kPitch, "Pitch", true, false, -2, 0.75f);
    auto* parameter = fixture.translatorOf<QkParamTranslator>(pitch);
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(parameter->steps(), 4);
    // The object's value wins over the initial value, with its text and unit.
    EXPECT_FLOAT_EQ(parameter->value(), 0.5f);
    EXPECT_EQ(parameter->string(), "0st");
    fixture.effect.changeAndTell(kPitch, 1.0f);
    // A range below zero shows its signs.
    EXPECT_EQ(parameter->string(), "+2st");
    EXPECT_EQ(value2QString(&fixture.effect, kPitch), "+2");
    EXPECT_EQ(unit2QString(&fixture.effect, kPitch), "st");
    EXPECT_EQ(value2QString(&fixture.effect, kNoType), "");
}

TEST(ZqParamWrapper, AnEqualValueIsNotWrittenAgain)
{
    BridgeFixture fixture;
    ulvo::refptr<Property> mix = fixture.control->_wrapParam(kMix, "Mix", true, true, 2, -999.0f);
    auto* number = fixture.translatorOf<NormalizedFloatTranslator>(mix);
    const int before = fixture.effect.sets;
    number->setValue(0.8f, 0, 0);
    EXPECT_EQ(fixture.effect.sets, before + 1);
    number->setValue(0.8f, 0, 0);
    fixture.control->_setAllParameters();
    EXPECT_EQ(fixture.effect.sets, before + 1);
}

TEST(ZqParamWrapper, RefusesKindsItCannotWrap)
{
    BridgeFixture fixture;
    statetest::LogCapture log;
    EXPECT_EQ(fixture.control->_wrapParam(kMix, "NotAList", true, false, 5, -999.0f), nullptr);
    EXPECT_EQ(fixture.control->_wrapParam(kMix, "NotInts", true, false, 6, -999.0f), nullptr);
    EXPECT_EQ(fixture.control->_wrapParam(kMix, "NotFloat", true, false, 8, -999.0f), nullptr);
    EXPECT_EQ(fixture.control->_wrapParam(kMix, "Eleven", true, false, 11, -999.0f), nullptr);
    EXPECT_EQ(fixture.control->_wrapParam(kMix, "Unknown", true, false, 42, -999.0f), nullptr);
    EXPECT_EQ(fixture.control->_wrapParam(kMix, "Text", text("x"), 3, 11), nullptr);
    EXPECT_EQ(fixture.control->_wrapParam(
                  kMix, "TwoState", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), 3, 13),
        nullptr);
    EXPECT_EQ(log.count("cannot be wrapped"), 7);
    EXPECT_FALSE(fixture.map->propertyExists("/Effect/NotAList"));
    // No parameter information, no type: nothing, quietly.
    EXPECT_EQ(fixture.control->_wrapParam(99, "Missing", true, false, 2, -999.0f), nullptr);
    EXPECT_EQ(fixture.control->_wrapParam(kNoType, "Untyped", true, false, 2, -999.0f), nullptr);
    EXPECT_EQ(fixture.control->wrapped(), 0u);
}

TEST(ZqParamWrapper, CallersStatesFollowTheirType)
{
    BridgeFixture fixture;
    ulvo::refptr<Property> onOff = fixture.control->_wrapParam(
        kPower, "Switch", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), 3, 11);
    ASSERT_NE(onOff, nullptr);
    EXPECT_TRUE(fixture.translatorOf<TwoStateTranslator>(onOff)->state()); // from the object
    fixture.translatorOf<TwoStateTranslator>(onOff)->toggle(false);
    EXPECT_EQ(fixture.effect.getParameter(kPower), 0.0f);

    ulvo::refptr<Property> mode = fixture.control->_wrapParam(
        kMode, "Choice", StringListTranslator::createInitialState(0, 0, { "A", "B", "C" }, 0, true), 3, 11);
    fixture.effect.changeAndTell(kMode, 1.0f);
    EXPECT_EQ(fixture.translatorOf<StringListTranslator>(mode)->currentIdx(), 2);
    fixture.translatorOf<StringListTranslator>(mode)->setCurrentIdx(1);
    EXPECT_FLOAT_EQ(fixture.effect.getParameter(kMode), 0.5f);

    ulvo::refptr<Property> cutoff = fixture.control->_wrapParam(kCutoffParameter, "Raw",
        NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, "%.2f", 0), 3, 13);
    fixture.effect.changeAndTell(kCutoffParameter, 0.75f);
    EXPECT_FLOAT_EQ(fixture.translatorOf<NormalizedFloatTranslator>(cutoff)->unnormalized(), 0.75f);
}

TEST(ZqParamWrapper, PropertiesShownFromTheObjectOnlyAreNotWritten)
{
    BridgeFixture fixture;
    ulvo::refptr<Property> mix = fixture.control->_wrapParamFromDSPOnly(kMix, "Meter", true, false, 2, -999.0f);
    auto* number = fixture.translatorOf<NormalizedFloatTranslator>(mix);
    number->setValue(0.9f, 0, 0);
    EXPECT_FLOAT_EQ(fixture.effect.getParameter(kMix), 0.5f);
    fixture.effect.changeAndTell(kMix, 0.25f);
    EXPECT_FLOAT_EQ(number->value(), 0.25f);
}

TEST(ZqParamWrapper, ControllerChangesOfLaterTypesAreNotApplied)
{
    BridgeFixture fixture;
    ulvo::refptr<Property> mix = fixture.control->_wrapParam(kMix, "Mix", true, false, 2, -999.0f);
    auto* number = fixture.translatorOf<NormalizedFloatTranslator>(mix);
    number->setValue(0.9f, 0, 5);
    EXPECT_FLOAT_EQ(fixture.effect.getParameter(kMix), 0.5f);
    number->setValue(0.8f, 0, 4);
    EXPECT_FLOAT_EQ(fixture.effect.getParameter(kMix), 0.8f);
}

TEST(ZqParamWrapper, SetNotificationsAreFollowedOnlyWhenAsked)
{
    BridgeFixture fixture;
    ulvo::refptr<Property> followed = fixture.control->_wrapParam(kMix, "Mix", true, true, 2, -999.0f);
    ulvo::refptr<Property> ignored = fixture.control->_wrapParam(kCutoffParameter, "Cutoff", true, false, 2, -999.0f);
    fixture.effect.setParameter(kMix, 0.1f);
    fixture.effect.setParameter(kCutoffParameter, 0.9f);
    EXPECT_FLOAT_EQ(fixture.translatorOf<NormalizedFloatTranslator>(followed)->value(), 0.1f);
    EXPECT_FLOAT_EQ(fixture.translatorOf<NormalizedFloatTranslator>(ignored)->value(), 0.25f);
}

TEST(ZqParamWrapper, ChangesFromTheAudioThreadArriveThroughTheIdlePass)
{
    BridgeFixture fixture;
    ulvo::refptr<Property> mix = fixture.control->_wrapParam(kMix, "Mix", true, false, 2, -999.0f);
    std::thread([&] { fixture.effect.changeParameterByItself(kMix, 0.3f); }).join();
    EXPECT_FLOAT_EQ(fixture.translatorOf<NormalizedFloatTranslator>(mix)->value(), 0.5f);
    fixture.effect.idle();
    EXPECT_FLOAT_EQ(fixture.translatorOf<NormalizedFloatTranslator>(mix)->value(), 0.3f);
}

TEST(ZqParamWrapper, TextDataFollowsBothWays)
{
    BridgeFixture fixture;
    fixture.effect.data[kNameId] = "Kick";
    ulvo::refptr<Property> name = fixture.control->_wrapTextInfo(kNameId, "Sample", false, true);
    EXPECT_EQ(textOf(name), "Kick");
    auto* text = fixture.translatorOf<StringTranslator>(name);

    fixture.effect.data[kNameId] = "Snare";
    fixture.effect.tellDataChanged(kNameId);
    EXPECT_EQ(textOf(name), "Snare");
    EXPECT_EQ(fixture.effect.dataWrites, 0); // equal data is not written back

    text->setString(QStringLiteral("Clap"));
    EXPECT_EQ(fixture.effect.data[kNameId], "Clap");
    EXPECT_EQ(fixture.effect.dataWrites, 1);

    // Data without its terminator is read only up to its size.
    fixture.effect.data[kNameId] = std::string("Hat\0junk", 8);
    fixture.effect.tellDataChanged(kNameId);
    EXPECT_EQ(textOf(name), "Hat");

    // Read-only text infos are not written.
    ulvo::refptr<Property> shown = fixture.control->_wrapTextInfo(8, "Shown", true, false);
    fixture.translatorOf<StringTranslator>(shown)->setString(QStringLiteral("x"));
    EXPECT_EQ(fixture.effect.data.count(8), 0u);
}

TEST(ZqParamWrapper, ANewObjectForgetsParametersButKeepsTexts)
{
    BridgeFixture fixture;
    fixture.control->_wrapParam(kMix, "Mix", true, false, 2, -999.0f);
    fixture.control->_wrapTextInfo(kNameId, "Sample", true, true);
    fixture.control->_fixedParam(kCutoffParameter, 0.6f);
    EXPECT_FLOAT_EQ(fixture.effect.getParameter(kCutoffParameter), 0.6f);

    TestEffect second;
    fixture.control->setDSP(&second);
    EXPECT_EQ(fixture.control->wrapped(), 0u);
    EXPECT_EQ(fixture.control->texts(), 1u);
    EXPECT_TRUE(fixture.map->propertyExists("/Effect/Mix"));
    fixture.control->setDSP(&fixture.effect);
}

TEST(ZqParamWrapper, AnObjectThatGoesAwayIsForgotten)
{
    auto map = makeMap();
    ulvo::refptr<EffectControl> control(new EffectControl(map.get(), "Effect"));
    ulvo::refptr<Property> mix;
    {
        TestEffect effect;
        control->setDSP(&effect);
        mix = control->_wrapParam(kMix, "Mix", true, false, 2, -999.0f);
    }
    qobject_cast<NormalizedFloatTranslator*>(mix->translator().get())->setValue(0.1f, 0, 0);
    EXPECT_EQ(control->_wrapParam(kMix, "Again", true, false, 2, -999.0f), nullptr);
}

TEST(ZqParamWrapper, WithoutObjectOnlyTextsCanBeWrapped)
{
    auto map = makeMap();
    ulvo::refptr<EffectControl> control(new EffectControl(map.get(), "Effect"));
    EXPECT_EQ(control->_wrapParam(kMix, "Mix", true, false, 2, -999.0f), nullptr);
    EXPECT_EQ(control->_wrapParam(kMix, "Mix", text("x"), 3, 11), nullptr);
    ulvo::refptr<Property> name = control->_wrapTextInfo(kNameId, "Sample", true, true);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(textOf(name), "");
    control->_fixedParam(kMix, 0.5f);
    control->_setAllParameters();
}

// A restore that gives every registering property its stored state.
class StoredStates : public StateDeSerializer
{
public:
    StoredStates(StateMap* map, std::map<QString, State> states)
        : m_map(map)
        , m_states(std::move(states))
    {
    }
    bool restoreOnRegistration(const QString& path, const State&) override
    {
        const auto it = m_states.find(path);
        if (it == m_states.end())
            return false;
        m_map->getProperty(path.toStdString())->replace(it->second, false);
        return true;
    }

private:
    StateMap* m_map;
    std::map<QString, State> m_states;
};

TEST(ZqParamWrapper, ARestoredValueGoesToTheObject)
{
    BridgeFixture fixture;
    const State stored = NormalizedFloatTranslator::createInitialState(0.9f, 0.5f, 0.0f, 100.0f, 0.0f, "%.2f %%", 0);
    fixture.map->setStateDeSerializer(new StoredStates(fixture.map.get(), { { "/Effect/Mix", stored } }));
    fixture.control->_wrapParam(kMix, "Mix", false, false, 2, -999.0f);
    fixture.map->setStateDeSerializer(nullptr);
    EXPECT_FLOAT_EQ(fixture.effect.getParameter(kMix), 0.9f);
}

// Every write of `mix` makes the object differ from the property again and
// report it at once, so the nesting only ends at the guard. `unwinding` runs
// after each nested call returns.
void runAway(BridgeFixture& fixture, const ulvo::refptr<Property>& mix, int& calls, std::function<void()> unwinding)
{
    fixture.effect.afterSet = [&fixture, mix, &calls, unwinding](long index) {
        if (index != kMix)
            return;
        ++calls;
        fixture.effect.storeParameter(kMix, calls % 2 ? 0.1f : 0.2f);
        fixture.control->stateChanged(mix.get());
        if (unwinding)
            unwinding();
    };
}

TEST(ZqParamWrapper, RunawayNestingIsCutAndEndsWithTheOutermostCall)
{
    BridgeFixture fixture;
    ulvo::refptr<Property> mix = fixture.control->_wrapParam(kMix, "Mix", true, false, 2, -999.0f);
    auto* number = fixture.translatorOf<NormalizedFloatTranslator>(mix);
    int calls = 0;
    runAway(fixture, mix, calls, nullptr);
    statetest::LogCapture log;
    number->setValue(0.7f, 0, 0);

    EXPECT_EQ(log.count("Recursion getting out of hand, aborting stack ..."), 1);
    EXPECT_EQ(log.count("Recursion warning:"), 21); // the 22nd to the 42nd nested call
    EXPECT_EQ(log.count("Panic break active for /Effect/Mix"), 0);
    EXPECT_EQ(calls, 41);
    EXPECT_EQ(fixture.control->nesting(), 0);
    EXPECT_FALSE(fixture.control->panicking());

    // The next change is applied as usual.
    fixture.effect.afterSet = nullptr;
    number->setValue(0.3f, 0, 0);
    EXPECT_FLOAT_EQ(fixture.effect.getParameter(kMix), 0.3f);
}

TEST(ZqParamWrapper, ChangesDuringAPanicAreDropped)
{
    BridgeFixture fixture;
    ulvo::refptr<Property> mix = fixture.control->_wrapParam(kMix, "Mix", true, false, 2, -999.0f);
    ulvo::refptr<Property> power = fixture.control->_wrapParam(kPower, "Power", true, false, 0, -999.0f);
    int calls = 0;
    bool tried = false;
    runAway(fixture, mix, calls, [&] {
        if (fixture.control->panicking() && !tried) {
            tried = true;
            fixture.translatorOf<TwoStateTranslator>(power)->toggle(false);
        }
    });
    statetest::LogCapture log;
    fixture.translatorOf<NormalizedFloatTranslator>(mix)->setValue(0.7f, 0, 0);
    EXPECT_TRUE(tried);
    EXPECT_EQ(log.count("Panic break active for /Effect/Power"), 1);
    EXPECT_EQ(fixture.effect.getParameter(kPower), 1.0f);
    EXPECT_FALSE(fixture.control->panicking());
}

} // namespace
