// The application preferences in one process: the hold buttons on a time
// service of the test's own, the sample counter, the ramp-down times of
// each deck layout, the change kinds that are no user changes, the reset of
// all preferences and the standalone player's colours, and the sets each
// area is handed over the node's preferences.
#include "preferencetestsupport.h"

#include "preferences/EmbeddedPreferencesControl.h"
#include "preferences/MixerPreferencesControl.h"
#include "preferences/PreferencePaths.h"
#include "preferences/PreferencesControl.h"
#include "preferences/ProfilePreferencesControl.h"

#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/colortranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/selectablestringlisttranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/timeservice.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QThread>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{

using TestTime = preferencetest::SteppedTime;

struct PreferencesRig {
    explicit PreferencesRig(std::map<std::string, std::string> configuration = {}, ulvo::TimeService* time = nullptr)
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        for (const auto& [key, value] : configuration)
            map->registerProperty("/Configuration/" + key, StringTranslator::createInitialState(value, false), true);
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        preferences = ulvo::refptr<PreferencesControl>(new PreferencesControl(client.get(), map.get(), time));
        client->addChildNode(preferences.get());
    }
    ~PreferencesRig()
    {
        preferences->cleanForDestruction(true);
        client->cleanForDestruction(true);
    }
    ulvo::refptr<Property> at(const std::string& name) const
    {
        return map->findProperty(name[0] == '/' ? name : "/Client/Preferences/" + name);
    }
    QString text(const std::string& name) const
    {
        const ulvo::refptr<Property> property = at(name);
        return property && property->translator() ? property->translator()->string() : QStringLiteral("<none>");
    }
    template <class T> T* translator(const std::string& name) const
    {
        const ulvo::refptr<Property> property = at(name);
        return property ? qobject_cast<T*>(property->translator().get()) : nullptr;
    }
    int integer(const std::string& name) const { return translator<IntegerTranslator>(name)->getUnnormalized(); }
    void press(const std::string& name, bool on) const { translator<TwoStateTranslator>(name)->toggle(on); }
    void trigger(const std::string& name) const { translator<ActionTriggerTranslator>(name)->trigger(); }

    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<PreferencesControl> preferences;
};

TEST(PreferencesControlHold, StepsAtOnceThenAfterASecondAtLeastEveryFiftyMillisecondsAndStopsAtTheLimit)
{
    TestTime time;
    const PreferencesRig rig({}, &time);
    rig.press("MBCInputCompensationIncrease", true);
    EXPECT_EQ(rig.integer("MBCInputCompensation"), 1);
    time.runTo(0.99);
    EXPECT_EQ(rig.integer("MBCInputCompensation"), 1);
    // From the first second on: one step per 50 ms at most.
    std::vector<double> stepTimes;
    int last = 1;
    while (time.now() < 2.0) {
        time.runTo(time.now() + 0.01);
        const int value = rig.integer("MBCInputCompensation");
        if (value != last)
            stepTimes.push_back(time.now());
        EXPECT_LE(value - last, 1);
        last = value;
    }
    ASSERT_GE(stepTimes.size(), 15u);
    EXPECT_GE(stepTimes.front(), 1.0 - 1e-6);
    for (std::size_t i = 1; i < stepTimes.size(); ++i)
        EXPECT_GE(stepTimes[i] - stepTimes[i - 1], 0.05 - 1e-6);
    rig.press("MBCInputCompensationIncrease", false);
    const int released = rig.integer("MBCInputCompensation");
    time.runTo(3.0);
    EXPECT_EQ(rig.integer("MBCInputCompensation"), released);

    // The bounds: 300 up, -300 down.
    rig.translator<IntegerTranslator>("MBCOutputCompensation")->setUnnormalized(299);
    rig.press("MBCOutputCompensationIncrease", true);
    time.runTo(5.0);
    EXPECT_EQ(rig.integer("MBCOutputCompensation"), 300);
    rig.press("MBCOutputCompensationIncrease", false);
    rig.translator<IntegerTranslator>("MBCOutputCompensation")->setUnnormalized(-299);
    rig.press("MBCOutputCompensationDecrease", true);
    time.runTo(7.0);
    EXPECT_EQ(rig.integer("MBCOutputCompensation"), -300);
    rig.press("MBCOutputCompensationDecrease", false);
}

