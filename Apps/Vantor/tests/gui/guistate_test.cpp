// The main window as the node "/GUI": its switches, their reactions, the
// interface state kept in "VantorGuiState.json", tooltips and the views.
#include "guitestsupport.h"

#include "app/VantorGUI.h"
#include "gui/GuiStateFile.h"

#include "engine/vantorengine.h"

#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQuickItem>
#include <QTemporaryDir>

namespace
{

class GuiStateTest : public guitest::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        prepare(*map);
    }
    void TearDown() override
    {
        gui.reset();
        engine.reset();
        GuiTest::TearDown();
    }
    // What the client and the engine register before the window.
    void prepare(StateMap& stateMap)
    {
        stateMap.registerProperty("/Client/Locations/StatePath",
            StringTranslator::createInitialState(stateFolder.path().toStdString(), false), true);
        stateMap.registerProperty(
            "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
    }
    void build()
    {
        engine = ulvo::refptr<VantorEngine>(new VantorEngine(map.get(), nullptr, nullptr, nullptr));
        gui = ulvo::refptr<VantorGUI>(new VantorGUI(nullptr, map.get(), nullptr, nullptr, nullptr, engine.get(),
            nullptr, ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>()));
        map->setStateDeSerializer(nullptr);
        gui->init();
    }
    void devices(const std::string& path, const QStringList& entries)
    {
        map->registerProperty(path, StringListTranslator::createInitialState(0, 0, entries, 0, false), true);
    }
    bool on(const std::string& path)
    {
        auto* t = translator<TwoStateTranslator>(path);
        return t && t->state();
    }
    void set(const std::string& path, bool value)
    {
        auto* t = translator<TwoStateTranslator>(path);
        ASSERT_NE(t, nullptr) << path;
        t->toggle(value);
    }
    QString stateFile() const { return QDir(stateFolder.path()).filePath("VantorGuiState.json"); }

    QTemporaryDir stateFolder;
    ulvo::refptr<VantorEngine> engine;
    ulvo::refptr<VantorGUI> gui;
};

TEST_F(GuiStateTest, TheSwitchesOfTheNodeWithTheirInitialValues)
{
    build();
    struct Case {
        const char* path;
        bool on;
    };
    const Case cases[] = {
        { "/GUI/EcoMode", false },
        { "/GUI/ShowDeckAssignment", true },
        { "/GUI/LearnMode", false },
        { "/GUI/TooltipMode", true },
        { "/GUI/ForceTooltips", false },
        { "/GUI/ShowDeviceView", true },
        { "/GUI/ShowPrepareArea", true },
        { "/GUI/ShowFilterBoxes", true },
        { "/GUI/ShowBrowseView", false },
        { "/GUI/LoopRegionDragMode", false },
        { "/GUI/FullScreenActive", false },
        { "/GUI/Views/Default/ShowFx", false },
    };
    for (const Case& c : cases) {
        ASSERT_NE(translator<TwoStateTranslator>(c.path), nullptr) << c.path;
        EXPECT_EQ(on(c.path), c.on) << c.path;
    }
    EXPECT_TRUE(map->propertyExists("/GUI/UILoadingTime"));
    EXPECT_TRUE(map->propertyExists("/GUI/QmlWarnings"));
    EXPECT_FALSE(map->propertyExists("/GUI/Decks/Decks")) << "the desktop has no deck layout";
    EXPECT_FALSE(translator<TwoStateTranslator>("/GUI/LearnMode")->editable());
    EXPECT_EQ(gui->rootContext()->contextProperty("PreferencesTabAdvance").toString(), "Advance");
}

