// The library browser's tree "/Client/Librarian" as the client builds it on
// a real host, with the program's children, in the configurations the
// program runs in.

#include "client/clienttestsupport.h"

#include "client/VantorLibrarianChildren.h"
#include "lists/ListsController.h"

#include "engine/mixer/zoneplayercontroller.h"

#include "libjobs/workernode.h"

#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/peerejectiongate.h"

#include "jobs/framework/sequence.h"

#include "librarian/facade/librarian.h"

#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waituntil.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{

using clienttest::ClientRun;
using clienttest::DataHome;
using Configuration = std::map<std::string, std::string>;

QStringList childNodes(ulvo::INode* node)
{
    QStringList names;
    for (ulvo::INode* child : node->childNodes(""))
        names << QString::fromStdString(child->id());
    return names;
}

QStringList entries(const ClientRun& run, const char* path)
{
    return run.list(path)->getQStringList();
}

const Configuration kDesktop { { "NumberOfDecks", "4" }, { "IntegrateITunes", "True" }, { "IntegrateSerato", "True" },
    { "IntegrateTraktor", "True" }, { "IntegrateRekordBox", "True" }, { "ZoneOut", "True" },
    { "ZVX7000Support", "True" } };

TEST(ClientBrowserTest, TheClientBuildsTheWholeTreeInOrder)
{
    DataHome home;
    ClientRun run(home, kDesktop);
    LibrarianController* librarian = run.client->librarianController();
    ASSERT_NE(librarian, nullptr);
    EXPECT_EQ(librarian->path(), "/Client/Librarian");
    EXPECT_EQ(childNodes(librarian),
        (QStringList { "Analyzer", "Packing", "Collection", "Preparelist", "CratesController", "SearchController",
            "FileBrowserController", "PlaylistsController", "HistorylistsController", "ITunesPlaylistsController",
            "iTunes", "SeratoCratesController", "Serato", "TraktorNmlController", "traktor", "RekordBoxXmlController",
            "rekordbox", "RekordBoxImportJobController", "DevicesController", "ZoneOut", "FilterBoxController",
            "zvx7000" }));
    EXPECT_EQ(entries(run, "/Client/Librarian/Collections"),
        (QStringList { "Crates", "Playlists", "iTunes", "Serato", "Files" }));
    // Every controller reaches QML; the crates tree alone has the librarian
    // controller as its Qt parent.
    for (const char* name :
        { "collectionController", "preparelistController", "fileBrowserController", "playlistsController",
            "iTunesPlaylistsController", "cratesController", "iTunesController", "seratoController",
            "traktorController", "rekordBoxController", "seratoCratesController", "traktorNmlController",
            "rekordBoxXmlController", "historylistsController", "zoneOutController", "devicesController",
            "filterBoxController", "packingController", "rekordBoxImportJobController", "zvx7000Controller" })
        EXPECT_NE(librarian->property(name).value<QObject*>(), nullptr) << name;
    // The current one follows the interface's focus, which is not there.
    EXPECT_EQ(librarian->property("abstractCollectionController").value<QObject*>(), nullptr);
    EXPECT_EQ(librarian->cratesControllerPtr()->parent(), librarian);
    EXPECT_EQ(librarian->playlistsControllerPtr()->parent(), nullptr);
    auto* iTunesLists = qobject_cast<ListsController*>(librarian->iTunesPlaylistsControllerPtr());
    ASSERT_NE(iTunesLists, nullptr);
    EXPECT_EQ(iTunesLists->displayName(), QString());
    // The list trees read their structure when made and once more when the
    // drives found at start-up are listed; the history lists when the
    // session's history list is made (their list observer hears of it).
    EXPECT_EQ(qobject_cast<ListsController*>(librarian->cratesControllerPtr())->structureReads(), 2);
    EXPECT_EQ(qobject_cast<ListsController*>(librarian->historylistsControllerPtr())->structureReads(), 2);
    EXPECT_NE(librarian->zonePlayerController(), nullptr);
    EXPECT_NE(run.client->librarian()->getCurrentHistorylist(), nullptr);
}

