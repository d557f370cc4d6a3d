// The librarian controller as the library browser's root: its node, its
// children, its view types and its end.
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/outsidechangewatcher.h"

#include "queuedwhileopen.h"

#include "library/clientpaths.h"
#include "library/analysis/analysiscontroller.h"
#include "propertyswitch.h"
#include "library/librarycontrol/collectionspropertyfilter.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariandevicechangeobserver.h"
#include "library/librarycontrol/librarianchildren.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontrollertrackchangeobserver.h"
#include "library/librarycontrol/devicemodel.h"
#include "library/librarycontrol/packingcontroller.h"
#include "library/librarycontrol/remotelibrariannotifier.h"
#include "library/librarycontrol/remotelibrarianobserver.h"
#include "library/librarycontrol/searchcontroller.h"
#include "library/librarycontrol/zoneplayerinterface.h"
#include "library/librarylogging.h"
#include "library/librarytrack/librariantrackdataenums.h"
#include "library/preferences/librarypreferences.h"
#include "library/track/itrackdatafactory.h"

#include "devices/ulvodevicemanager.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/migration/oldestmigrations.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "network/nfs/ulvonfs.h"
#include "network/player/broadcastcontroller.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translators/urltranslator.h"

#include "ulvo/timeservice.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QQmlContext>

#include <atomic>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

const QString LibrarianController::kCollectionNameCrates = QStringLiteral("Crates");
const QString LibrarianController::kCollectionNamePlaylists = QStringLiteral("Playlists");
const QString LibrarianController::kCollectionNameITunes = QStringLiteral("iTunes");
const QString LibrarianController::kCollectionNameSerato = QStringLiteral("Serato");
const QString LibrarianController::kCollectionNameTraktor = QStringLiteral("Traktor");
const QString LibrarianController::kCollectionNameRekordBox = QStringLiteral("RekordBox");
const QString LibrarianController::kCollectionNameFiles = QStringLiteral("Files");
const QString LibrarianController::kCollectionNameHotlist = QStringLiteral("Hotlist");
const QString LibrarianController::kCollectionNameHistory = QStringLiteral("History");
const QString LibrarianController::kCollectionNameSearch = QStringLiteral("Search");
const QString LibrarianController::kCollectionNameDevice = QStringLiteral("Devices");

namespace
{

// The nice value of the drive search thread.
constexpr int kDeviceSearchNiceValue = 10;

using librarycontrol::isOn;

State action(const char* offText, const char* onText)
{
    return ActionTriggerTranslator::createInitialState(false, false, offText, onText);
}

State stringList(const QStringList& entries)
{
    return StringListTranslator::createInitialState(0, 0, entries, 0, false);
}

std::string deckPath(unsigned deck, const char* rest)
{
    return "/Engine/Deck" + std::to_string(deck) + rest;
}

std::string padPath(unsigned deck, const char* area, unsigned pad)
{
    return "/Engine/Deck" + std::to_string(deck) + "/" + area + "/Pad" + std::to_string(pad) + "/SamplePath";
}

// Calls a method of the object by name when it has one (a child of a floor
// above, known here only as a Qt object).
void invokeIfPresent(QObject* object, const char* signature, const char* name, bool argument)
{
    if (object && object->metaObject()->indexOfMethod(signature) >= 0)
        QMetaObject::invokeMethod(object, name, Qt::DirectConnection, Q_ARG(bool, argument));
}

void invokeIfPresent(QObject* object, const char* signature, const char* name)
{
    if (object && object->metaObject()->indexOfMethod(signature) >= 0)
        QMetaObject::invokeMethod(object, name, Qt::DirectConnection);
}

// Connects a no-argument signal of a child to a slot of the controller when
// the child has that signal.
void connectIfPresent(QObject* sender, const char* signal, QObject* receiver, const char* slot)
{
    if (sender && sender->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signal + 1)) >= 0)
        QObject::connect(sender, signal, receiver, slot);
}

// Lowers the calling thread's priority; a refusal is logged once.
void lowerCurrentThreadPriority()
{
    static std::atomic<bool> refusalLogged { false };
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, thread, kDeviceSearchNiceValue) != 0 && !refusalLogged.exchange(true))
        qCWarning(log_library) << "The drive search thread keeps its priority: the system refused nice"
                               << kDeviceSearchNiceValue;
}

} // namespace

LibrarianControllerSetup::LibrarianControllerSetup() = default;
LibrarianControllerSetup::~LibrarianControllerSetup() = default;