TEST(PreferencesControlHold, APressShorterThanASecondStepsTheToleranceOnceAndOtherKindsDoNothing)
{
    TestTime time;
    const PreferencesRig rig({}, &time);
    EXPECT_EQ(rig.text("DrumDeckQuantTolerance"), "30.0");
    rig.press("DrumDeckQuantToleranceDecrease", true);
    time.runTo(0.5);
    rig.press("DrumDeckQuantToleranceDecrease", false);
    time.runTo(2.0);
    EXPECT_EQ(rig.text("DrumDeckQuantTolerance"), "29.0");
    rig.press("DrumDeckQuantToleranceIncrease", true);
    rig.press("DrumDeckQuantToleranceIncrease", false);
    EXPECT_EQ(rig.text("DrumDeckQuantTolerance"), "30.0");

    // Flashing or editability of a held button neither restarts nor stops it.
    rig.press("MBCInputCompensationIncrease", true);
    EXPECT_EQ(rig.integer("MBCInputCompensation"), 1);
    rig.translator<TwoStateTranslator>("MBCInputCompensationIncrease")->setFlashing(true);
    rig.translator<TwoStateTranslator>("MBCInputCompensationIncrease")->setEditable(false);
    EXPECT_EQ(rig.integer("MBCInputCompensation"), 1);
    time.runTo(3.2);
    EXPECT_GT(rig.integer("MBCInputCompensation"), 1);
    rig.press("MBCInputCompensationIncrease", false);
}

TEST(PreferencesControl, TheSampleCounterResetsOnItsTriggerOnly)
{
    const PreferencesRig rig;
    rig.translator<IntegerTranslator>("SampleCounter")->setUnnormalized(1234);
    rig.trigger("ResetSampleCounter");
    EXPECT_EQ(rig.integer("SampleCounter"), 0);
    rig.translator<IntegerTranslator>("SampleCounter")->setUnnormalized(77);
    rig.press("ResetSampleCounter", false);
    EXPECT_EQ(rig.integer("SampleCounter"), 77);
    EXPECT_EQ(indexedName("Deck", 0), "Deck1");
    EXPECT_EQ(indexedName("Channel", 9), "Channel10");
}

TEST(PreferencesControl, TheRampDownTimesFollowTheDeckLayout)
{
    const struct {
        const char* perLayer;
        const char* perDeck;
        const char* layers;
        const char* decks;
        std::vector<std::string> names;
    } rows[] = {
        { "True", "False", "False", "4",
            { "RampDownTime/Deck1", "RampDownTime/Deck2", "RampDownTime/Deck3", "RampDownTime/Deck4" } },
        { "False", "True", "True", "4", { "RampDownTime/DeckLeft", "RampDownTime/DeckRight" } },
        { "False", "True", "False", "4", { "RampDownTime" } },
        { "False", "False", "False", "2", { "RampDownTime" } },
        { "True", "False", "False", "0", {} },
    };
    const std::vector<std::string> all { "RampDownTime", "RampDownTime/DeckLeft", "RampDownTime/DeckRight",
        "RampDownTime/Deck1", "RampDownTime/Deck2", "RampDownTime/Deck3", "RampDownTime/Deck4" };
    for (const auto& row : rows) {
        const PreferencesRig rig({ { "RampDownTimePerLayer", row.perLayer }, { "RampDownTimePerDeck", row.perDeck },
            { "HasDeckLayers", row.layers }, { "NumberOfDecks", row.decks } });
        for (const std::string& name : all) {
            const bool expected = std::find(row.names.begin(), row.names.end(), name) != row.names.end();
            EXPECT_EQ(rig.text(name) == "0.0s", expected) << name << " " << row.perLayer << row.perDeck << row.decks;
        }
    }
}