TEST(ClientBrowserTest, TheLibrarianOffersTheInterfaceSignalsAndTheReimportSwitch)
{
    DataHome home;
    ClientRun run(home, kDesktop);
    LibrarianController* librarian = run.client->librarianController();
    ASSERT_NE(librarian, nullptr);
    for (const char* signal : { "importTracksToDatabase(QVector<int64_t>,LibrarianCollectionControllerPtr,"
                                "ListsControllerPtr)",
             "addTracksToDatabase(QList<QUrl>,QStringList,LibrarianCollectionControllerPtr,ListsControllerPtr)",
             "stopTracksAdding()", "updateTrack(QString,double)", "resetPlayedTracks()", "stopResetingTracks()",
             "databaseWorkerGetAllTracks(bool)", "readMetaData(int64_t)", "searchForNewDevices()",
             "deviceCanNotBeEjected(QString)", "unsupportedStorageDeviceDetected(QString)",
             "zvx7000DeviceIssueDetected(QString)", "failureWhileOptimizingDatabases()",
             "corruptedDevicePathChanged(QString,QString)", "reimportMetaDataOnTrackMovedChanged(bool)" })
        EXPECT_GE(librarian->metaObject()->indexOfSignal(signal), 0) << signal;
    // The drive import's end reaches the librarian.
    QObject* import = librarian->rekordBoxImportJobController();
    ASSERT_NE(import, nullptr);
    EXPECT_TRUE(
        QObject::disconnect(import, SIGNAL(finished(QString)), librarian, SLOT(onRekordBoxImportFinished(QString))));

    EXPECT_FALSE(librarian->property("reimportMetaDataOnTrackMoved").toBool());
    QSignalSpy changes(librarian, SIGNAL(reimportMetaDataOnTrackMovedChanged(bool)));
    for (const bool value : { true, true, false, false })
        EXPECT_TRUE(librarian->setProperty("reimportMetaDataOnTrackMoved", value));
    ASSERT_EQ(changes.count(), 2) << "a change is told once";
    EXPECT_TRUE(changes.at(0).at(0).toBool());
    EXPECT_FALSE(changes.at(1).at(0).toBool());
    EXPECT_FALSE(librarian->reimportMetaDataOnTrackMoved());
}

struct ConfigurationCase {
    const char* name;
    Configuration configuration;
    QStringList collections;
    bool zoneOut;
    bool zvx7000;
    bool iTunes;
};

Configuration withoutZone(Configuration configuration)
{
    configuration["ZoneOut"] = "False";
    return configuration;
}

class ClientConfigurationTest : public ::testing::TestWithParam<ConfigurationCase>
{
};