LibrarianController::LibrarianController(
    StateNode* parentNode, StateMap* map, const LibrarianControllerSetup& setup, QObject* parent)
    : QObject(parent)
    , StateNode(parentNode, "Librarian", map, parentNode != nullptr)
    , _librarian(setup.librarian)
    , _trackDataFactory(setup.trackDataFactory)
    , m_browserJobs(setup.browserJobs)
    , m_numberOfDecks(map ? Configuration::numberOfDecks(map) : 0)
    , m_jobController(setup.jobController)
    , m_deviceSearchWorker(std::make_unique<DeviceSearchWorker>(setup.librarian))
{
    m_preferences = setup.preferences ? setup.preferences : std::make_shared<const LibraryPreferences>(map);
    LibrarianTrackDataEnums::registerMetaTypes();
    // Network-device updates may come queued from the service's thread.
    NfsDeviceInformation::registerMetaType();
    _editThread.setMaxThreadCount(1);
    _editThread.setExpiryTimeout(-1);
    if (const ulvo::refptr<JobController> jobs = m_jobController.lock())
        setJobController(jobs);
    setNfs(setup.nfs);

    const std::shared_ptr<librarian::Librarian> librarian = setup.librarian;
    if (librarian) {
        // The steps from the two oldest schemas are not in the factory's chain.
        librarian::registerOldestDatabaseMigrations(*librarian);
        // A drive plugged in is checked whole as it is attached: a damaged
        // one is refused with its reason, never listed with tracks missing.
        librarian->setDriveLibrariesCheckedOnOpen(true);
        // Reported on whichever thread found it; handled on this one.
        const QPointer<LibrarianController> self(this);
        librarian->setFunctionToCallOnCorruptedDatabase([self](std::shared_ptr<librarian::Device> device) {
            if (self)
                QMetaObject::invokeMethod(self.data(), "onDatabaseCorruption", Qt::QueuedConnection,
                    Q_ARG(LibrarianDevicePointer, std::move(device)));
        });
    }
    if (setup.deviceManager)
        setHotPlugger(setup.deviceManager->hotPlugger());
    updatePaths();
    if (const std::shared_ptr<ulvoDeviceHotPlugger> plugger = hotPlugger())
        plugger->addObserver(this);

    // The children take and drop references to this controller while it is
    // made; this count keeps it alive until the last step.
    (void)addRefCount();

    if (librarian) {
        // Deck displays, modified tracks per drive and performance-data
        // broadcasts follow the library's track changes; a track moved into
        // the library may have its tags read (onTrackMovedToLibrarian).
        m_trackChangeObserver = LibrarianControllerTrackChangeObserver::create(
            librarian, ulvo::weakptr<LibrarianController>(this), map, m_numberOfDecks);
        librarian->registerTrackChangeObserver(
            std::weak_ptr<librarian::TrackChangeObserverInterface>(m_trackChangeObserver));
        const std::weak_ptr<LibrarianControllerTrackChangeObserver> observer = m_trackChangeObserver;
        setModifiedTracksSource([observer](const std::shared_ptr<librarian::Device>& device) {
            const std::shared_ptr<LibrarianControllerTrackChangeObserver> held = observer.lock();
            return held ? held->modifiedTracksForDevice(device) : std::set<long long>();
        });
    }
    // Peers hear of released drives, and their own ejections hold local
    // releases back.
    if (setup.broadcastController) {
        setBroadcastController(setup.broadcastController);
        m_remoteObserver = std::make_shared<RemoteLibrarianObserver>(
            librarian, ulvo::weakptr<LibrarianController>(this), setup.broadcastController, setup.jobController);
        setPeerEjectionGate(m_remoteObserver->ejectionGate());
        // The peers hear of the changes made here; the librarian holds the
        // notifier weakly, this controller keeps it.
        if (librarian) {
            m_remoteNotifier = std::make_shared<RemoteLibrarianNotifier>(
                librarian, ulvo::weakptr<BroadcastController>(setup.broadcastController), m_remoteObserver);
            librarian->registerTrackChangeObserver(
                std::weak_ptr<librarian::TrackChangeObserverInterface>(m_remoteNotifier));
            librarian->registerListChangeObserver(m_remoteNotifier);
            librarian->registerListStructureObserver(m_remoteNotifier);
        }
    }

    // The librarian's own device notifications reach the devices view,
    // the announcement of the default device included.
    if (librarian) {
        m_deviceChangeObserver
            = std::make_shared<LibrarianDeviceChangeObserver>(ulvo::weakptr<LibrarianController>(this), nullptr);
        librarian->getDeviceChangeObservers().addObserver(
            std::weak_ptr<librarian::DeviceChangeObserverInterface>(m_deviceChangeObserver));
    }
    if (librarian && !librarian->addDefaultDevice(setup.defaultDevicePath) && !librarian->getDefaultDevice())
        qCWarning(log_library) << "The computer's library could not be added:"
                               << QString::fromStdString(setup.defaultDevicePath);
    watchOutsideChanges(librarian);

    registerProperties(setup);
    if (map && m_collections && Configuration::isEmbedded(map)) {
        // While songs are edited the browser stays on crates and playlists.
        m_collectionsFilter
            = ulvo::refptr<Property::Filter>(new CollectionsPropertyFilter(map->getProperty("/GUI/SongEditMode")));
        m_collections->addFilter(m_collectionsFilter.get());
    }
    createChildren(setup);
    registerDeckProperties();
    restoreSearchConstraintRoles();
    for (std::atomic<qint64>& slot : m_loadedTracks)
        slot.store(kInvalidTrackId, std::memory_order_release);

    createHistorylistEntryForSession();
    for (const LibrarianChild* lists :
        { &m_crates, &m_seratoCrates, &m_playlists, &m_iTunesPlaylists, &m_traktorNml, &m_rekordBoxXml })
        invokeIfPresent(lists->object(), "reReadStructure()", "reReadStructure");
    if (DevicesController* devices = m_devices.as<DevicesController>())
        devices->updateIsMediaConnected();
    startDeviceSearch();

    if (map && setup.children && Configuration::ZVX7000Support(map))
        m_zvx7000 = setup.children->createZvx7000(*this);

    (void)releaseCount();
}

