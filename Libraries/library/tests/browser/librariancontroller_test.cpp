// The library browser's root node "/Client/Librarian" made from a real
// librarian in a temporary folder, in the configurations the program runs
// in, with the library services' own children (the program's are added by
// the client).

#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancollectionmodel.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/searchcontroller.h"

#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/migration/databasemigration.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include "ulvo/wallclocktimeservice.h"
#include "ulvo/filefactory.h"
#include "ulvo/timeservice.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace
{

class IdleThreadTimeService : public ulvo::WallClockTimeService
{
public:
    void scheduleCallForIdleThread(std::function<void()> call) override
    {
        if (!call)
            return;
        ++scheduled;
        QMetaObject::invokeMethod(
            this,
            [this, call = std::move(call)] {
                call();
                ++ran;
            },
            Qt::QueuedConnection);
    }

    std::atomic<int> scheduled { 0 };
    std::atomic<int> ran { 0 };
};

using Configuration = std::map<std::string, std::string>;

// A client node "Client" on a state map of its own, a librarian on a library
// folder, and the controller made under the node.
class Browser
{
public:
    explicit Browser(const Configuration& configuration, bool libraryFolderIsAFile = false)
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        for (const auto& [key, text] : configuration)
            map->registerProperty("/Configuration/" + key, StringTranslator::createInitialState(text, false), true);
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        const QString library = folder.file(QStringLiteral("Library"));
        if (libraryFolderIsAFile) {
            QFile file(library);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        } else {
            QDir().mkpath(library);
        }
        librarian = std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
        LibrarianControllerSetup setup;
        setup.timer = &timer;
        setup.librarian = librarian;
        setup.defaultDevicePath = library.toStdString();
        controller = ulvo::refptr<LibrarianController>(new LibrarianController(client.get(), map.get(), setup));
    }
    ~Browser()
    {
        controller->prepareExit();
        controller = {};
    }

    ulvo::refptr<Property> property(const std::string& path) const { return map->findProperty(path); }
    QStringList entries(const std::string& path) const
    {
        const ulvo::refptr<Property> found = property(path);
        const ulvo::refptr<Translator> translator = found ? found->translator() : ulvo::refptr<Translator>();
        const auto* list = qobject_cast<StringListTranslator*>(translator.get());
        return list ? list->getQStringList() : QStringList();
    }
    void choose(const std::string& path, const QString& text) const
    {
        const ulvo::refptr<Translator> translator = property(path)->translator();
        qobject_cast<StringListTranslator*>(translator.get())->setString(text);
    }
    bool isOn(const std::string& path) const
    {
        const ulvo::refptr<Property> found = property(path);
        return found && TwoStateTranslator::getStateFromState(found->state());
    }
    LibrarianCollectionController* collection() const
    {
        return qobject_cast<LibrarianCollectionController*>(controller->collectionControllerObject());
    }
    QStringList childNodes() const
    {
        QStringList names;
        for (ulvo::INode* child : controller->childNodes(""))
            names << QString::fromStdString(child->id());
        return names;
    }

    testsupport::TempFolder folder;
    IdleThreadTimeService timer;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    std::shared_ptr<librarian::Librarian> librarian;
    ulvo::refptr<LibrarianController> controller;
};

struct ConfigurationCase {
    const char* name;
    Configuration configuration;
    unsigned decks;
    QStringList collections;
    bool deckSets; // ULVODJ's drum and sampler pads
    bool embedded;
    bool deckTypeLocked;
};

const Configuration kAllIntegrated { { "IntegrateITunes", "True" }, { "IntegrateSerato", "True" },
    { "IntegrateTraktor", "True" }, { "IntegrateRekordBox", "True" } };

Configuration with(Configuration base, const Configuration& more)
{
    for (const auto& [key, value] : more)
        base[key] = value;
    return base;
}

class ConfigurationTest : public ::testing::TestWithParam<ConfigurationCase>
{
};

