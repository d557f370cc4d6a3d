// The preferences the program keeps under "/Client/Preferences/": the
// transport's defaults and the quantisation list (a stored value wins), the
// deck preferences saved to a real state file and restored by a second
// start, and the paths of the ramp-down times the decks follow.
#include "preferences/DeckPreferencesControl.h"
#include "preferences/PreferencePaths.h"
#include "preferences/PreferencesControl.h"
#include "preferences/ProfilePreferencesControl.h"

#include "engine/deck/trackdeckcontrol.h"

#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <string>

namespace
{

// A map whose idle thread is this one.
ulvo::refptr<StateMap> makeMap()
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    return map;
}

TEST(TransportPreferences, DefaultsAreRegisteredAndAStoredValueWins)
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->registerProperty("/Client/Preferences/Profile/Application/DefaultPlayBackPosition",
        StringListTranslator::createInitialState(1, 1, QStringList { "Cue Position", "Track Start" }, 0, false), true);
    ProfilePreferencesControl::registerDefaults(map.get());
    const struct {
        const char* path;
        const char* text;
    } rows[] = {
        { "/Client/Preferences/Profile/Application/LockPlayingDeck", "Off" },
        { "/Client/Preferences/Profile/Application/PausedHotCueBehaviour", "Off" },
        { "/Client/Preferences/Profile/Application/DefaultPlayBackPosition", "Track Start" },
        { "/Client/Preferences/Profile/Application/PadLock", "Off" },
        { "/Client/Preferences/Profile/Application/LoopOutMode", "Normal" },
        { "/Client/Preferences/Profile/Application/CueToLoopIn", "Off" },
        { "/Client/Preferences/Profile/Application/DefaultLoopSize", "4" },
        { "/Client/Preferences/QuickloopSize", "Bar" },
        { "/Client/Preferences/Profile/Application/QuantizeToGrid", "1" },
        { "/Client/Preferences/Profile/Application/QuantizeEnabled", "Off" },
    };
    for (const auto& row : rows) {
        const ulvo::refptr<Property> p = map->findProperty(row.path);
        ASSERT_TRUE(p && p->translator()) << row.path;
        EXPECT_EQ(p->translator()->string().toStdString(), row.text) << row.path;
    }
}

TEST(TransportPreferences, TheQuantiseListIsInBeatsAndStartsOnOneBeatWithOrWithoutItsOffEntry)
{
    for (const bool offEntry : { false, true }) {
        ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
        map->registerProperty("/Configuration/QuantizeIncludesOffState",
            TwoStateTranslator::createInitialState(offEntry, offEntry, "False", "True", false), true);
        ProfilePreferencesControl::registerDefaults(map.get());
        const ulvo::refptr<Property> p = map->findProperty("/Client/Preferences/Profile/Application/QuantizeToGrid");
        ASSERT_TRUE(p);
        auto* list = qobject_cast<StringListTranslator*>(p->translator().get());
        ASSERT_TRUE(list) << offEntry;
        const QStringList sizes { "1/8", "1/4", "1/2", "1", "4" };
        EXPECT_EQ(list->getQStringList(), offEntry ? QStringList { "Off" } + sizes : sizes) << offEntry;
        EXPECT_EQ(list->currentIdx(), offEntry ? 4 : 3) << offEntry;
    }
}

QString textOf(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Property> p = map->findProperty(path);
    const ulvo::refptr<Translator> t = p ? p->translator() : ulvo::refptr<Translator>();
    auto* two = qobject_cast<TwoStateTranslator*>(t.get());
    return two ? two->string() : QString();
}

// One start of the client's preferences, restoring from `saved` when given.
struct Start {
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<PreferencesControl> preferences;
    ulvo::refptr<StateDeSerializer> reader;
    explicit Start(const QString& saved = {})
    {
        if (!saved.isEmpty()) {
            reader = ulvo::refptr<StateDeSerializer>(new StateDeSerializer(map.get(), "1.0.0"));
            EXPECT_TRUE(reader->setupForReading(reader->rootFromFile(saved)));
            map->setStateDeSerializer(reader.get());
        }
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        preferences = ulvo::refptr<PreferencesControl>(new PreferencesControl(client.get(), map.get(), nullptr));
        client->addChildNode(preferences.get());
        if (reader)
            map->setStateDeSerializer(nullptr);
    }
};

TEST(DeckPreferences, OffOnAFirstStartAndRestoredAtTheNext)
{
    constexpr const char* kSkip = "/Client/Preferences/DeckPreferences/SkipProtection";
    constexpr const char* kRelative = "/Client/Preferences/DeckPreferences/RelativeModeBehaviour";
    QTemporaryDir folder;
    const QString file = folder.filePath("Client.json");
    {
        Start first;
        EXPECT_EQ(textOf(first.map.get(), kSkip), "No");
        EXPECT_EQ(textOf(first.map.get(), kRelative), "Normal");
        qobject_cast<TwoStateTranslator*>(first.map->findProperty(kSkip)->translator().get())->toggle(true);
        EXPECT_EQ(textOf(first.map.get(), kSkip), "Yes");
        const ulvo::refptr<StateSerializer> writer(new StateSerializer(first.map.get()));
        ASSERT_TRUE(writer->saveToFile(file, { "/Client/" }, "1.0.0"));
    }
    Start second(file);
    EXPECT_EQ(textOf(second.map.get(), kSkip), "Yes");
    EXPECT_EQ(textOf(second.map.get(), kRelative), "Normal");
}

// The ramp-down time each deck follows, where the program keeps it.
TEST(TrackDeckControlTable, RampDownPaths)
{
    struct Case {
        bool perLayer;
        bool perDeck;
        bool layers;
        int decks;
        unsigned index;
        const char* path;
    };
    const Case cases[] = {
        { false, false, false, 4, 0, "/Client/Preferences/RampDownTime" },
        { false, true, true, 4, 0, "/Client/Preferences/RampDownTime/DeckLeft" },
        { false, true, true, 4, 2, "/Client/Preferences/RampDownTime/DeckLeft" },
        { false, true, true, 4, 1, "/Client/Preferences/RampDownTime/DeckRight" },
        { false, true, true, 4, 3, "/Client/Preferences/RampDownTime/DeckRight" },
        { false, true, false, 4, 1, "/Client/Preferences/RampDownTime" },
        { true, true, true, 4, 2, "/Client/Preferences/RampDownTime/Deck3" },
    };
    for (const Case& c : cases) {
        ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
        const auto flag = [&](const char* path, bool on) {
            map->registerProperty(path, StringTranslator::createInitialState(on ? "true" : "false", false), false);
        };
        flag("/Configuration/RampDownTimePerLayer", c.perLayer);
        flag("/Configuration/RampDownTimePerDeck", c.perDeck);
        flag("/Configuration/HasDeckLayers", c.layers);
        map->registerProperty("/Configuration/NumberOfDecks",
            StringTranslator::createInitialState(std::to_string(c.decks), false), false);
        EXPECT_EQ(
            PreferencePaths::path(TrackDeckControl::rampDownTimePreference(map.get(), c.index)), std::string(c.path))
            << c.perLayer << c.perDeck << c.layers << " deck " << c.index;
    }
}

} // namespace
