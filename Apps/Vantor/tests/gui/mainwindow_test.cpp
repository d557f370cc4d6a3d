// The main window's own duties: the constants of its root context, the
// application fonts, the quit road of its close request, scripted
// properties brought back at the next start, the recorder and the decks'
// loaded tracks handed to the script root and the preferences it reads.
#include "guitestsupport.h"

#include "VantorScriptRoot.h"
#include "app/VantorGUI.h"

#include "engine/deck/deckcontrol.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/mixer/recordingviewstatecontroller.h"
#include "engine/paddecks/djsamplercontrol.h"
#include "engine/paddecks/paddeck.h"
#include "engine/paddecks/zircontrol.h"
#include "gui/OverwriteQuestionBox.h"
#include "preferences/PreferencesControl.h"
#include "engine/vantorengine.h"

#include "library/track/filetrackdata.h"
#include "state/translators/stringtranslator.h"
#include "trackdata/readers/fileformats.h"
#include "state/translators/twostatetranslator.h"

#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

namespace
{

class MainWindowTest : public guitest::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        prepare();
    }
    void TearDown() override
    {
        gui.reset();
        engine.reset();
        GuiTest::TearDown();
    }
    // What the client and the engine register before the window.
    void prepare()
    {
        map->registerProperty("/Client/Locations/StatePath",
            StringTranslator::createInitialState(stateFolder.path().toStdString(), false), true);
        map->registerProperty(
            "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
    }
    void configure(const char* key, const char* value)
    {
        map->registerProperty(key, StringTranslator::createInitialState(value, false), true);
    }
    void build(bool withDecks = false)
    {
        engine = ulvo::refptr<VantorEngine>(new VantorEngine(map.get(), nullptr, nullptr, nullptr));
        if (withDecks)
            engine->initEngine(nullptr, nullptr, nullptr, nullptr);
        gui = ulvo::refptr<VantorGUI>(new VantorGUI(nullptr, map.get(), nullptr, nullptr, nullptr, engine.get(),
            nullptr, ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>()));
        // The shell takes the reading of the interface state away after the constructor.
        map->setStateDeSerializer(nullptr);
        gui->init();
    }
    void restart()
    {
        gui.reset();
        engine.reset();
        map = guitest::newStateMap();
        prepare();
        build();
    }
    bool on(const std::string& path)
    {
        auto* t = translator<TwoStateTranslator>(path);
        return t && t->state();
    }
    State twoState(bool on) { return TwoStateTranslator::createInitialState(on, on, "Off", "On", false); }

    QTemporaryDir stateFolder;
    ulvo::refptr<VantorEngine> engine;
    ulvo::refptr<VantorGUI> gui;
};

TEST_F(MainWindowTest, TheRootContextHoldsEveryConstantOfTheInterface)
{
    build();
    QQmlContext* const context = gui->rootContext();
    const std::pair<const char*, QVariant> values[] = {
        { "FileExtensionJsonDrumDeckSet", QStringLiteral(".jdrumset") },
        { "FileExtensionDrumDeckSet", QStringLiteral(".drumset") },
        { "FileExtensionJsonClipDeckSet", QStringLiteral(".jclipset") },
        { "FileExtensionClipDeckSet", QStringLiteral(".clipset") },
        { "FilterBoxInvalidModelIndex", -1 },
        { "JobErrorKeyTitle", QStringLiteral("title") },
        { "JobErrorKeyMessage", QStringLiteral("message") },
        { "PreferencesTabDebug", QStringLiteral("Debug") },
        { "CollectionNameDevice", QStringLiteral("Devices") },
    };
    for (const auto& [name, value] : values)
        EXPECT_EQ(context->contextProperty(QLatin1String(name)), value) << name;
    for (const char* name : { "MimeTypeBrowser", "MimeDataSeparator", "FocusAreaNone", "TrackTypeRoleTrackAsString",
             "CollectionNameCrates", "TouchDragReorderTracks", "VantorSettings", "MainWindow", "Vantor", "VantorGUI" })
        EXPECT_TRUE(context->contextProperty(QLatin1String(name)).isValid()) << name;
    EXPECT_FALSE(context->contextProperty(QStringLiteral("LayerViewModeDynamic")).isValid())
        << "the layer view modes belong to the embedded configurations";
    EXPECT_EQ(gui->getHostModel(), nullptr) << "no network, no host list";

    QQmlEngine embeddedEngine;
    VantorGUI::registerContextProperties(embeddedEngine.rootContext(), true);
    const std::pair<const char*, const char*> modes[] = { { "LayerViewModeDynamic", "Dynamic" },
        { "LayerViewMode2Decks", "2 Decks" }, { "LayerViewMode4Decks", "4 Decks" } };
    for (const auto& [name, text] : modes)
        EXPECT_EQ(embeddedEngine.rootContext()->contextProperty(QLatin1String(name)).toString(), text) << name;
    VantorGUI::registerContextProperties(nullptr, true);
}