// The preferences are off here (the program's preferences follow the
// configuration): the collection list shows the foreign libraries only
// where the preference says so.
TEST_P(ConfigurationTest, TheNodeHoldsTheConfiguredProperties)
{
    const ConfigurationCase& c = GetParam();
    Browser browser(c.configuration);
    EXPECT_EQ(browser.entries("/Client/Librarian/Collections"), c.collections);
    EXPECT_EQ(browser.controller->loadToDeckProperties().size(), c.decks);
    for (unsigned deck = 1; deck <= c.decks; ++deck) {
        const std::string number = std::to_string(deck);
        EXPECT_TRUE(browser.property("/Client/Librarian/LoadToDeck" + number));
        EXPECT_TRUE(browser.property("/Client/Librarian/AddToDatabaseAndLoadToDeck" + number));
    }
    EXPECT_FALSE(browser.property("/Client/Librarian/LoadToDeck" + std::to_string(c.decks + 1)));
    EXPECT_EQ(browser.controller->drumPadSampleProperties().size(), c.deckSets ? 8 * c.decks : 0u);
    EXPECT_EQ(browser.controller->samplerPadSampleProperties().size(), c.deckSets ? 16 * c.decks : 0u);
    if (c.deckSets) {
        EXPECT_EQ(browser.controller->drumPadSampleProperties().at(8)->path(), "/Engine/Deck2/ZIR/Pad1/SamplePath");
        EXPECT_EQ(browser.controller->samplerPadSampleProperties().back()->path(),
            "/Engine/Deck" + std::to_string(c.decks) + "/Sampler/Pad16/SamplePath");
    } else {
        EXPECT_FALSE(browser.property("/Engine/Deck1/ZIR/Pad1/SamplePath"));
    }
    ASSERT_NE(browser.collection(), nullptr);
    EXPECT_EQ(browser.collection()->deckContentProperties().size(), (c.deckSets ? 25u : 1u) * c.decks);
    EXPECT_EQ(browser.collection()->cache().maximumCost(), c.embedded ? 1000000u : 5000000u);
    const QStringList fileTypes = browser.entries("/Client/Librarian/LibrarianFileTypes");
    if (c.deckTypeLocked) {
        EXPECT_FALSE(fileTypes.contains(".clipset"));
    } else {
        ASSERT_GE(fileTypes.size(), 2);
        EXPECT_EQ(fileTypes.mid(fileTypes.size() - 2), (QStringList { ".clipset", ".drumset" }));
    }
    // No job controller was given: every child still exists.
    EXPECT_EQ(browser.controller->jobControllerObject(), nullptr);
    EXPECT_NE(browser.controller->analysisController(), nullptr);
    EXPECT_NE(browser.controller->packingController(), nullptr);
    EXPECT_NE(browser.controller->devicesControllerPtr(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Browser, ConfigurationTest,
    ::testing::Values(ConfigurationCase { "desktop", with(kAllIntegrated, { { "NumberOfDecks", "4" } }), 4,
                          { "Crates", "Playlists", "Files" }, false, false, false },
        ConfigurationCase { "KS05",
            with(kAllIntegrated, { { "Name", "KS05" }, { "NumberOfDecks", "2" }, { "LockDeckType", "True" } }), 2,
            { "Crates", "Playlists", "Files" }, false, false, true },
        ConfigurationCase { "ULVODJ", { { "Name", "ULVODJ" }, { "NumberOfDecks", "2" } }, 2,
            { "Crates", "Playlists", "Files" }, true, false, false },
        ConfigurationCase { "Player", with(kAllIntegrated, { { "Player", "True" }, { "NumberOfDecks", "2" } }), 2,
            { "Crates", "Playlists", "Hotlist", "Files", "Search" }, false, true, false }),
    [](const ::testing::TestParamInfo<ConfigurationCase>& info) { return std::string(info.param.name); });

TEST(LibrarianControllerTest, TheNodeAndItsChildrenAreInTheirOrder)
{
    Browser browser(Configuration { { "NumberOfDecks", "2" } });
    EXPECT_EQ(browser.controller->path(), "/Client/Librarian");
    // Without the program's children: the library services' own.
    EXPECT_EQ(browser.childNodes(),
        (QStringList { "Analyzer", "Packing", "Collection", "SearchController", "DevicesController" }));
    for (const char* path :
        { "/Client/Librarian/Collection/IsReordering", "/Client/Librarian/Collection/AnalyzeSelectedTracks",
            "/Client/Librarian/Collection/ReAnalyzeSelectedTracks",
            "/Client/Librarian/Collection/ReReadMetadataOfSelectedTracks", "/Client/Librarian/SongEditCollection",
            "/Client/Librarian/AddToPrepareArea", "/Client/Librarian/LibraryPath",
            "/Client/Librarian/StopTrackAnalysis", "/Client/Librarian/ResetPlayedTracks",
            "/Client/Librarian/ImportSelectedTracks", "/Client/Librarian/SearchAll", "/Client/Librarian/Search",
            "/Client/Librarian/SyncModifiedTracks", "/Client/Librarian/SyncModifiedTracksDevice",
            "/Client/Librarian/SearchController/CurrentItemIndex",
            "/Client/Librarian/SearchController/CurrentContentOffset",
            "/Client/Librarian/SearchController/FocusAreaControlAction" })
        EXPECT_TRUE(browser.property(path)) << path;
    EXPECT_FALSE(browser.isOn("/Client/Librarian/StopTrackAnalysis"));
    EXPECT_FALSE(browser.isOn("/Client/Librarian/Search"));
    EXPECT_FALSE(browser.isOn("/Client/Librarian/SearchAll"));
}

TEST(LibrarianControllerTest, ViewTypesFollowTheSelectedCollection)
{
    Browser browser(Configuration { { "NumberOfDecks", "2" } });
    struct Row {
        const char* collection;
        int view;
        int database;
        int trackCollection;
    };
    for (const Row& row : { Row { "Crates", 0, 1, 4 }, Row { "Playlists", 1, 1, 16 }, Row { "Files", 6, 3, 8 } }) {
        browser.choose("/Client/Librarian/Collections", row.collection);
        EXPECT_EQ(browser.controller->getViewType(), row.view) << row.collection;
        EXPECT_EQ(browser.controller->getDatabaseTypeForCurrentViewType(), row.database) << row.collection;
        EXPECT_EQ(browser.controller->getTrackCollectionTypeForCurrentViewType(), row.trackCollection)
            << row.collection;
    }
    struct Mapping {
        int view;
        int database;
        int trackCollection;
    };
    for (const Mapping& m : { Mapping { 2, 4, 32 }, Mapping { 3, 8, 128 }, Mapping { 4, 16, 256 },
             Mapping { 5, 32, 512 }, Mapping { 7, 1, 1 }, Mapping { -1, 1, 1 } }) {
        EXPECT_EQ(LibrarianController::databaseTypeForViewType(m.view), m.database) << m.view;
        EXPECT_EQ(LibrarianController::trackCollectionTypeForViewType(m.view), m.trackCollection) << m.view;
    }

    QSignalSpy changed(browser.controller.get(), &LibrarianController::sourceViewIndexChanged);
    browser.controller->setSourceViewIndex(0);
    EXPECT_EQ(changed.count(), 0);
    browser.controller->setSourceViewIndex(1);
    EXPECT_EQ(changed.count(), 1);
    // The devices view: the devices controller's types.
    EXPECT_EQ(browser.controller->getTrackCollectionTypeForCurrentViewType(), 1);
}

TEST(LibrarianControllerTest, CollectionListsOfTheSwitches)
{
    Browser desktop(Configuration {});
    EXPECT_EQ(desktop.controller->assembleCollectionList(true, true, true, true),
        (QStringList { "Crates", "Playlists", "iTunes", "Serato", "Traktor", "RekordBox", "Files" }));
    EXPECT_EQ(desktop.controller->assembleCollectionList(false, true, false, true),
        (QStringList { "Crates", "Playlists", "Serato", "RekordBox", "Files" }));
    Browser player(Configuration { { "Player", "True" } });
    EXPECT_EQ(player.controller->assembleCollectionList(true, true, true, true),
        (QStringList { "Crates", "Playlists", "Hotlist", "Files", "Search" }));
    player.choose("/Client/Librarian/Collections", "Hotlist");
    EXPECT_EQ(player.controller->getViewType(), 0);
}

TEST(LibrarianControllerTest, TheBuildRegistersTheTwoOldestMigrationStepsOnce)
{
    Browser browser(Configuration { { "NumberOfDecks", "2" } });
    for (int build = 0; build < 2; ++build) {
        const auto steps = browser.librarian->getMigrations();
        ASSERT_EQ(steps.size(), 2u) << build;
        EXPECT_EQ(steps[0]->getDatabaseVersionFrom(), librarian::DatabaseVersion(1, 0, 0));
        EXPECT_EQ(steps[1]->getDatabaseVersionFrom(), librarian::DatabaseVersion(1, 1, 0));
        EXPECT_EQ(steps[1]->getDatabaseVersionTo(), librarian::DatabaseVersion(1, 2, 0));
        browser.controller->prepareExit();
        LibrarianControllerSetup setup;
        setup.timer = &browser.timer;
        setup.librarian = browser.librarian;
        setup.defaultDevicePath = browser.folder.file(QStringLiteral("Library")).toStdString();
        browser.controller = ulvo::refptr<LibrarianController>(
            new LibrarianController(browser.client.get(), browser.map.get(), setup));
    }
}

TEST(LibrarianControllerTest, TheSessionHasItsHistoryList)
{
    Browser browser(Configuration { { "NumberOfDecks", "2" } });
    const std::shared_ptr<librarian::List> list = browser.librarian->getCurrentHistorylist();
    ASSERT_TRUE(list);
}

TEST(LibrarianControllerTest, AFailingHistoryListLeavesAWarningAndAWholeTree)
{
    testsupport::LogCapture log;
    Browser browser(Configuration { { "NumberOfDecks", "2" } }, true);
    EXPECT_TRUE(log.contains("ulvo.library: Failed to create history list for current session. Error code: "))
        << log.captured().join("\n").toStdString();
    EXPECT_EQ(browser.childNodes(),
        (QStringList { "Analyzer", "Packing", "Collection", "SearchController", "DevicesController" }));
    EXPECT_TRUE(browser.property("/Client/Librarian/LoadToDeck2"));
}

TEST(LibrarianControllerTest, ContextPropertiesNameTheCollectionsAndDragKinds)
{
    QQmlEngine engine;
    LibrarianController::registerContextProperties(engine.rootContext());
    const std::pair<const char*, QVariant> expected[] = {
        { "CollectionNameCrates", "Crates" },
        { "CollectionNamePlaylists", "Playlists" },
        { "CollectionNameITunes", "iTunes" },
        { "CollectionNameSerato", "Serato" },
        { "CollectionNameTraktor", "Traktor" },
        { "CollectionNameRekordBox", "RekordBox" },
        { "CollectionNameFiles", "Files" },
        { "CollectionNameHotlist", "Hotlist" },
        { "CollectionNameHistory", "History" },
        { "CollectionNameSearch", "Search" },
        { "CollectionNameDevice", "Devices" },
        { "CollectionsViewIndex", 0 },
        { "TouchDragListToList", "LIST_TO_LIST" },
        { "TouchDragTracksToList", "TRACKS_TO_LIST" },
        { "TouchDragReorderLists", "LISTS_REORDER" },
        { "TouchDragReorderTracks", "TRACKS_REORDER" },
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(engine.rootContext()->contextProperty(name), value) << name;
}

TEST(LibrarianControllerTest, ChangesHeardOnAnotherThreadAreHandledOnTheIdleThread)
{
    Browser browser(Configuration { { "NumberOfDecks", "2" } });
    const ulvo::refptr<Property> analyse = browser.property("/Client/Librarian/Collection/AnalyzeSelectedTracks");
    const int before = browser.timer.scheduled.load();
    std::thread([&] { browser.collection()->stateChanged(analyse.get()); }).join();
    EXPECT_EQ(browser.timer.scheduled.load(), before + 1);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return browser.timer.ran.load() >= before + 1; }));
    // On the idle thread itself nothing is re-posted.
    browser.collection()->stateChanged(analyse.get());
    EXPECT_EQ(browser.timer.scheduled.load(), before + 1);
}