TEST(PreferencesControl, ResetAllResetsTheProfileTheEmbeddedAndTheMixerPreferencesOnly)
{
    const PreferencesRig rig({ { "Name", "KT07" }, { "Console", "True" }, { "HasMixer", "True" } });
    const ulvo::refptr<Property> zone = rig.map->registerProperty("/Engine/Mixer/Zone/SendMainMixToZoneOut",
        TwoStateTranslator::createInitialState(true, true, "Off", "On", false), true);
    rig.translator<ColorTranslator>("Profile/Application/PlayerColor2B")->setColor(Qt::red);
    rig.translator<TwoStateTranslator>("LayerB")->toggle(false);
    rig.translator<StringListTranslator>("ScreenBrightness")->setCurrentIdx(0);
    rig.translator<StringListTranslator>("Player")->setCurrentIdx(2);
    rig.translator<StringListTranslator>("EQHighXO")->setCurrentIdx(0);
    rig.translator<NormalizedFloatTranslator>("MasterLimiter")->setUnnormalized(8.0f);
    rig.translator<NormalizedFloatTranslator>("FaderCurve")->setUnnormalized(100.0f);
    rig.translator<NormalizedFloatTranslator>("Mic2Attenuation")->setUnnormalized(-10.0f);
    rig.translator<TwoStateTranslator>("SendMicAux")->toggle(true);
    rig.translator<TwoStateTranslator>("CueExclusive")->toggle(false);
    qobject_cast<TwoStateTranslator*>(zone->translator().get())->toggle(false);
    rig.trigger("ResetAll");
    EXPECT_EQ(rig.translator<ColorTranslator>("Profile/Application/PlayerColor2B")->color(),
        ProfilePreferencesControl::defaultPlayerColours()[1][1]);
    EXPECT_EQ(rig.text("LayerB"), "On");
    EXPECT_EQ(rig.text("ScreenBrightness"), "Max");
    EXPECT_EQ(rig.text("Player"), "3");
    EXPECT_EQ(rig.text("EQHighXO"), "2200 Hz");
    EXPECT_EQ(rig.text("Mic2Attenuation"), "-3 dB");
    EXPECT_EQ(rig.text("SendMicAux"), "Off");
    EXPECT_EQ(rig.text("/Engine/Mixer/Zone/SendMainMixToZoneOut"), "On");
    // Kept: the fader curve, the limiter and this node's own.
    EXPECT_EQ(rig.text("MasterLimiter"), "8 dB");
    EXPECT_NEAR(rig.translator<NormalizedFloatTranslator>("FaderCurve")->unnormalized(), 100.0f, 1e-3f);
    EXPECT_EQ(rig.text("CueExclusive"), "No");
}

TEST(PreferencesControl, MixerNodesByConfigurationName)
{
    const struct {
        std::map<std::string, std::string> configuration;
        bool mixer;
        bool kt07;
    } rows[] = {
        { { { "Name", "KS05" }, { "HasMixer", "True" } }, false, false },
        { { { "Name", "KT07" }, { "Console", "True" }, { "HasMixer", "True" } }, true, true },
        { { { "Name", "KT09" }, { "Console", "True" }, { "HasMixer", "True" } }, true, false },
        { { { "Name", "KP23" }, { "Player", "True" }, { "HasMixer", "True" } }, true, false },
        { { { "Name", "KP23" }, { "Player", "True" }, { "HasMixer", "False" } }, false, false },
        { { { "Name", "KP21" }, { "Player", "True" }, { "HasMixer", "True" } }, false, false },
    };
    for (const auto& row : rows) {
        const PreferencesRig rig(row.configuration);
        const std::string name = row.configuration.at("Name");
        EXPECT_EQ(rig.preferences->mixer() != nullptr, row.mixer) << name;
        EXPECT_EQ(rig.text("Mic1Attenuation") != "<none>", row.kt07) << name;
        EXPECT_EQ(rig.text("MicAttenuation") != "<none>", row.mixer && !row.kt07) << name;
        if (!row.mixer)
            continue;
        const char* const defaults[][2]
            = { { "FaderCurve", "" }, { "MicTalkoverLevel", "-20 dB" }, { "MicTalkoverResume", "Fast" },
                  { "EQType", "Norm" }, { "EQHighXO", "2200 Hz" }, { "EQLowXO", "220 Hz" }, { "DualFilterRes", "9" },
                  { "FilterExtremeType", "Kill" }, { "HeadphoneGain", "3 dB" }, { "CueSolo", "Off" },
                  { "NoiseSweepLevel", "0 dB" }, { "MasterLimiter", "13 dB" }, { "SendMicAux", "Off" } };
        for (const auto& entry : defaults)
            EXPECT_EQ(rig.text(entry[0]), entry[1]) << name << " " << entry[0];
        EXPECT_NEAR(rig.translator<NormalizedFloatTranslator>("FaderCurve")->unnormalized(), 80.0f, 1e-3f);
        EXPECT_EQ(rig.text(row.kt07 ? "Mic1Attenuation" : "MicAttenuation"), row.kt07 ? "-3 dB" : "0dB") << name;
    }
}