TEST_F(MainWindowTest, TheTwelveApplicationFontsAreBuiltIn)
{
    const QStringList& names = VantorGUI::applicationFontNames();
    ASSERT_EQ(names.size(), 12);
    EXPECT_EQ(names.first(), "Helvetica-LT-Condensed-Medium");
    EXPECT_EQ(names.last(), "Oswald-Regular");
#ifdef VANTOR_FONT_RESOURCE
    for (const QString& name : names) {
        const int id = QFontDatabase::addApplicationFont(QLatin1Char(':') + name);
        ASSERT_GE(id, 0) << name.toStdString();
        EXPECT_FALSE(QFontDatabase::applicationFontFamilies(id).isEmpty()) << name.toStdString();
    }
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/Oswald-Bold"))) << "kept, not registered";
#else
    GTEST_SKIP() << "built without fonts-urw-base35 and fonts-roboto: the font resource is left out";
#endif
}

TEST_F(MainWindowTest, AFirstCloseOnlyTurnsQuitOn)
{
    build();
    QCloseEvent first;
    QCoreApplication::sendEvent(gui.get(), &first);
    EXPECT_FALSE(first.isAccepted()) << "the window stays until the quit road closes it";
    EXPECT_TRUE(on("/Client/Quit"));
    QCloseEvent second;
    QCoreApplication::sendEvent(gui.get(), &second);
    EXPECT_TRUE(second.isAccepted()) << "with quit on, the close is Qt's";
    // The queued quit of the application is not for this test program.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
}

TEST_F(MainWindowTest, ACloseTheInterfaceHoldsWaitsForItsAnswerUnlessTheQuitIsForced)
{
    build();
    int asked = 0;
    QObject::connect(gui.get(), &VantorGUI::quitRequested, [&asked](QuitRequest* request) {
        ++asked;
        request->setHeld(true);
    });
    QCloseEvent held;
    QCoreApplication::sendEvent(gui.get(), &held);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(held.isAccepted());
    EXPECT_FALSE(on("/Client/Quit")) << "the answer decides";

    ASSERT_NE(gui->scriptRoot(), nullptr);
    gui->scriptRoot()->setBypassQuitFilter(true);
    QCloseEvent forced;
    QCoreApplication::sendEvent(gui.get(), &forced);
    EXPECT_EQ(asked, 1) << "a forced quit asks nobody";
    EXPECT_TRUE(on("/Client/Quit"));
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
}

TEST_F(MainWindowTest, SavedScriptedPropertiesComeBackAtTheNextStart)
{
    build();
    gui->registerScriptedPropery("Kept", twoState(false), true);
    gui->registerScriptedPropery("Passing", twoState(false), false);
    translator<TwoStateTranslator>("/GUI/Scripted/Kept")->toggle(true);
    translator<TwoStateTranslator>("/GUI/Scripted/Passing")->toggle(true);

    restart();
    EXPECT_FALSE(map->hasStateDeSerializer());
    // The interface creates them long after the window was built.
    gui->registerScriptedPropery("Kept", twoState(false), true);
    gui->registerScriptedPropery("Passing", twoState(false), false);
    EXPECT_TRUE(on("/GUI/Scripted/Kept"));
    EXPECT_FALSE(on("/GUI/Scripted/Passing")) << "not saved";
    EXPECT_FALSE(map->hasStateDeSerializer()) << "the reading is attached only while one registers";

    // Created again in the same run, it keeps what it holds now.
    translator<TwoStateTranslator>("/GUI/Scripted/Kept")->toggle(false);
    gui->registerScriptedPropery("Kept", twoState(false), true);
    EXPECT_FALSE(on("/GUI/Scripted/Kept"));
}