// The hot plugger reports a drive it cannot use on its own thread; the
// controller names it on its own.
TEST(LibrarianControllerTest, AnUnsupportedDriveIsReportedByItsName)
{
    Browser browser(Configuration { { "NumberOfDecks", "2" } });
    QSignalSpy spy(browser.controller.get(), &LibrarianController::unsupportedStorageDeviceDetected);
    std::thread([&] {
        browser.controller->notifyUnsupportedStorageDeviceDetected(QStringLiteral("/media/u/Stick"));
    }).join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return spy.count() == 1; }));
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("Stick"));
}

// Switching "/Configuration/IndicatePlayed" shows in the next list.
TEST(LibrarianControllerTest, ThePlayedSettingIsReadAgainForTheNextList)
{
    Browser browser(Configuration { { "NumberOfDecks", "2" }, { "IndicatePlayed", "true" } });
    librarian::Track track;
    track._path.setValue(browser.folder.file(QStringLiteral("Library/t.mp3")).toStdString());
    track._filename.setValue("t.mp3");
    track._playedIndicator.setValue(1);
    ASSERT_EQ(browser.librarian->addTrack(track), librarian::Ok);
    const std::shared_ptr<LibrarianCollectionModel> model = browser.collection()->collectionModel();
    const auto shown = [&] {
        auto made = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            *browser.librarian, librarian::TrackCollectionCrate, false);
        EXPECT_EQ(made->setData({ track.getUniversalId() }, librarian::DatabaseInterruptor()), librarian::Ok);
        model->setCollectionAndReportReordering(made);
        EXPECT_TRUE(testsupport::pumpUntil([&] { return model->rowCount() == 1; }));
        return model->data(model->index(0, 0), int(AbstractCollectionModel::Roles::PlayedLastSession)).toBool();
    };
    EXPECT_TRUE(shown());
    qobject_cast<StringTranslator*>(browser.property("/Configuration/IndicatePlayed")->translator().get())
        ->setString("false");
    EXPECT_FALSE(shown());
}