void LibrarianController::registerProperties(const LibrarianControllerSetup& setup)
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    for (std::size_t i = 0; i < std::size(LibraryPreferences::kIntegrations); ++i) {
        m_integrationPreferences.push_back(m_preferences->property(LibraryPreferences::kIntegrations[i]));
        m_integrate[i] = isOn(m_integrationPreferences.back());
    }
    m_collections = registerProperty("Collections",
        stringList(assembleCollectionList(m_integrate[0], m_integrate[1], m_integrate[2], m_integrate[3])), Observe);
    (void)registerProperty("SongEditCollection", StringTranslator::createInitialState(), Observe);
    for (const ulvo::refptr<Property>& preference : m_integrationPreferences)
        preference->addObserver(this);
    m_addToPrepareArea = registerProperty("AddToPrepareArea", action("", ""), Observe);
    m_lockPlayingDeck = m_preferences->property(LibraryPreference::LockPlayingDeck);
    Q_UNUSED(setup)
}

void LibrarianController::createChildren(const LibrarianControllerSetup& setup)
{
    const ulvo::refptr<StateMap> map = stateMap();
    const std::shared_ptr<librarian::Librarian> librarian = setup.librarian;
    m_analysis = LibrarianChild(new AnalysisController(this, map.get(), *m_preferences, setup.trackDataFactory,
        librarian, setup.timer, kNumberOfBrowserAnalyzers, m_jobController, nullptr));
    m_packing = LibrarianChild(new PackingController(this, map.get(), m_jobController));
    auto* collection = new LibrarianCollectionController(this, "Collection", map.get(), "/GUI/ShowBrowseView",
        setup.timer, analysisController(), librarian, this, m_jobController);
    m_collection = LibrarianChild(collection);
    // The key notation the track lists show is the one the library's
    // searches and texts use: every owner of a browser hands it over alike.
    if (librarian) {
        const QPointer<LibrarianCollectionController> shown(collection);
        librarian->setFunctionToGetKeyDisplayMode([shown] { return shown ? shown->keyNotation() : 0; });
    }
    if (setup.children)
        m_preparelist = setup.children->createPreparelist(*this);
    setCollectionControllers(collection, m_preparelist.as<LibrarianCollectionController>());

    createListsController(setup.children);

    if (setup.children)
        m_rekordBoxImport = setup.children->createRekordBoxImport(*this);
    if (QObject* import = m_rekordBoxImport.object();
        import && import->metaObject()->indexOfSignal("finished(QString)") >= 0)
        connect(import, SIGNAL(finished(QString)), this, SLOT(onRekordBoxImportFinished(QString)));

    auto* devices = new DevicesController(this, map.get(), this, librarian, m_jobController, setup.nfs, nullptr);
    m_devices = LibrarianChild(devices);
    setDevicesController(devices);
    connect(
        devices, &DevicesController::deviceRemoved, devices,
        [](const QString& path) { qCDebug(log_library) << "REMOVED" << path; }, Qt::DirectConnection);
    connect(devices->deviceModel(), &DeviceModel::networkDrivesChanged, this, &LibrarianController::onDevicesChanged);
    // The drives present at start-up are listed before the list trees are
    // first read, so the default device's announcement changes nothing.
    (void)devices->updateDeviceModel();
    if (librarian)
        devices->watchMigrations(*librarian);
    if (setup.children) {
        devices->setDatabaseUpgradeJobMaker(setup.children->databaseUpgrades(*this));
        devices->setJobMakers(setup.children->devicesJobs(*this));
        devices->setForeignImport(setup.children->foreignImport(*this));
        devices->setDeviceLists(setup.children->deviceLists(*this));
    }

    if (map && setup.children && Configuration::hasZoneOut(map.get())) {
        m_zonePlayer = setup.children->createZonePlayer(*this);
        if (QObject* zone = m_zonePlayer.object();
            zone && zone->metaObject()->indexOfSlot("deviceRemoved(QString)") >= 0)
            connect(devices, SIGNAL(deviceRemoved(QString)), zone, SLOT(deviceRemoved(QString)));
        setZonePlayerController(m_zonePlayer.as<ZonePlayerInterface>());
    }
    if (setup.children) {
        m_filterBox = setup.children->createFilterBox(*this);
        collection->setFilterBoxController(m_filterBox.object());
    }
}