TEST(EmbeddedPreferences, OnAPlayerTheSelectedPlayersLayerColoursBecomeTheDeckColours)
{
    const PreferencesRig rig({ { "Name", "KP23" }, { "Player", "True" }, { "Console", "True" } });
    // The decks come later; their colour properties are filled then.
    for (int deck = 1; deck <= 2; ++deck)
        rig.map->registerProperty("/Engine/Deck" + std::to_string(deck) + "/Color",
            ColorTranslator::createInitialState(QColor(Qt::white)), true);
    const auto colour = [&rig](const std::string& name) { return rig.translator<ColorTranslator>(name)->color(); };
    const auto setColour = [&rig](const std::string& name, const QColor& value) {
        rig.translator<ColorTranslator>(name)->setColor(value);
    };
    EXPECT_EQ(rig.text("LayerViewMode"), "<none>");
    rig.translator<StringListTranslator>("Player")->setCurrentIdx(2);
    EXPECT_EQ(colour("/Engine/Deck1/Color"), ProfilePreferencesControl::defaultPlayerColours()[2][0]);
    EXPECT_EQ(colour("/Engine/Deck2/Color"), ProfilePreferencesControl::defaultPlayerColours()[2][1]);
    setColour("Profile/Application/PlayerColor3A", Qt::cyan);
    EXPECT_EQ(colour("/Engine/Deck1/Color"), QColor(Qt::cyan));
    setColour("Profile/Application/PlayerColor1A", Qt::yellow);
    EXPECT_EQ(colour("/Engine/Deck1/Color"), QColor(Qt::cyan));
    rig.translator<StringListTranslator>("Player")->setCurrentIdx(1);
    EXPECT_EQ(colour("/Engine/Deck1/Color"), ProfilePreferencesControl::defaultPlayerColours()[1][0]);
    EXPECT_EQ(colour("/Engine/Deck2/Color"), ProfilePreferencesControl::defaultPlayerColours()[1][1]);
    // The jog wheels' colour is the deck's.
    setColour("PlayerJogColorB", Qt::magenta);
    EXPECT_EQ(colour("/Engine/Deck2/Color"), QColor(Qt::magenta));
    // A change of the core dump switch changes nothing.
    rig.translator<TwoStateTranslator>("CoreDumpEnabled")->toggle(true);
    EXPECT_EQ(colour("/Engine/Deck2/Color"), QColor(Qt::magenta));
}

TEST(EmbeddedPreferences, OnAConsoleEachPlayersColourBecomesItsDecksAndTheLayerViewStartsDynamic)
{
    const PreferencesRig rig({ { "Name", "KT09" }, { "Console", "True" } });
    for (int deck = 1; deck <= 4; ++deck)
        rig.map->registerProperty("/Engine/Deck" + std::to_string(deck) + "/Color",
            ColorTranslator::createInitialState(QColor(Qt::white)), true);
    EXPECT_EQ(rig.text("LayerViewMode"), "Dynamic");
    EXPECT_EQ(rig.text("PlayerJogColorA"), "<none>");
    rig.translator<ColorTranslator>("Profile/Application/PlayerColor2")->setColor(Qt::green);
    EXPECT_EQ(rig.translator<ColorTranslator>("/Engine/Deck2/Color")->color(), QColor(Qt::green));
    EXPECT_EQ(rig.translator<ColorTranslator>("/Engine/Deck1/Color")->color(), QColor(Qt::white));
}