TEST_F(GuiStateTest, SelectDatabaseSourceIsShownUnlessThereIsExactlyOneDevice)
{
    const std::pair<QStringList, bool> cases[] = { { {}, true }, { { "USB1" }, false }, { { "USB1", "USB2" }, true } };
    for (const auto& [entries, shown] : cases) {
        SCOPED_TRACE(entries.join(",").toStdString());
        gui.reset();
        engine.reset();
        map = guitest::newStateMap();
        prepare(*map);
        devices("/Client/Librarian/DevicesController/Devices", entries);
        build();
        EXPECT_EQ(on("/GUI/SelectDatabaseSource"), shown);
    }
}

TEST_F(GuiStateTest, SavedSwitchesAndTheViewSurviveARestart)
{
    build();
    set("/GUI/TooltipMode", false);
    translator<StringListTranslator>("/GUI/Views/View")->setCurrentIdx(1);
    set("/GUI/ShowBrowseView", true);
    gui.reset();
    engine.reset();
    ASSERT_TRUE(guitest::waitFor([&] { return QFile::exists(stateFile()); }));

    map = guitest::newStateMap();
    prepare(*map);
    build();
    EXPECT_FALSE(on("/GUI/TooltipMode"));
    EXPECT_FALSE(gui->tooltipsActive());
    EXPECT_FALSE(on("/GUI/ShowBrowseView")) << "not saved";
    EXPECT_EQ(translator<StringListTranslator>("/GUI/Views/View")->currentIdx(), 1);
    set("/GUI/Views/ShowFx", true);
    EXPECT_TRUE(on("/GUI/Views/Collapsed/ShowFx"));
    EXPECT_FALSE(translator<TwoStateTranslator>("/GUI/Views/Collapsed/ShowPads")->editable());
}