void LibrarianController::createListsController(LibrarianChildren* children)
{
    const ulvo::refptr<StateMap> map = stateMap();
    auto* collection = m_collection.as<LibrarianCollectionController>();
    if (children) {
        m_crates = children->createLists(*this, { 1, kViewCrates, 4, "CratesController", "Collection", true });
        connectIfPresent(m_crates.object(), SIGNAL(modelStructureUpdated()), this, SLOT(onCratesModelUpdated()));
        collection->setCratesController(m_crates.object());
    }
    m_search = ulvo::refptr<SearchController>(new SearchController(this, map.get()));
    if (!children)
        return;
    m_fileBrowser = children->createFileBrowser(*this);
    collection->setFileBrowserController(m_fileBrowser.object());
    m_playlists = children->createLists(*this, { 1, kViewPlaylists, 1, "PlaylistsController", "Playlists", false });
    connectIfPresent(m_playlists.object(), SIGNAL(modelStructureUpdated()), this, SLOT(onPlaylistsModelUpdated()));
    m_historylists = children->createLists(*this, { 1, kViewPlaylists, 2, "HistorylistsController", "History", false });
    connectIfPresent(
        m_historylists.object(), SIGNAL(modelStructureUpdated()), this, SLOT(onHistorylistsModelUpdated()));
    if (!map)
        return;
    if (Configuration::integrateITunes(map.get())) {
        m_iTunesPlaylists = children->createLists(*this, { 4, kViewITunes, 1, "ITunesPlaylistsController", "", false });
        m_iTunes = children->createForeign(*this, LibrarianChildren::Foreign::ITunes);
        collection->setITunesController(m_iTunes.object());
    }
    if (Configuration::integrateSerato(map.get())) {
        m_seratoCrates
            = children->createLists(*this, { 8, kViewSerato, 4, "SeratoCratesController", "Serato DB", false });
        m_serato = children->createForeign(*this, LibrarianChildren::Foreign::Serato);
        collection->setSeratoController(m_seratoCrates.object());
    }
    if (Configuration::integrateTraktor(map.get())) {
        m_traktorNml
            = children->createLists(*this, { 16, kViewTraktor, 1, "TraktorNmlController", "Traktor DB", false });
        m_traktor = children->createForeign(*this, LibrarianChildren::Foreign::Traktor);
        collection->setTraktorController(m_traktor.object());
    }
    if (Configuration::integrateRekordBox(map.get())) {
        m_rekordBoxXml
            = children->createLists(*this, { 32, kViewRekordBox, 1, "RekordBoxXmlController", "RekordBox DB", false });
        m_rekordBox = children->createForeign(*this, LibrarianChildren::Foreign::RekordBox);
        collection->setRekordBoxController(m_rekordBox.object());
    }
}