TEST(LibrarianControllerTest, EachInstallerKeepsItsDatabaseChangeCallback)
{
    Browser browser(Configuration { { "NumberOfDecks", "2" } });
    int others = 0;
    const auto token = browser.librarian->setFuctionToCallWhenDatabaseChanges([&] { ++others; });
    browser.librarian->deviceAdded();
    EXPECT_EQ(others, 1);
    browser.controller->prepareExit();
    browser.controller = {};
    // The collection controller's callback went with it; this one stays.
    browser.librarian->deviceAdded();
    EXPECT_EQ(others, 2);
    browser.librarian->resetFuctionToCallWhenDatabaseChanges(token);
    browser.controller = ulvo::refptr<LibrarianController>(new LibrarianController(browser.librarian));
}

// The kernel's name and nice value of the drive search thread.
TEST(LibrarianControllerTest, TheDriveSearchThreadRunsNamedAndLowered)
{
    Browser browser(Configuration { { "NumberOfDecks", "2" } });
    ASSERT_TRUE(browser.controller->deviceSearchThread().isRunning());
    EXPECT_EQ(browser.controller->deviceSearchThread().objectName(), "Librarian device search worker");
    bool found = false;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            std::ifstream comm(("/proc/self/task/" + task + "/comm").toStdString());
            std::string name;
            std::getline(comm, name);
            if (name != "Librarian devic")
                continue;
            std::ifstream stat(("/proc/self/task/" + task + "/stat").toStdString());
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            std::istringstream fields(text.substr(text.rfind(')') + 2));
            std::string field;
            // Fields after the name: state is 3rd overall; nice is the 19th.
            for (int i = 3; i <= 19 && fields >> field; ++i) { }
            found = std::stoi(field) > 0;
            return found;
        }
        return false;
    }));
    EXPECT_TRUE(found);
}

TEST(LibrarianControllerTest, BuildsAndTeardownsInARow)
{
    Browser browser(Configuration { { "NumberOfDecks", "4" }, { "Name", "ULVODJ" } });
    for (int round = 0; round < 100; ++round) {
        browser.controller->prepareExit();
        browser.controller = {};
        LibrarianControllerSetup setup;
        setup.timer = &browser.timer;
        setup.librarian = browser.librarian;
        setup.defaultDevicePath = browser.folder.file(QStringLiteral("Library")).toStdString();
        browser.controller = ulvo::refptr<LibrarianController>(
            new LibrarianController(browser.client.get(), browser.map.get(), setup));
        ASSERT_EQ(browser.controller->loadToDeckProperties().size(), 4u);
        ASSERT_EQ(browser.childNodes().size(), 5);
    }
}

} // namespace