TEST(PreferencesControl, ADesktopConfigurationHasNoEmbeddedOrMixerPreferences)
{
    const PreferencesRig rig({ { "Name", "KS05" }, { "HasMixer", "True" } });
    EXPECT_EQ(rig.preferences->embedded(), nullptr);
    EXPECT_EQ(rig.preferences->mixer(), nullptr);
    for (const char* name : { "ScreenBrightness", "LayerB", "Player", "EQHighXO", "FaderCurve" })
        EXPECT_EQ(rig.text(name), "<none>") << name;
    // A first start without a state file: the initial states of the tables.
    const char* const defaults[][2] = { { "CueExclusive", "Yes" }, { "DrumDeckQuantTolerance", "30.0" },
        { "MCOutputPhaseOffset", "0.000" }, { "RampDownTime", "0.0s" }, { "NudgeSensitivity", "Norm" },
        { "TimestretchMode", "Efficient" }, { "FullScreenStyle", "OS X" }, { "MIDIStopBehaviour", "Freewheel" },
        { "ScratchSensivity", "5" }, { "ResetAll", "Reset" }, { "ResetSampleCounter", "Idle" },
        { "SyncToExternal", "Off" }, { "AutoBufferSizeCompensation", "Yes" } };
    for (const auto& entry : defaults)
        EXPECT_EQ(rig.text(entry[0]), entry[1]) << entry[0];
    auto* speeds = rig.translator<SelectableStringListTranslator>("AvailableSpeedRanges");
    ASSERT_TRUE(speeds);
    EXPECT_EQ(speeds->selectedEntries(), (QStringList { "8", "16", "50", "100" }));
}

// A set the program hands an area finds the property the node registered
// under `name`, at the area's own initial state where the area gives one.
template <class Set, class Key>
void expectKeptByTheNode(const PreferencesRig& rig, const Set& program, Key key, const std::string& name)
{
    const ulvo::refptr<Property> kept = program.find(key);
    ASSERT_TRUE(kept && kept->translator()) << name;
    EXPECT_EQ(kept, rig.at(name)) << name;
    const ulvo::refptr<Property> own = Set(rig.map.get()).property(key);
    if (own && own->translator()) {
        EXPECT_EQ(kept->translator()->string(), own->translator()->string()) << name;
    }
}

TEST(PreferencePaths, EachAreasSetFindsThePreferencesTheNodeRegistered)
{
    const PreferencesRig rig({ { "Name", "KS05" }, { "Player", "True" } });
    StateMap* const map = rig.map.get();
    expectKeptByTheNode(rig, PreferencePaths::network(map), NetworkPreference::Player, "Player");
    expectKeptByTheNode(rig, *PreferencePaths::library(map), LibraryPreference::Player, "Player");
    expectKeptByTheNode(rig, PreferencePaths::assignments(map), AssignmentsPreference::MidiClockOutputCompensation,
        "MBCOutputCompensation");
    for (const auto& [key, name] : { std::pair { ForeignPreference::ITunesLibraryXmlPath, "ITunesLibraryXmlPath" },
             std::pair { ForeignPreference::TraktorNmlPath, "TraktorNmlPath" },
             std::pair { ForeignPreference::RekordBoxXmlPath, "RekordBoxXmlPath" } })
        expectKeptByTheNode(rig, PreferencePaths::foreign(map), key, name);
    expectKeptByTheNode(
        rig, PreferencePaths::engine(map), EnginePreference::DefaultLoopStretchMethod, "DefaultLoopStretchMethod");
    expectKeptByTheNode(
        rig, PreferencePaths::engine(map), EnginePreference::DrumDeckQuantTolerance, "DrumDeckQuantTolerance");
}

} // namespace