void LibrarianController::registerDeckProperties()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    m_libraryPath = registerProperty("LibraryPath", StringTranslator::createInitialState(), Observe | Listed);
    m_stopTrackAnalysis = registerProperty("StopTrackAnalysis", action("Off", "On"), Force | AssignableInput);
    m_analyzeUnanalyzed = map->getProperty(LibraryClientPaths::kAnalyzeUnanalyzed);
    m_analyzeSelectedTracks = map->getProperty(LibraryClientPaths::kAnalyzeSelectedTracks);
    m_reAnalyzeSelectedTracks = map->getProperty(LibraryClientPaths::kReAnalyzeSelectedTracks);
    m_stopAnalysis = map->getProperty(LibraryClientPaths::kStopAnalysis);
    m_importKeys = map->getProperty(LibraryClientPaths::kImportKeys);
    m_importKeys->addObserver(this);
    m_resetPlayedTracks = registerProperty("ResetPlayedTracks", action("", "Reset"), Observe | AssignableInput);
    m_importSelectedTracks = registerProperty("ImportSelectedTracks", action("Off", "On"), Observe);
    m_supportedFileTypes = map->getProperty(LibraryClientPaths::kSupportedFileTypes);
    m_supportedFileTypes->addObserver(this);
    // The current collection controller follows the interface's focus.
    m_focusArea = map->getProperty("/Qml/ControlFocus/FocusArea");
    m_focusArea->addObserver(this);
    QStringList fileTypes;
    {
        const ulvo::refptr<Translator> translator = m_supportedFileTypes->translator();
        if (const auto* list = qobject_cast<StringListTranslator*>(translator.get()))
            fileTypes = list->getQStringList();
    }
    if (!Configuration::isDeckTypeLocked(map.get()))
        fileTypes << QStringLiteral(".clipset") << QStringLiteral(".drumset");
    m_fileTypes = fileTypes;
    m_librarianFileTypes = registerProperty("LibrarianFileTypes", stringList(fileTypes), 0);
    m_searchAll = registerProperty(
        "SearchAll", TwoStateTranslator::createInitialState(false, false, "No", "Yes", false), Observe | Listed);
    m_searchAction = registerProperty("Search", action("OFF", "ON"), Force | AssignableInput);
    m_syncModifiedTracks = registerProperty("SyncModifiedTracks", action("Off", "Triggered"), Observe);
    m_syncModifiedTracksDevice
        = registerProperty("SyncModifiedTracksDevice", StringTranslator::createInitialState(), 0);
    m_autoAnalysis = m_preferences->property(LibraryPreference::AutoAnalysis);
    m_addTrackToAnalysisQueue = map->getProperty(LibraryClientPaths::kAddTrackToAnalysisQueue);

    const bool deckSets = Configuration::isULVODJ(map.get());
    for (unsigned deck = 1; deck <= m_numberOfDecks; ++deck) {
        const std::string number = std::to_string(deck);
        m_loadToDeck.push_back(registerProperty("LoadToDeck" + number, action("", "Load"), Observe | AssignableInput));
        m_addAndLoad.push_back(registerProperty(
            "AddToDatabaseAndLoadToDeck" + number, UrlTranslator::createInitialState(QUrl(), false), 0));
        const auto observed = [this, &map](const std::string& path) {
            ulvo::refptr<Property> property = map->getProperty(path);
            property->addObserver(this);
            return property;
        };
        m_trackTempo.push_back(observed(deckPath(deck, "/Track/OriginalTempo")));
        m_trackName.push_back(observed(deckPath(deck, "/Track/TrackName")));
        m_songLoading.push_back(observed(deckPath(deck, "/Track/SongLoading")));
        if (!deckSets)
            continue;
        for (unsigned pad = 1; pad <= 8; ++pad)
            m_drumPadSamples.push_back(map->getProperty(padPath(deck, "ZIR", pad)));
        for (unsigned pad = 1; pad <= 16; ++pad)
            m_samplerPadSamples.push_back(map->getProperty(padPath(deck, "Sampler", pad)));
        m_drumSave.push_back(observed(deckPath(deck, "/ZIR/SaveToLibrarian")));
        m_drumFileName.push_back(map->getProperty(deckPath(deck, "/ZIR/ZIRFilename")));
        m_samplerSave.push_back(observed(deckPath(deck, "/Sampler/SaveToLibrarian")));
        m_samplerFileName.push_back(map->getProperty(deckPath(deck, "/Sampler/SamplerFilename")));
    }
}

void LibrarianController::startDeviceSearch()
{
    m_deviceSearchThread.setObjectName(QLatin1String(kDeviceSearchThreadName));
    m_deviceSearchWorker->moveToThread(&m_deviceSearchThread);
    connect(this, &LibrarianController::searchForNewDevices, m_deviceSearchWorker.get(),
        &DeviceSearchWorker::searchForNewDevices);
    connect(m_deviceSearchWorker.get(), &DeviceSearchWorker::searchForNewDevicesFinished, this,
        &LibrarianController::onSearchForNewDevicesFinished);
    connect(&m_deviceSearchThread, &QThread::started, m_deviceSearchWorker.get(), &lowerCurrentThreadPriority,
        Qt::DirectConnection);
    m_deviceSearchThread.start(QThread::LowPriority);
}