TEST_F(MainWindowTest, AForeignPropertyOfAnotherKindIsPassedOverWithAWarning)
{
    map->registerProperty("/Client/Preferences/FullScreenStyle", twoState(false), true);
    map->registerProperty("/Client/Assignments/MidiDevices", twoState(false), true);
    testsupport::LogCapture log;
    build();
    const Qt::WindowFlags flags = gui->flags();
    translator<TwoStateTranslator>("/Client/Preferences/FullScreenStyle")->toggle(true);
    translator<TwoStateTranslator>("/Client/Assignments/MidiDevices")->toggle(true);
    EXPECT_EQ(gui->flags(), flags);
    EXPECT_FALSE(translator<TwoStateTranslator>("/GUI/LearnMode")->editable());
    EXPECT_TRUE(log.contains("/Client/Preferences/FullScreenStyle holds no string-list value"))
        << log.captured().join('\n').toStdString();
    EXPECT_TRUE(log.contains("/Client/Assignments/MidiDevices holds no string-list value"));
}

TEST_F(MainWindowTest, WithoutTheEnginesRecorderNodeTheScriptRootGetsNone)
{
    configure("/Configuration/Recorder", "True");
    build();
    ASSERT_NE(gui->scriptRoot()->recordingViewController(), nullptr);
    EXPECT_EQ(gui->scriptRoot()->recordingViewController()->recorder(), nullptr);
}

TEST_F(MainWindowTest, WithoutARecorderTheScriptRootHasNoRecordingView)
{
    build();
    EXPECT_EQ(gui->scriptRoot()->recordingViewController(), nullptr);
}

TEST_F(MainWindowTest, ThePadDecksAskTheWindowsQuestionBeforeReplacingASetWhileItIsOpen)
{
    configure("/Configuration/Name", "ULVODJ");
    configure("/Configuration/NumberOfDecks", "2");
    build(true);
    std::vector<ulvo::refptr<PadDeck>> padDecks;
    for (int deck = 0; deck < 2; ++deck) {
        const ulvo::refptr<DeckControl> control = engine->deckControl(deck);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->zirControl() && control->djSamplerControl()) << "deck " << deck;
        padDecks.emplace_back(control->zirControl());
        padDecks.emplace_back(control->djSamplerControl());
    }
    OverwriteQuestion* const question = padDecks.front()->overwriteQuestion();
    EXPECT_NE(dynamic_cast<OverwriteQuestionBox*>(question), nullptr);
    for (const ulvo::refptr<PadDeck>& padDeck : padDecks)
        EXPECT_EQ(padDeck->overwriteQuestion(), question);
    gui.reset();
    for (const ulvo::refptr<PadDeck>& padDeck : padDecks)
        EXPECT_EQ(padDeck->overwriteQuestion(), nullptr) << "nobody is asked once the window is gone";
}