TEST_F(GuiStateTest, ADamagedStateFileGivesTheInitialValues)
{
    const QByteArray contents[] = { "{ not json", "{\"info\":{\"version\":\"1.0.0\"},\"data\":{\"GUI\":" };
    for (const QByteArray& content : contents) {
        SCOPED_TRACE(content.constData());
        // The window going saves the state first.
        gui.reset();
        engine.reset();
        QFile file(stateFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        gui.reset();
        engine.reset();
        map = guitest::newStateMap();
        prepare(*map);
        testsupport::LogCapture log;
        build();
        EXPECT_TRUE(on("/GUI/TooltipMode"));
        EXPECT_TRUE(log.contains("The interface state could not be read"));
    }
}

TEST_F(GuiStateTest, AChangeOfAControllersFeedbackTypeIsIgnored)
{
    build();
    ASSERT_TRUE(gui->tooltipsActive());
    translator<TwoStateTranslator>("/GUI/TooltipMode")->setValue(0.0f, 0, 5);
    ASSERT_TRUE(guitest::waitFor([&] { return !on("/GUI/TooltipMode"); }));
    EXPECT_TRUE(gui->tooltipsActive());
    translator<TwoStateTranslator>("/GUI/ForceTooltips")->toggle(false);
    set("/GUI/TooltipMode", true);
    set("/GUI/TooltipMode", false);
    EXPECT_TRUE(guitest::waitFor([&] { return !gui->tooltipsActive(); }));
}

TEST_F(GuiStateTest, ForcedTooltipsTakeEffectAtTheNextChange)
{
    build();
    set("/GUI/TooltipMode", false);
    ASSERT_TRUE(guitest::waitFor([&] { return !gui->tooltipsActive(); }));
    set("/GUI/ForceTooltips", true);
    EXPECT_TRUE(guitest::waitFor([&] { return gui->tooltipsActive(); }));
}

TEST_F(GuiStateTest, LearnModeFollowsTheMidiDevices)
{
    devices("/Client/Assignments/MidiDevices", {});
    build();
    auto* list = translator<StringListTranslator>("/Client/Assignments/MidiDevices");
    list->setQStringListWithIndex({ "Pad" }, 0, 0);
    ASSERT_TRUE(guitest::waitFor([&] { return translator<TwoStateTranslator>("/GUI/LearnMode")->editable(); }));
    set("/GUI/LearnMode", true);
    translator<StringListTranslator>("/Client/Assignments/MidiDevices")->setQStringListWithIndex({}, 0, 0);
    EXPECT_TRUE(guitest::waitFor([&] { return !on("/GUI/LearnMode"); }));
    EXPECT_FALSE(translator<TwoStateTranslator>("/GUI/LearnMode")->editable());
}

TEST_F(GuiStateTest, FullScreenStyleSetsTheButtonHint)
{
    devices("/Client/Preferences/FullScreenStyle", { "Plain", "Button", "Other" });
    build();
    const std::pair<int, bool> cases[] = { { 1, true }, { 2, true }, { 0, false }, { 2, false } };
    for (const auto& [index, hint] : cases) {
        translator<StringListTranslator>("/Client/Preferences/FullScreenStyle")->setCurrentIdx(index);
        EXPECT_TRUE(guitest::waitFor([&] { return gui->flags().testFlag(Qt::WindowFullscreenButtonHint) == hint; }))
            << index;
    }
}

TEST_F(GuiStateTest, EcoModeCapsTheFrameInterval)
{
    build();
    EXPECT_EQ(gui->frameInterval(), -1);
    set("/GUI/EcoMode", true);
    EXPECT_TRUE(guitest::waitFor([&] { return gui->frameInterval() == 33; }));
    set("/GUI/EcoMode", false);
    EXPECT_TRUE(guitest::waitFor([&] { return gui->frameInterval() == -1; }));
}

TEST_F(GuiStateTest, ARelativeLastUsedFolderIsStoredAbsolute)
{
    build();
    gui->setLastUsedFolder("music/sets");
    EXPECT_EQ(gui->getLastUsedFolder(), QDir::current().absoluteFilePath("music/sets"));
    EXPECT_EQ(settings().value("DialogFolder").toString(), gui->getLastUsedFolder());
}

TEST_F(GuiStateTest, ScriptedPropertiesLiveUnderScripted)
{
    build();
    gui->registerScriptedPropery(
        "PowerFail", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
    EXPECT_TRUE(map->propertyExists("/GUI/Scripted/PowerFail"));
}

TEST_F(GuiStateTest, ABrokenSkinShowsTheErrorPageAfterThreeTries)
{
    QTemporaryDir skins;
    ASSERT_TRUE(QDir(skins.path()).mkpath("Broken"));
    QFile main(skins.path() + "/Broken/main.qml");
    ASSERT_TRUE(main.open(QIODevice::WriteOnly));
    main.write("import QtQuick 2.0\nItem { Component.onCompleted: console.warn(\"loaded\") \n");
    main.close();
    qputenv("VANTOR_GUI_SKINS_DIRECTORY", skins.path().toUtf8());
    map->registerProperty(
        "/Configuration/Skin", StringTranslator::createInitialState(std::string("Broken"), false), true);
    testsupport::LogCapture log;
    build();
    gui->loadVantorUI();
    const bool shown = guitest::waitFor([&] { return gui->source() == VantorGUI::kQmlErrorUrl; });
    qunsetenv("VANTOR_GUI_SKINS_DIRECTORY");
    ASSERT_TRUE(shown);
    EXPECT_EQ(log.count("The interface failed to load"), 3);
    EXPECT_EQ(log.count("Showing the QML error page:"), 1);
    EXPECT_FALSE(gui->qmlErrorString().isEmpty());
    ASSERT_TRUE(gui->rootObject());

    // The page's button loads the skin again: it fails three more times.
    gui->loadVantorUI();
    EXPECT_TRUE(guitest::waitFor([&] { return log.count("Showing the QML error page:") == 2; }));
    EXPECT_EQ(log.count("The interface failed to load"), 6);
}

TEST_F(GuiStateTest, KeysNoItemTookBringTheFocusBack)
{
    build();
    int focusRequests = 0;
    QObject::connect(gui.get(), &VantorGUI::activeFocusAreaForceActiveFocus, [&] { ++focusRequests; });
    const std::pair<int, int> cases[]
        = { { Qt::Key_Left, 1 }, { Qt::Key_A, 0 }, { Qt::Key_Return, 1 }, { Qt::Key_Down, 1 }, { Qt::Key_Shift, 0 } };
    for (const auto& [key, requests] : cases) {
        focusRequests = 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(gui.get(), &press);
        EXPECT_EQ(focusRequests, requests) << key;
    }
    QKeyEvent clearCache(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::sendEvent(gui.get(), &clearCache);
    EXPECT_TRUE(clearCache.isAccepted());
    // Outside debug mode Ctrl+R is the interface's.
    QKeyEvent reload(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier);
    QCoreApplication::sendEvent(gui.get(), &reload);
    EXPECT_FALSE(reload.isAccepted());
}

// Items of `size` at `x`, `y` under `parent`, named as given.
QQuickItem* item(QQuickItem* parent, const char* name, qreal x, qreal y, qreal size)
{
    auto* child = new QQuickItem(parent);
    child->setParentItem(parent);
    child->setObjectName(name);
    child->setPosition({ x, y });
    child->setSize({ size, size });
    return child;
}

TEST(TooltipItem, TheLastSiblingWinsUnlessAnEarlierOneHoldsAMatch)
{
    QQuickItem root;
    root.setSize({ 100, 100 });
    QQuickItem* first = item(&root, "Tooltip", 0, 0, 50);
    QQuickItem* second = item(&root, "Tooltip", 0, 0, 50);
    EXPECT_EQ(findTooltipItem(&root, { 10, 10 }), second);
    EXPECT_EQ(findTooltipItem(&root, { 80, 80 }), nullptr);

    QQuickItem* inner = item(first, "Tooltip", 0, 0, 20);
    EXPECT_EQ(findTooltipItem(&root, { 10, 10 }), inner);
    EXPECT_EQ(findTooltipItem(&root, { 30, 30 }), second);

    first->setProperty("ignoreChildTooltips", true);
    EXPECT_EQ(findTooltipItem(&root, { 10, 10 }), second);
    second->setProperty("ignoreChildTooltips", true);
    EXPECT_EQ(findTooltipItem(&root, { 10, 10 }), nullptr);
    second->setProperty("ignoreChildTooltips", false);
    second->setVisible(false);
    EXPECT_EQ(findTooltipItem(&root, { 10, 10 }), nullptr);
}

TEST(TooltipItem, APageOverTheWindowShowsOnlyItsOwnTooltips)
{
    QQuickItem root;
    root.setSize({ 100, 100 });
    QQuickItem* controls = item(&root, "controls", 0, 0, 100);
    QQuickItem* below = item(controls, "Tooltip", 0, 0, 40);
    // The page is declared first but drawn above (z), inside a layer of boxes.
    QQuickItem* layer = item(&root, "layer", 0, 0, 100);
    layer->setZ(50);
    controls->stackAfter(layer);
    QQuickItem* page = item(layer, "page", 20, 20, 60);
    QQuickItem* own = item(page, "Tooltip", 30, 30, 10);
    EXPECT_EQ(findTooltipItem(&root, { 10, 10 }), below) << "nothing covers it";
    EXPECT_EQ(findTooltipItem(&root, { 25, 25 }), below) << "the page does not cover yet";
    page->setProperty("coversTooltips", true);
    EXPECT_EQ(findTooltipItem(&root, { 25, 25 }), nullptr) << "covered by the page, which has no tooltip there";
    EXPECT_EQ(findTooltipItem(&root, { 55, 55 }), own);
    EXPECT_EQ(findTooltipItem(&root, { 10, 10 }), below) << "beside the page";
    page->setVisible(false);
    EXPECT_EQ(findTooltipItem(&root, { 25, 25 }), below);
}

} // namespace