LibrarianController::~LibrarianController()
{
    // Only releases: the exit work is prepareExit's, on the controller's
    // thread (this may run on the deferred-deletion thread).
    m_closing->store(true, std::memory_order_release);
    if (m_outsideChanges)
        m_outsideChanges->deleteLater();
    if (m_deviceSearchWorker)
        m_deviceSearchWorker->stop();
    m_deviceSearchThread.quit();
    m_deviceSearchThread.wait();
    detachObservers();
    // The decks have let go of their files by now: the tag edits kept for
    // them are written before the end.
    if (m_deferredTags.count() > 0)
        _editThread.start([this] { writeDeferredTagsOnEditThread(true); });
    _editThread.waitForDone();
    if (m_collectionsFilter && m_collections)
        m_collections->removeFilter(m_collectionsFilter.get());
    // The children leave this node before they go, in reverse order of making.
    cleanForDestruction(false);
    m_zvx7000.reset();
    m_filterBox.reset();
    m_zonePlayer.reset();
    m_devices.reset();
    m_rekordBoxImport.reset();
    for (LibrarianChild* child : { &m_rekordBox, &m_rekordBoxXml, &m_traktor, &m_traktorNml, &m_serato, &m_seratoCrates,
             &m_iTunes, &m_iTunesPlaylists, &m_historylists, &m_playlists, &m_fileBrowser })
        child->reset();
    m_search = {};
    m_crates.reset();
    m_preparelist.reset();
    m_collection.reset();
    m_packing.reset();
    m_analysis.reset();
}

void LibrarianController::startWorker()
{
    for (const LibrarianChild* controller : { &m_iTunes, &m_serato, &m_traktor, &m_rekordBox, &m_zvx7000 })
        invokeIfPresent(controller->object(), "allowStartOfWorker(bool)", "allowStartOfWorker", true);
}

void LibrarianController::watchOutsideChanges(const std::shared_ptr<librarian::Librarian>& librarian)
{
    const std::shared_ptr<librarian::Device> computer = librarian ? librarian->getDefaultDevice() : nullptr;
    const std::shared_ptr<librarian::Database> database
        = computer ? computer->getDatabase(librarian::NormalDatabase) : nullptr;
    if (!database)
        return;
    m_outsideChanges = new OutsideChangeWatcher(librarian, database);
    // Tracks added with a list (a playlist, a crate) show in its count too.
    connect(m_outsideChanges.data(), &OutsideChangeWatcher::tracksAddedElsewhere, this, [this] {
        for (const LibrarianChild* lists : { &m_crates, &m_playlists })
            invokeIfPresent(lists->object(), "reReadStructure()", "reReadStructure");
    });
}

void LibrarianController::prepareExit()
{
    m_closing->store(true, std::memory_order_release);
    // Nothing is searched any more: the search indexes still being read stop
    // first, so that the end does not wait for them.
    if (const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock())
        librarian->stopSearchIndexes();
    if (m_outsideChanges)
        m_outsideChanges->deleteLater();
    if (m_exitPrepared)
        return;
    m_exitPrepared = true;
    if (AnalysisController* analysis = analysisController())
        analysis->closeQueue();
    if (m_deviceSearchWorker)
        m_deviceSearchWorker->stop();
    m_deviceSearchThread.quit();
    m_deviceSearchThread.wait();
    detachObservers();
    if (!stateMap())
        return;
    // The full controller's end: empty history lists go with the session.
    if (const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock()) {
        if (const librarian::EErrorCode code = librarian->removeEmptyLists(librarian::HistoryList);
            code != librarian::Ok)
            qCWarning(log_library).noquote()
                << "Failed to remove empty history lists on exit. Error code:" << static_cast<int>(code);
    }
    storeSearchConstraintRoles();
}

void LibrarianController::detachObservers()
{
    if (m_observersDetached)
        return;
    m_observersDetached = true;
    if (const std::shared_ptr<ulvoDeviceHotPlugger> plugger = hotPlugger())
        plugger->removeObserver(this);
    for (const ulvo::refptr<Property>& property : m_integrationPreferences)
        property->removeObserver(this);
    for (const auto* list : { &m_trackTempo, &m_trackName, &m_songLoading, &m_drumSave, &m_samplerSave })
        for (const ulvo::refptr<Property>& property : *list)
            property->removeObserver(this);
    if (m_importKeys)
        m_importKeys->removeObserver(this);
    if (m_supportedFileTypes)
        m_supportedFileTypes->removeObserver(this);
    if (m_focusArea)
        m_focusArea->removeObserver(this);
    // The librarian holds it weakly: without its owner it is pruned there.
    if (m_trackChangeObserver) {
        m_trackChangeObserver->disconnect(this);
        m_trackChangeObserver.reset();
    }
}

bool LibrarianController::createHistorylistEntryForSession()
{
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (!librarian)
        return false;
    const librarian::EErrorCode code
        = librarian->createHistorylistForCurrentSession(generateHistorylistTitle().toStdString());
    if (code == librarian::Ok)
        return true;
    qCWarning(log_library).noquote() << "Failed to create history list for current session. Error code:"
                                     << static_cast<int>(code);
    return false;
}

void LibrarianController::onSearchForNewDevicesFinished(
    const std::vector<std::shared_ptr<librarian::Device>>& newDevices)
{
    if (DevicesController* devices = m_devices.as<DevicesController>())
        devices->onNewDevicesFound(newDevices);
    emit deviceSearchFinished();
}