TEST_F(MainWindowTest, ALoadedTrackOfABuiltDeckReachesTheScriptRoot)
{
    configure("/Configuration/NumberOfDecks", "4");
    build(true);
    const auto formats = std::make_shared<ulvoFileFormats>();
    VantorScriptRoot* const root = gui->scriptRoot();
    ASSERT_NE(root, nullptr);
    struct Row {
        int deck;
        ITrackData* (VantorScriptRoot::*slot)() const;
    };
    const Row rows[] = { { 1, &VantorScriptRoot::trackDataDeck1 }, { 2, &VantorScriptRoot::trackDataDeck2 },
        { 3, &VantorScriptRoot::trackDataDeck3 }, { 4, &VantorScriptRoot::trackDataDeck4 } };
    for (const Row& row : rows) {
        const std::string name = "Deck" + std::to_string(row.deck);
        const ulvo::refptr<DeckControl> deck = engine->deckControl(row.deck - 1);
        ASSERT_NE(deck, nullptr) << name;
        const ulvo::refptr<TrackDeckControl> track = deck->trackDeckControl();
        ASSERT_NE(track, nullptr) << name << " is built as a track deck";
        const ulvo::refptr<ITrackData> data(new FileTrackData(QStringLiteral("/tracks/a.wav"), formats));
        // The deck takes over the data of the track its TrackName names (the
        // file does not exist, so the request itself fails later, after the
        // script root was looked at).
        const ulvo::refptr<Translator> trackName
            = map->getProperty("/Engine/" + name + "/Track/TrackName")->translator();
        ASSERT_NE(qobject_cast<StringTranslator*>(trackName.get()), nullptr) << name;
        qobject_cast<StringTranslator*>(trackName.get())->setString(data->path());
        track->onTrackDataLoaded(data->path(), data, track->newestRequestForTesting());
        const ulvo::refptr<Property> property = map->getProperty("/Engine/" + name + "/Track/TrackData");
        property->notifyStateChange();
        EXPECT_EQ((root->*row.slot)(), data.get()) << name;
        for (const Row& other : rows) {
            if (other.deck > row.deck) {
                EXPECT_EQ((root->*other.slot)(), nullptr) << name << " reached deck " << other.deck;
            }
        }
        // TrackName asks for nothing any more: the deck lets the track go.
        qobject_cast<StringTranslator*>(trackName.get())->setString(QString());
        track->onTrackDataLoaded(data->path(), data, track->newestRequestForTesting());
        property->notifyStateChange();
        EXPECT_EQ((root->*row.slot)(), nullptr) << name << ": an unloaded deck hands over no track";
    }
}

TEST_F(MainWindowTest, Deck5HandsNothingOver)
{
    configure("/Configuration/NumberOfDecks", "5");
    build(true);
    EXPECT_EQ(engine->deckControl(4), nullptr) << "only the first four decks are reachable";
    // Decks 1, 3 and 4 hold tracks; deck 2 holds none.
    const auto formats = std::make_shared<ulvoFileFormats>();
    for (int index : { 0, 2, 3 }) {
        const ulvo::refptr<TrackDeckControl> track = engine->deckControl(index)->trackDeckControl();
        ASSERT_NE(track, nullptr);
        const ulvo::refptr<ITrackData> data(new FileTrackData(QStringLiteral("/tracks/a.wav"), formats));
        track->onTrackDataLoaded(data->path(), data, track->newestRequestForTesting());
    }
    VantorScriptRoot* const root = gui->scriptRoot();
    for (const char* path : { "/Engine/Deck5/Track/TrackData", "/Engine/Deck2/Track/TrackData" }) {
        map->getProperty(path)->notifyStateChange();
        for (ITrackData* slot :
            { root->trackDataDeck1(), root->trackDataDeck2(), root->trackDataDeck3(), root->trackDataDeck4() })
            EXPECT_EQ(slot, nullptr) << path;
    }
}

TEST_F(MainWindowTest, ThePreferencesTheWindowReads)
{
    struct Case {
        const char* name;
        bool player;
    };
    for (const Case& c : { Case { "desktop", false }, Case { "player", true } }) {
        SCOPED_TRACE(c.name);
        map = guitest::newStateMap();
        configure("/Configuration/Player", c.player ? "True" : "False");
        const ulvo::refptr<RefcountedStateNode> client(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        const ulvo::refptr<PreferencesControl> preferences(new PreferencesControl(client.get(), map.get(), nullptr));
        auto* style = translator<StringListTranslator>("/Client/Preferences/FullScreenStyle");
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(style->getQStringList(), (QStringList { "Game", "OS X" }));
        EXPECT_EQ(style->currentIdx(), 1);
        EXPECT_EQ(translator<TwoStateTranslator>("/Client/Preferences/LayerB") != nullptr, c.player);
        if (!c.player)
            continue;
        EXPECT_TRUE(on("/Client/Preferences/LayerB"));
        EXPECT_EQ(translator<StringListTranslator>("/Client/Preferences/ScreenBrightness")->currentIdx(), 3);
    }
}

} // namespace