TEST_P(ClientConfigurationTest, OptionalControllersFollowTheConfiguration)
{
    const ConfigurationCase& c = GetParam();
    DataHome home;
    ClientRun run(home, c.configuration);
    LibrarianController* librarian = run.client->librarianController();
    ASSERT_NE(librarian, nullptr);
    EXPECT_EQ(entries(run, "/Client/Librarian/Collections"), c.collections);
    EXPECT_EQ(librarian->zonePlayerControllerObject() != nullptr, c.zoneOut);
    EXPECT_EQ(childNodes(librarian).contains(QStringLiteral("ZoneOut")), c.zoneOut);
    // The zone player's own list, with the current row the player steps.
    EXPECT_EQ(run.map->findProperty("/Client/Librarian/ZoneOut/Collection/CurrentIndex") != nullptr, c.zoneOut);
    if (auto* zone = qobject_cast<ZonePlayerController*>(librarian->zonePlayerControllerObject())) {
        ASSERT_TRUE(zone->collectionController());
        EXPECT_EQ(zone->collectionController()->path(), "/Client/Librarian/ZoneOut/Collection");
    }
    EXPECT_EQ(librarian->zvx7000ControllerPtr() != nullptr, c.zvx7000);
    EXPECT_EQ(librarian->iTunesControllerPtr() != nullptr, c.iTunes);
    EXPECT_EQ(librarian->iTunesPlaylistsControllerPtr() != nullptr, c.iTunes);
    // The client ran without a job controller.
    EXPECT_EQ(librarian->jobControllerObject(), nullptr);
    librarian->startWorker();
    for (QObject* controller : { librarian->iTunesControllerPtr(), librarian->zvx7000ControllerPtr() }) {
        if (auto* worker = qobject_cast<WorkerNode*>(controller)) {
            EXPECT_TRUE(worker->isWorkerAllowed());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Client, ClientConfigurationTest,
    ::testing::Values(ConfigurationCase { "desktop", kDesktop, { "Crates", "Playlists", "iTunes", "Serato", "Files" },
                          true, true, true },
        ConfigurationCase { "desktopWithoutZone", withoutZone(kDesktop),
            { "Crates", "Playlists", "iTunes", "Serato", "Files" }, false, true, true },
        ConfigurationCase { "KS05",
            { { "Name", "KS05" }, { "NumberOfDecks", "2" }, { "IntegrateSerato", "True" },
                { "ZVX7000Support", "True" } },
            { "Crates", "Playlists", "Serato", "Files" }, false, true, false },
        ConfigurationCase { "ULVODJ", { { "Name", "ULVODJ" }, { "NumberOfDecks", "2" } },
            { "Crates", "Playlists", "Files" }, false, false, false },
        ConfigurationCase { "Player", { { "Player", "True" }, { "NumberOfDecks", "2" }, { "IntegrateITunes", "True" } },
            { "Crates", "Playlists", "Hotlist", "Files", "Search" }, false, false, true }),
    [](const ::testing::TestParamInfo<ConfigurationCase>& info) { return std::string(info.param.name); });

TEST(ClientBrowserTest, SavedLibraryStateComesBackAndActionsStartOff)
{
    DataHome home;
    {
        ClientRun run(home, { { "NumberOfDecks", "2" } });
        LibrarianController* librarian = run.client->librarianController();
        librarian->setLibraryDir(QStringLiteral("/music/here"));
        for (const char* path :
            { "/Client/Librarian/SearchAll", "/Client/Librarian/StopTrackAnalysis", "/Client/Librarian/Search" }) {
            const ulvo::refptr<Translator> translator = run.map->findProperty(path)->translator();
            qobject_cast<TwoStateTranslator*>(translator.get())->toggle(true);
        }
        run.map->updateObservers();
    }
    ClientRun again(home, { { "NumberOfDecks", "2" } });
    EXPECT_EQ(StringTranslator::stringFromState(again.map->findProperty("/Client/Librarian/LibraryPath")->state()),
        QStringLiteral("/music/here"));
    const auto isOn = [&](const char* path) {
        return TwoStateTranslator::getStateFromState(again.map->findProperty(path)->state());
    };
    EXPECT_TRUE(isOn("/Client/Librarian/SearchAll"));
    EXPECT_FALSE(isOn("/Client/Librarian/StopTrackAnalysis"));
    EXPECT_FALSE(isOn("/Client/Librarian/Search"));
}

TEST(ClientBrowserTest, AFoundDriveIsUpgradedByItsMigrationThenItsHistoryList)
{
    VantorLibrarianChildren children(nullptr, nullptr, nullptr, {});
    LibrarianController detached { std::shared_ptr<librarian::Librarian>() };
    const DevicesController::DatabaseUpgradeJobMaker maker = children.databaseUpgrades(detached);
    ASSERT_TRUE(maker);
    ThreadWeaver::JobInterface* const job = maker(nullptr, QStringLiteral("Upgrading database of Drive"));
    auto* sequence = dynamic_cast<SequenceWithProgress*>(job);
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequenceElements(sequence).size(), 2u);
    EXPECT_EQ(sequence->sumOfWeightsUpToJob(0), 99u);
    EXPECT_EQ(sequence->sumOfWeightsUpToJob(1), 100u);
    delete job;
}

// A drive being released is let go by the file browser's drives model on
// desktop configurations.
TEST(ClientBrowserTest, AReleasedDriveIsLetGoByTheFileBrowser)
{
    testsupport::TempFolder roots;
    ulvoUtils::path::setAdditionalDeviceRoots({ roots.path() });
    const QString usb = roots.path() + "/USB";
    ASSERT_TRUE(QDir().mkpath(usb));
    {
        DataHome home;
        ClientRun run(home, kDesktop);
        LibrarianController* librarian = run.client->librarianController();
        ASSERT_NE(librarian, nullptr);
        QObject* fileBrowser = librarian->fileBrowserControllerPtr();
        ASSERT_NE(fileBrowser, nullptr);
        QSignalSpy released(fileBrowser, SIGNAL(driveReleased(QString)));
        // Releases are held back for 2000 ms once the client follows the
        // peers' ejections, from its start on.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            const std::shared_ptr<PeerEjectionGate> gate = librarian->peerEjectionGate();
            return !gate || !gate->holdingBackFor();
        }));
        ASSERT_TRUE(librarian->releaseDevice(usb + "/Music/a.mp3"));
        ASSERT_EQ(released.count(), 1);
        EXPECT_EQ(released.at(0).at(0).toString(), usb);
    }
    ulvoUtils::path::setAdditionalDeviceRoots({});
}

} // namespace