QStringList LibrarianController::deviceSearchDrivePaths() const
{
    return m_deviceSearchWorker ? m_deviceSearchWorker->drivePaths() : QStringList();
}

void LibrarianController::updatePaths()
{
    const std::shared_ptr<ulvoDeviceHotPlugger> plugger = hotPlugger();
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (plugger && librarian) {
        std::vector<std::string> paths;
        for (const QString& path : plugger->drivePaths())
            paths.push_back(path.toStdString());
        librarian->setDrivePaths(paths);
    }
    // The drive search gets its own copies of the drive lists, made here;
    // drives whose library was reported corrupt are left out of it.
    if (m_deviceSearchWorker) {
        m_deviceSearchWorker->setCorruptDrivePaths(corruptDrivePaths());
        m_deviceSearchWorker->setDrivePaths(ejectableDrivePaths());
    }
}

void LibrarianController::notifyUnsupportedStorageDeviceDetected(const QString& path)
{
    librarycontrol::queueWhileOpen(this, [path](LibrarianController* self) {
        emit self->unsupportedStorageDeviceDetected(self->deviceName(path));
        // The drive lists are read again and the drives searched.
        const ulvo::refptr<StateMap> map = self->stateMap();
        if (!map || !Configuration::isEmbedded(map.get()))
            self->notifyDeviceChanged(kStorageDeviceAdded, path);
    });
}

void LibrarianController::reReadListStructuresAndAnalysisQueue()
{
    for (const LibrarianChild* list :
        { &m_crates, &m_playlists, &m_historylists, &m_seratoCrates, &m_traktorNml, &m_rekordBoxXml })
        invokeIfPresent(list->object(), "reReadStructure()", "reReadStructure");
    if (AnalysisController* analysis = analysisController())
        analysis->removeUnavailableTracksFromProcessingQueue();
}

void LibrarianController::selectCratesRootOnDeviceRelease()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (map
        && (Configuration::isKS05(map.get()) || Configuration::isTessaro(map.get())
            || Configuration::isULVODJ(map.get())))
        invokeIfPresent(m_crates.object(), "selectRoot()", "selectRoot");
}

QStringList LibrarianController::assembleCollectionList(bool iTunes, bool serato, bool traktor, bool rekordBox) const
{
    QStringList list { kCollectionNameCrates, kCollectionNamePlaylists };
    const ulvo::refptr<StateMap> map = stateMap();
    if (map && Configuration::isEmbedded(map.get()))
        return list << kCollectionNameHotlist << kCollectionNameFiles << kCollectionNameSearch;
    if (iTunes)
        list << kCollectionNameITunes;
    if (serato)
        list << kCollectionNameSerato;
    if (traktor)
        list << kCollectionNameTraktor;
    if (rekordBox)
        list << kCollectionNameRekordBox;
    return list << kCollectionNameFiles;
}

QString LibrarianController::currentCollectionText() const
{
    const ulvo::refptr<Translator> translator
        = m_collections ? m_collections->translator() : ulvo::refptr<Translator>();
    return translator ? translator->string() : QString();
}

LibrarianController::EViewType LibrarianController::getViewType() const
{
    if (m_sourceViewIndex != kCollectionsViewIndex) {
        const DevicesController* devices = m_devices.as<DevicesController>();
        return devices ? static_cast<EViewType>(devices->getViewType()) : kViewCrates;
    }
    const QString text = currentCollectionText();
    const QString* const names[] = { &kCollectionNameCrates, &kCollectionNamePlaylists, &kCollectionNameITunes,
        &kCollectionNameSerato, &kCollectionNameTraktor, &kCollectionNameRekordBox, &kCollectionNameFiles };
    for (int view = 0; view < static_cast<int>(std::size(names)); ++view)
        if (text == *names[view])
            return static_cast<EViewType>(view);
    return kViewCrates;
}

int LibrarianController::databaseTypeForViewType(int viewType)
{
    switch (viewType) {
    case kViewITunes:
        return 4;
    case kViewSerato:
        return 8;
    case kViewTraktor:
        return 16;
    case kViewRekordBox:
        return 32;
    case kViewFiles:
        return 3;
    default:
        return 1;
    }
}

int LibrarianController::trackCollectionTypeForViewType(int viewType)
{
    switch (viewType) {
    case kViewCrates:
        return 4;
    case kViewPlaylists:
        return 16;
    case kViewITunes:
        return 32;
    case kViewSerato:
        return 128;
    case kViewTraktor:
        return 256;
    case kViewRekordBox:
        return 512;
    case kViewFiles:
        return 8;
    default:
        return 1;
    }
}

int LibrarianController::getDatabaseTypeForCurrentViewType() const
{
    return databaseTypeForViewType(getViewType());
}

int LibrarianController::getTrackCollectionTypeForCurrentViewType() const
{
    if (m_sourceViewIndex != kCollectionsViewIndex) {
        const DevicesController* devices = m_devices.as<DevicesController>();
        return devices ? devices->getTrackCollectionType() : 1;
    }
    return trackCollectionTypeForViewType(getViewType());
}

void LibrarianController::setSourceViewIndex(int index)
{
    if (index == m_sourceViewIndex)
        return;
    m_sourceViewIndex = index;
    emit sourceViewIndexChanged();
}

void LibrarianController::setReimportMetaDataOnTrackMoved(bool reimportMetaDataOnTrackMoved)
{
    if (m_reimportMetaDataOnTrackMoved.exchange(reimportMetaDataOnTrackMoved) == reimportMetaDataOnTrackMoved)
        return;
    emit reimportMetaDataOnTrackMovedChanged(reimportMetaDataOnTrackMoved);
}

void LibrarianController::onRekordBoxImportFinished(const QString& drivePath)
{
    const ulvo::refptr<StateMap> map = stateMap();
    QObject* crates = cratesControllerPtr();
    const DevicesController* devices = devicesControllerPtr();
    if (!map || !Configuration::isEmbedded(map.get()) || !crates || !devices
        || devices->getCurrentDevicePath() != drivePath)
        return;
    if (crates->metaObject()->indexOfMethod("selectRoot()") >= 0)
        QMetaObject::invokeMethod(crates, "selectRoot");
}

void LibrarianController::registerContextProperties(QQmlContext* context)
{
    if (!context)
        return;
    const std::pair<const char*, const QString*> names[] = {
        { "CollectionNameCrates", &kCollectionNameCrates },
        { "CollectionNamePlaylists", &kCollectionNamePlaylists },
        { "CollectionNameITunes", &kCollectionNameITunes },
        { "CollectionNameSerato", &kCollectionNameSerato },
        { "CollectionNameTraktor", &kCollectionNameTraktor },
        { "CollectionNameRekordBox", &kCollectionNameRekordBox },
        { "CollectionNameFiles", &kCollectionNameFiles },
        { "CollectionNameHotlist", &kCollectionNameHotlist },
        { "CollectionNameHistory", &kCollectionNameHistory },
        { "CollectionNameSearch", &kCollectionNameSearch },
        { "CollectionNameDevice", &kCollectionNameDevice },
    };
    for (const auto& [name, text] : names)
        context->setContextProperty(QLatin1String(name), *text);
    context->setContextProperty(QStringLiteral("CollectionsViewIndex"), kCollectionsViewIndex);
    context->setContextProperty(QStringLiteral("TouchDragListToList"), QStringLiteral("LIST_TO_LIST"));
    context->setContextProperty(QStringLiteral("TouchDragTracksToList"), QStringLiteral("TRACKS_TO_LIST"));
    context->setContextProperty(QStringLiteral("TouchDragReorderLists"), QStringLiteral("LISTS_REORDER"));
    context->setContextProperty(QStringLiteral("TouchDragReorderTracks"), QStringLiteral("TRACKS_REORDER"));
}

void LibrarianController::setLibraryDir(const QString& path)
{
    if (m_libraryPath && stateMap())
        stateMap()->sendStateReplace(
            m_libraryPath.get(), StringTranslator::createInitialState(path.toStdString(), false));
}

QString LibrarianController::getCurrentDevicePath() const
{
    const DevicesController* devices = m_devices.as<DevicesController>();
    return devices ? devices->getCurrentDevicePath() : QString();
}

QObject* LibrarianController::collectionControllerObject() const
{
    return m_collection.object();
}

QObject* LibrarianController::preparelistControllerObject() const
{
    return m_preparelist.object();
}

QObject* LibrarianController::devicesControllerObject() const
{
    return m_devices.object();
}

QObject* LibrarianController::packingControllerObject() const
{
    return m_packing.object();
}

QObject* LibrarianController::jobControllerObject() const
{
    return m_jobController.lock().get();
}

AnalysisController* LibrarianController::analysisController() const
{
    return m_analysis.as<AnalysisController>();
}

PackingController* LibrarianController::packingController() const
{
    return m_packing.as<PackingController>();
}

void LibrarianController::onCratesModelUpdated()
{
    invokeIfPresent(m_devices.object(), "onCratesModelUpdated()", "onCratesModelUpdated");
}

void LibrarianController::onPlaylistsModelUpdated()
{
    invokeIfPresent(m_devices.object(), "onPlaylistsModelUpdated()", "onPlaylistsModelUpdated");
}

void LibrarianController::onHistorylistsModelUpdated()
{
    invokeIfPresent(m_devices.object(), "onHistorylistsModelUpdated()", "onHistorylistsModelUpdated");
}
