#include "client/VantorClient.h"

#include "engine/hardwaremixer/kt07fxcontrol.h"

#include "client/VantorLibrarianChildren.h"

#include "assignments/AssignmentModels.h"
#include "assignments/controller.h"

#include "analytics/GoogleAnalyticsController.h"
#include "app/VantorMigrationProgressObserver.h"
#include "gui/USBSlotInformation.h"

#include "devices/ulvoaudiodevice.h"
#include "devices/ulvocombineddevice.h"
#include "devices/ulvodevicehotplugger.h"
#include "devices/ulvodevicemanager.h"
#include "devices/ulvohost.h"

#include "engine/mixer/mixercontrol.h"
#include "engine/mixer/zoneplayercontroller.h"
#include "engine/sync/globalsyncable.h"
#include "engine/sync/globalsynccontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/deck/instantdoubling.h"
#include "engine/preferences/locationcontrol.h"
#include "preferences/PreferencePaths.h"
#include "client/ClientStateFile.h"
#include "preferences/PreferencesControl.h"
#include "engine/timer/vantortimer.h"
#include "engine/vantoraudioinfo.h"
#include "engine/vantorengine.h"

#include "jobs/framework/jobcontroller.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/analysis/analysiscontroller.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"

#include "libjobs/browser/librarybrowserjobs.h"

#include "export/importtolistjob.h"
#include "library/librarycontrol/librariancontroller.h"

#include "network/player/broadcastcontroller.h"
#include "library/librarycontrol/zoneplayerinterface.h"
#include "library/librarytrack/librariantrackdatafactory.h"

#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/facade/librarian.h"

#include "network/exchange/network.h"
#include "network/nfs/ulvonfs.h"
#include "network/nfs/ulvonfsfilefactory.h"
#include "network/player/korvelconnectcontroller.h"
#include "network/player/networkapplicationversionobserver.h"
#include "network/player/filetransfercontroller.h"
#include "network/statemirror/statemapnetworkadapter.h"
#include "network/statemirror/statemirroraccess.h"

#include "ConfigurationFile.h"
#include "state/files/configuration.h"
#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "trackdata/readers/fileformats.h"

#include "ulvo/qmlutils.h"
#include "ulvo/filefactory.h"
#include "ulvo/logging.h"
#include "ulvo/ownthreaddeleter.h"
#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(log_vantor_librarian)

namespace
{

constexpr int kMemoryRange = 16777216;
// Frames of one block when the host's choice is not a number.
constexpr unsigned kFallbackBufferSize = 1024;

unsigned safeSampleRate(unsigned rate)
{
    return rate == 0 ? VantorClient::kSafeSampleRate : rate;
}

// The text as an unsigned decimal; 0 when it is not one.
unsigned parseUnsigned(const QString& text, bool* ok = nullptr)
{
    bool parsed = false;
    const unsigned value = text.trimmed().toUInt(&parsed);
    if (ok)
        *ok = parsed;
    return parsed ? value : 0;
}

State memoryState()
{
    return IntegerTranslator::createInitialState(0, -kMemoryRange, kMemoryRange);
}

int integerValue(const ulvo::refptr<Property>& property)
{
    return property ? IntegerTranslator::getValueFromState(property->state()) : 0;
}

// The window's box for a change refused because another program (a tool's
// run) holds the library (the computer's, or the one on the drive whose
// root is `drive`); told on the writing thread, shown on the controller's.
void sayLibraryInUse(const ulvo::weakptr<JobController>& jobs, const std::string& folder, const std::string& drive)
{
    const ulvo::refptr<JobController> controller = jobs.lock();
    if (!controller)
        return;
    const QString library = drive.empty()
        ? QStringLiteral("The computer's library in %1").arg(QString::fromStdString(folder))
        : QStringLiteral("The library on the drive %1 in %2")
              .arg(QFileInfo(QString::fromStdString(drive)).fileName(), QString::fromStdString(folder));
    const QJsonObject record { { QLatin1String(JobErrorKeys::kKeyTitle), QStringLiteral("The change was not saved") },
        { QLatin1String(JobErrorKeys::kKeyMessage),
            library + QStringLiteral(" is in use by another program. Try again once it is done.") } };
    const QByteArray error = QJsonDocument(record).toJson(QJsonDocument::Compact);
    const QPointer<JobController> target(controller.get());
    QMetaObject::invokeMethod(
        controller.get(),
        [target, error] {
            if (target)
                target->setJobError(error);
        },
        Qt::QueuedConnection);
}

} // namespace

void librarianLogCallback(librarian::LoggingObject::Level level, const std::string& origin, const std::string& message)
{
    const char* const originText = origin.c_str();
    const char* const messageText = message.c_str();
    switch (level) {
    case librarian::LoggingObject::Debug:
        qCDebug(log_vantor_librarian) << "(" << originText << ")" << messageText;
        break;
    case librarian::LoggingObject::Info:
        qCInfo(log_vantor_librarian) << "(" << originText << ")" << messageText;
        break;
    case librarian::LoggingObject::Warning:
        qCWarning(log_vantor_librarian) << "(" << originText << ")" << messageText;
        break;
    case librarian::LoggingObject::Critical:
        qCCritical(log_vantor_librarian) << "(" << originText << ")" << messageText;
        break;
    case librarian::LoggingObject::Fatal:
        qFatal("Librarian: (%s) %s", origin.c_str(), message.c_str());
    }
}

VantorClient::VantorClient(ulvoHost* host, StateMap* map, ulvoDeviceManager* deviceManager,
    ulvoNetworkExchange::AbstractNetwork* network, JobController* jobController, VantorClientSwitches switches)
    : QObject(nullptr)
    , ulvoClient(host)
    , RefcountedStateNode(nullptr, "Client", map, false)
    , m_host(host)
    , m_deviceManager(deviceManager)
    , m_audioInfo(std::make_unique<VantorAudioInfo>())
    , m_network(network)
    , m_jobController(jobController)
    , m_layout { static_cast<int>(std::clamp(Configuration::numberOfDecks(map), 1u, 4u)),
        Configuration::hasCueChannel(map), Configuration::hasZoneOut(map) }
    , m_switches(std::move(switches))
    , m_residentMemory(&VantorClient::residentMemoryFromProc)
{
    // The shipped desktop configuration and the embedded ones take FAT32 and
    // exFAT drives only; every other configuration takes any file system.
    const std::shared_ptr<ulvoDeviceHotPlugger> plugger = deviceManager ? deviceManager->hotPlugger() : nullptr;
    if (plugger && map && (Configuration::isKS05(map) || Configuration::isEmbedded(map)))
        plugger->setSupportedFileSystemTypes(ulvoDeviceHotPlugger::kFat32AndExFat);
    // A folder drive's path is read as a drive's where its parent is a root of drives.
    const QStringList folders = folderDrives(QCoreApplication::arguments());
    if (!folders.isEmpty()) {
        QStringList roots = ulvoUtils::path::getAdditionalDeviceRoots();
        for (const QString& folder : folders)
            roots << QFileInfo(folder).absolutePath();
        ulvoUtils::path::setAdditionalDeviceRoots(roots);
    }
    for (const QString& folder : folders) {
        if (plugger && plugger->addFolderDrive(folder))
            qCInfo(log_vantor) << "The folder" << folder << "stands for a drive";
        else
            qCWarning(log_vantor) << "The folder" << folder << "cannot stand for a drive";
    }
}

VantorClient::~VantorClient()
{
    qCDebug(log_vantor) << "Waiting for Thread Pools to clear ...";
    // Queued reads are dropped; queued saves run to their end, so no change
    // of the library is lost.
    AsynchronousLibrarianRunner::clearSavePool();
    QThreadPool::globalInstance()->clear();
    AsynchronousLibrarianRunner::getSavePool()->waitForDone(-1);
    QThreadPool::globalInstance()->waitForDone(-1);
    // The main loop has ended: objects whose last reference went on a pool
    // thread (the track change observer, say) wait for a deleteLater that no
    // loop delivers any more. They die here, before the members they use.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qCDebug(log_vantor) << "Done.";
    saveState();
    releaseMembers();
}

void VantorClient::releaseMembers()
{
    m_audioEngine.store(nullptr, std::memory_order_release);
    ulvo::refptr<VantorEngine> engine = std::move(m_engine);
    // It leaves the timer now: its last release may end it later, after the timer.
    if (engine)
        engine->prepareExit();
    engine = {};
    m_audioProbeForAudio.store(nullptr, std::memory_order_release);
    m_audioProbe.reset();
    m_audioTimer.store(nullptr, std::memory_order_release);
    m_librarian.reset();
    m_analytics = {};
    if (m_librarianController) {
        m_librarianController->setTrackDataFactory({});
        // A Qt object with a thread of its own: its count goes on its thread.
        LibrarianController* const controller = m_librarianController.detach();
        ulvo::runOnItsThreadWhileItRuns(controller, [controller] { controller->releaseNow(); });
    }
    m_librarianChildren.reset();
    m_trackDataFactory = {};
    // The hold buttons leave the timer before it goes.
    if (m_preferences)
        m_preferences->prepareExit();
    m_timer.reset();
    m_preferences = {};
    m_locationControl = {};
    m_stateMirror = {};
    m_versionObserver = {};
    m_fileTransferController = {};
    m_korvelConnect = {};
    // The factory holds the service: the cycle ends here.
    if (auto* factory = dynamic_cast<ulvoNfsFileFactory*>(m_fileFactory.get()))
        factory->setNfs(nullptr);
    m_nfs = {};
    m_fileFormats.reset();
    m_fileFactory.reset();
    m_deviceManager = {};
}

void VantorClient::saveState()
{
    (void)ClientStateFile::save(stateMap().get(), ClientStateFile::path(stateMap().get()));
}

void VantorClient::init(IProgressInterface* progress)
{
    const ulvo::refptr<StateMap> map = stateMap();
    const QString baseFolder = QDir::cleanPath(QCoreApplication::applicationDirPath());
    m_locationControl = ulvo::refptr<LocationControl>(new LocationControl(this, map.get()));
    addChildNode(m_locationControl.get());
    m_locationControl->initFirstStage();

    // The saved client state: properties registered with the Listed option
    // from here on take their saved values (the locations that depend on
    // the program's folder among them).
    (void)ClientStateFile::attach(map.get(), ClientStateFile::path(map.get()));
    m_locationControl->setBasePath(baseFolder);

    m_korvelConnect = ulvo::refptr<KorvelConnectController>(new KorvelConnectController(this, map.get()));
    m_timer = std::make_unique<VantorTimer>(map.get());
    // The decks' stretchers are primed for their jumps on the primer's
    // thread, never on the audio thread.
    m_timer->stretchPrimer()->start();
    m_audioTimer.store(m_timer.get(), std::memory_order_release);
    m_preferences = ulvo::refptr<PreferencesControl>(new PreferencesControl(this, map.get(), m_timer.get()));
    addChildNode(m_preferences.get());
    // An embedded unit with an external mixer: the mixer's two effect slots.
    if (Configuration::isEmbedded(map.get()) && Configuration::hasMixer(map.get())
        && !Configuration::internalMixerMode(map.get())) {
        m_hardwareMixer = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(this, "Mixer", map.get(), false));
        addChildNode(m_hardwareMixer.get());
        for (int slot = 0; slot < 2; ++slot) {
            m_hardwareFxSlots[slot]
                = ulvo::refptr<KT07FXControl>(new KT07FXControl(m_hardwareMixer.get(), map.get(), slot));
            m_hardwareMixer->addChildNode(m_hardwareFxSlots[slot].get());
        }
    }
    // Peers may also read what doubling one of this program's decks reads of its tree.
    if (m_network)
        m_stateMirror = ulvo::refptr<StateMapNetworkAdapter>(new StateMapNetworkAdapter(map, m_network,
            std::make_shared<StateMirrorAccess>(
                StateMirrorAccess::defaultPatterns(), InstantDoubling::peerReadOnlyPaths())));

    initFileSystem();
    m_librarian = std::make_shared<librarian::Librarian>(
        &librarianLogCallback, m_fileFactory, librarian::Librarian::createPlayedIndicator());
    m_librarian->getNetworkFileSystem()->setWriteRefusedCallback(
        [jobs = m_jobController](
            const std::string& folder, const std::string& drive) { sayLibraryInUse(jobs, folder, drive); });
    m_migrationProgressObserver = std::make_shared<VantorMigrationProgressObserver>(progress);
    m_librarian->databaseMigrationProgressNotification().addObserver(m_migrationProgressObserver);

    m_quit = registerProperty("Quit", TwoStateTranslator::createInitialState(false, false, "", "", false), 0);
    m_audioDevices = map->getProperty("/Host/AudioDevices");
    m_bufferSizes = map->getProperty("/Host/AudioDeviceBufferSizes");
    m_sampleRates = map->getProperty("/Host/AudioDeviceSampleRates");
    m_upSampleRates = map->getProperty("/Host/AudioDeviceUpSampleRates");

    m_audioInfo->setSampleRate(safeSampleRate(parseUnsigned(currentText(m_sampleRates))));
    bool numeric = false;
    const unsigned frames = parseUnsigned(currentText(m_bufferSizes), &numeric);
    const unsigned maxFrames = m_host ? m_host->maxFrames() : ulvoHost::kMaxFrames;
    m_audioInfo->setBufferSize(std::min(numeric ? frames : kFallbackBufferSize, maxFrames));

    const QStringList outputs = outputChannelList();
    m_masterOutput = registerProperty(
        "MasterOutput", StringListTranslator::createInitialState(0, 0, outputs, 0, false), Observe | Listed);
    m_cueOutput = registerProperty(
        "CueOutput", StringListTranslator::createInitialState(0, 0, outputs, 0, false), Observe | Listed);
    m_currentDeviceName = currentText(m_audioDevices);
    m_audioDevices->addObserver(this);
    m_sampleRates->addObserver(this);

    m_memoryUsed = registerProperty("MemoryUsed", memoryState(), 0);
    m_memoryPeak = registerProperty("MemoryPeak", memoryState(), 0);
    registerProperty(
        "Shift", TwoStateTranslator::createInitialState(false, false, "NotPressed", "Pressed", false), Force);

    setTimeAndDateFormatStringsForLibrarian();
    const int analyzers = Configuration::isEmbedded(map.get())
        ? 2
        : m_layout.numberOfDecks + LibrarianController::kNumberOfBrowserAnalyzers;
    const std::pair<double, double> tempoRange { m_preferences->tempoMinLimit(), m_preferences->tempoMaxLimit() };
    const auto history = Configuration::isEmbedded(map.get()) ? LibrarianTrackDataEnums::AddToHistorylistOfTracksDevice
        : Configuration::isULVODJ(map.get())                  ? LibrarianTrackDataEnums::AddToCurrentHistorylist
                                                              : LibrarianTrackDataEnums::NoHistory;
    auto* factory = new LibrarianTrackDataFactory(m_librarian, m_fileFormats,
        std::make_shared<AnalysisManager>(analyzers, m_switches.analysis), tempoRange, history, nullptr);
    m_trackDataFactory = ulvo::refptr<ITrackDataFactory>(factory);

    initLibrarianController();
    factory->setLibrarianController(m_librarianController);

    if (Configuration::hasAnalytics(map.get()))
        m_analytics = ulvo::refptr<GoogleAnalyticsController>(new GoogleAnalyticsController(this, map.get()));
    if (m_layout.hasZoneOut) {
        m_zoneOutSwitch = map->getProperty("/Client/Librarian/ZoneOut/Active");
        m_zoneOutSwitch->addObserver(this);
    }
}

void VantorClient::initLibrarianController()
{
    const ulvo::refptr<StateMap> map = stateMap();
    m_librarianChildren = std::make_unique<VantorLibrarianChildren>(
        map.get(), m_timer.get(), m_librarian, m_jobController, m_fileFormats);
    // Library broadcasts travel between peers only over a network exchange.
    if (m_network)
        m_broadcastController = ulvo::refptr<BroadcastController>(new BroadcastController(m_network, this, map.get()));
    LibrarianControllerSetup setup;
    setup.broadcastController = m_broadcastController;
    setup.trackDataFactory = m_trackDataFactory;
    setup.timer = m_timer.get();
    setup.librarian = m_librarian;
    setup.deviceManager = m_deviceManager;
    setup.jobController = m_jobController;
    setup.defaultDevicePath
        = locationDirectory(map.get(), QLatin1String(LocationControl::kLibraryPath)).path().toStdString();
    setup.children = m_librarianChildren.get();
    auto browserJobs = std::make_shared<LibraryBrowserJobs>();
    // Packing to a drive's list is a job of the export library above the
    // library jobs; the controller's preferences go with it.
    browserJobs->setImportUniversalTrackIdsToListJobMaker(
        [](std::shared_ptr<librarian::Librarian> librarian, LibrarianController* controller, int listType,
            int databaseType, const QString& destination, const std::vector<long long>& universalIds,
            const std::vector<std::string>& listPath, StateMap* map) -> std::unique_ptr<ThreadWeaver::JobInterface> {
            if (!controller)
                return nullptr;
            return std::unique_ptr<ThreadWeaver::JobInterface>(ImportUniversalTrackIdsToListJob::create(
                std::move(librarian), ulvo::refptr<LibrarianController>(controller),
                static_cast<librarian::EListType>(listType), static_cast<librarian::EDatabaseType>(databaseType),
                ImportUniversalTrackIdsToListJob::libraryFolderOf(destination),
                QVector<qint64>(universalIds.begin(), universalIds.end()), listPath, map, controller->preferences()));
        });
    setup.browserJobs = std::move(browserJobs);
    setup.nfs = m_nfs;
    setup.preferences = PreferencePaths::library(map.get());
    m_librarianController = ulvo::refptr<LibrarianController>(new LibrarianController(this, map.get(), setup));

    LibrarianController* const controller = m_librarianController.get();
    // The computer's library is open: tag edits a crash left owed are written.
    controller->keepTagEditsIn(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/kepttagedits.json"));
    if (DevicesController* devices = controller->devicesControllerPtr()) {
        DevicesController::BlockerSources sources;
        sources.stateMap = map.get();
        sources.numberOfDecks = static_cast<unsigned>(m_layout.numberOfDecks);
        sources.jobController = m_jobController.lock();
        sources.zonePlayer = controller->zonePlayerController();
        const QPointer<AnalysisController> analysis(controller->analysisController());
        const ulvo::weakptr<LibrarianController> librarian(controller);
        sources.analysisUsesDrive = [analysis, librarian](const QString& root) {
            const ulvo::refptr<LibrarianController> held = librarian.lock();
            if (!analysis || !held)
                return false;
            const auto uses = [analysis, root] {
                return analysis
                    && (analysis->isTrackFromPathInQueue(root) || analysis->isTrackFromPathCurrentlyAnalyzed(root));
            };
            if (QThread::currentThread() == analysis->thread())
                return uses();
            // The analysis lives on the main thread; an exit in progress may
            // be waiting for the caller, so then the answer is "no".
            if (held->isClosing())
                return false;
            bool result = false;
            QMetaObject::invokeMethod(
                analysis.data(), [&result, uses] { result = uses(); }, Qt::BlockingQueuedConnection);
            return result;
        };
        devices->setBlockerSources(std::move(sources));
        if (m_fileTransferController)
            m_fileTransferController->setDeviceModel(devices->localMigratedDeviceModel());
    }
}

NetworkApplicationVersionObserver* VantorClient::networkApplicationVersionObserver() const
{
    return m_versionObserver.get();
}

void VantorClient::initFileSystem()
{
    const bool embedded = Configuration::isEmbedded(stateMap().get());
    if (m_switches.fileTransfer && m_network) {
        // Peers' files open through the factory like local files.
        const auto factory = std::make_shared<ulvoNfsFileFactory>(embedded);
        const std::uint64_t size = pageCacheSize();
        qCInfo(log_vantor) << "Page cache size set to" << size << "bytes";
        m_nfs = ulvoNfs::create(m_network, factory, size);
        factory->setNfs(m_nfs);
        m_fileTransferController = ulvo::refptr<FileTransferController>(new FileTransferController(
            m_nfs, factory, this, stateMap().get(), PreferencePaths::network(stateMap().get())));
        // A player tells its user of peers running another version.
        if (embedded) {
            m_versionObserver = ulvo::refptr<NetworkApplicationVersionObserver>(new NetworkApplicationVersionObserver);
            connect(m_network.get(), &ulvoNetworkExchange::AbstractNetwork::hostAdded, m_versionObserver.get(),
                &NetworkApplicationVersionObserver::onNetworkHostAdded);
        }
        m_fileFactory = factory;
    } else {
        m_fileFactory = std::make_shared<ulvoFileFactory>(embedded);
    }
    m_fileFormats = std::make_shared<ulvoFileFormats>(m_fileFactory);
    m_supportedFileTypes = registerProperty("SupportedFileTypes",
        StringListTranslator::createInitialState(0, 0, ulvoFileFormats::supportedReadExtensions(), 0, false), Force);
    m_pageCacheStatisticsEnabled = registerProperty(
        "EnablePageCacheStatistics", TwoStateTranslator::createInitialState(false, false, "OFF", "ON", false), Listed);
    m_pageCacheStatistics = registerProperty("PageCacheStatistics", StringTranslator::createInitialState(), 0);
}

void VantorClient::initEngine(IProgressInterface* progress)
{
    const ulvo::refptr<StateMap> map = stateMap();
    // The engine follows the preferences where the client keeps them.
    const EnginePreferences preferences = PreferencePaths::engine(map.get());
    ulvo::refptr<VantorEngine> engine(new VantorEngine(
        map.get(), m_timer.get(), m_deviceManager.get(), m_locationControl.get(),
        [](const QString& path, StateMap* into) { return ConfigurationFile::readStateMapTextFile(path, into, {}); },
        m_switches.trackDecks, &preferences));
    const auto setCurrentText = [](const ulvo::refptr<Property>& property, unsigned value) {
        const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
        if (auto* list = qobject_cast<StringListTranslator*>(translator.get()))
            list->setString(QString::number(value));
    };
    if (Configuration::overrideSampleRate(map.get())) {
        setCurrentText(m_sampleRates, Configuration::sampleRate(map.get()));
        m_audioInfo->setSampleRate(Configuration::sampleRate(map.get()));
    }
    if (Configuration::overrideBufferSize(map.get()))
        setCurrentText(m_bufferSizes, Configuration::defaultBufferSize(map.get()));
    if (Configuration::hasUpsamplingRate(map.get()))
        setCurrentText(m_upSampleRates, Configuration::upsamplingRate(map.get()));
    if (Configuration::hasDefaultBufferSize(map.get()))
        setCurrentText(m_bufferSizes, Configuration::defaultBufferSize(map.get()));
    const ulvo::refptr<Translator> upSampleRates
        = m_upSampleRates ? m_upSampleRates->translator() : ulvo::refptr<Translator>();
    const auto* upSampleList = qobject_cast<StringListTranslator*>(upSampleRates.get());
    qCInfo(log_vantor) << "Sample rate:" << m_audioInfo->sampleRate();
    qCInfo(log_vantor) << "Upsampling rates:" << (upSampleList ? upSampleList->getQStringList() : QStringList());
    m_audioInfo->setSampleRate(safeSampleRate(m_audioInfo->sampleRate()));

    engine->initEngine(progress, m_trackDataFactory.get(), m_librarianController.get(), m_network.get());
    engine->setAudioInfo(m_audioInfo.get());
    if (auto* zone = dynamic_cast<ZonePlayerController*>(
            m_librarianController.get() ? m_librarianController->zonePlayerController() : nullptr);
        zone && engine->mixer())
        engine->mixer()->setZonePlayerController(ulvo::refptr<ZonePlayerController>(zone));
    m_engine = engine;
    m_audioEngine.store(m_engine.get(), std::memory_order_release);

    m_audioProbe = ulvoFreezeDetector::Controller::get()->createProbe(QStringLiteral("Audio"), 60000);
    m_audioProbeForAudio.store(m_audioProbe.get(), std::memory_order_release);
}

void VantorClient::detachStartupProgress()
{
    if (m_migrationProgressObserver)
        m_migrationProgressObserver->detach();
}

QString VantorClient::getSlotLabel(const QString& path)
{
    return USBSlotInformation::getLabel(path, stateMap().get());
}

int VantorClient::getSlotDeviceType(const QString& path)
{
    return USBSlotInformation::getType(path, stateMap().get());
}

void VantorClient::initAssignmentSystem()
{
    ulvoAssignments::initialize();
    if (m_assignments)
        return;
    StateMap* map = stateMap().get();
    const QString presetFolder
        = StringTranslator::stringFromProperty(map, QStringLiteral("/Client/Locations/AssignmentPath"))
        + QStringLiteral("/PresetAssignmentFiles/%1").arg(Configuration::getName(map));
    QString userFolder
        = StringTranslator::stringFromProperty(map, QStringLiteral("/Client/Locations/UserAssignmentPath"));
    if (Configuration::isKS05(map) || Configuration::isTessaro(map) || Configuration::isEmbedded(map))
        userFolder.clear();
    // The mapping scripts import what the program ships in its "qml" folder too.
    m_assignments = ulvo::refptr<ulvoAssignments::Controller>(new ulvoAssignments::Controller(
        m_host ? m_host->identifier() : nullptr, { presetFolder }, userFolder, this, "Assignments", map, true,
        PreferencePaths::assignments(map), m_quit, { ulvoUtils::qml::applicationImportPath() }));
    if (m_engine && m_engine->syncControl())
        if (GlobalSyncControl* global = m_engine->syncControl()->globalSyncControl())
            if (const ulvo::refptr<GlobalSyncable>& syncable = global->globalSyncable())
                syncable->setMidiSync(m_assignments->midiSync());
}

void VantorClient::prepareExit()
{
    // The mapping root stays a child of the client's node until the client
    // goes; only its MIDI devices and threads stop here.
    if (m_assignments)
        m_assignments->prepareExit();
    if (m_deviceManager) {
        if (const ulvo::refptr<ulvoCombinedDevice> device = m_deviceManager->currentAudioDevice())
            device->stop();
    }
    if (m_librarianController) {
        m_librarianController->prepareExit();
        m_librarianController->waitForEdits();
    }
    if (m_engine)
        m_engine->prepareExit();
    m_deviceManager = {};
}

void VantorClient::audio(ulvoAudioDevice*, int, float** inputs, int numberOfOutputs, float** outputs, int frames)
{
    if (ulvoFreezeDetector::Probe* probe = m_audioProbeForAudio.load(std::memory_order_acquire))
        probe->ping();
    if (VantorTimer* timer = m_audioTimer.load(std::memory_order_acquire); timer && m_host)
        timer->setAbsoluteTimeAtRenderStartInNanoSeconds(
            static_cast<std::int64_t>(m_host->absoluteTimeAtRenderStartinNanoSeconds()));

    VantorRoute route;
    VantorEngine* const engine = m_audioEngine.load(std::memory_order_acquire);
    if (outputs && engine) {
        routeOutputs(m_layout, m_choices, outputs, numberOfOutputs, route);
        engine->audio(route.master, route.channelOutputs, route.cue, route.zone, route.nullPair, route.furtherChannels1,
            route.furtherChannels2, frames);
    } else if (inputs && engine) {
        engine->audio(
            nullptr, nullptr, nullptr, nullptr, route.nullPair, route.furtherChannels1, route.furtherChannels2, frames);
    }
}

bool VantorClient::sampleRateChanged(unsigned sampleRate)
{
    m_audioInfo->setSampleRate(safeSampleRate(sampleRate));
    VantorEngine* const engine = m_audioEngine.load(std::memory_order_acquire);
    if (!engine)
        return false;
    engine->setAudioInfo(m_audioInfo.get());
    return true;
}

void VantorClient::setSafeSampleRateAndBufferSize(unsigned sampleRate, unsigned bufferSize)
{
    m_audioInfo->setSampleRate(safeSampleRate(sampleRate));
    m_audioInfo->setBufferSize(bufferSize);
}

QString VantorClient::currentText(const ulvo::refptr<Property>& property) const
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    return translator ? translator->string() : QString();
}

void VantorClient::stateChanged(Property* property)
{
    if (!property)
        return;
    if (property == m_audioDevices.get()) {
        const QString name = currentText(m_audioDevices);
        if (name != m_currentDeviceName) {
            m_currentDeviceName = name;
            updateChannelList();
        }
    } else if (property == m_masterOutput.get()) {
        m_choices.masterPair.store(StringListTranslatorUtils::currentIndexFromState(property->state()));
    } else if (property == m_cueOutput.get()) {
        m_choices.cuePair.store(StringListTranslatorUtils::currentIndexFromState(property->state()));
    } else if (property == m_sampleRates.get()) {
        if (m_audioEngine.load(std::memory_order_acquire))
            m_audioInfo->setSampleRate(safeSampleRate(parseUnsigned(currentText(m_sampleRates))));
    } else if (property == m_zoneOutSwitch.get()) {
        setZoneOutActive(TwoStateTranslator::getStateFromState(property->state()));
    }
}

ulvo::refptr<ulvoAudioDevice> VantorClient::currentAudioDevice() const
{
    const ulvo::refptr<ulvoCombinedDevice> device
        = m_deviceManager ? m_deviceManager->currentAudioDevice() : ulvo::refptr<ulvoCombinedDevice>();
    return device ? device->mainAudioDevice() : ulvo::refptr<ulvoAudioDevice>();
}

QStringList VantorClient::outputChannelList() const
{
    const ulvo::refptr<ulvoAudioDevice> device = currentAudioDevice();
    return device ? ::outputChannelList(device->numberOfChannels()) : QStringList();
}

void VantorClient::replaceOutputChoice(const ulvo::refptr<Property>& property, const QStringList& list, int index)
{
    if (property)
        stateMap()->sendStateReplace(
            property.get(), StringListTranslator::createInitialState(index, index, list, 0, false));
}

void VantorClient::updateChannelList()
{
    const ulvo::refptr<ulvoAudioDevice> device = currentAudioDevice();
    if (!device)
        return;
    const int channels = device->numberOfChannels();
    const QStringList list = outputChannelList();
    const int master = std::max(static_cast<int>(list.indexOf(currentText(m_masterOutput))), 0);
    int cue = static_cast<int>(list.indexOf(currentText(m_cueOutput)));
    if (channels >= 2 && m_layout.hasCueChannel)
        cue = 1 % (channels / 2);
    replaceOutputChoice(m_masterOutput, list, master);
    replaceOutputChoice(m_cueOutput, list, cue);
}

void VantorClient::idle()
{
    // The engine runs its own idle cycle on its 35 ms timer.
    if (m_idleTicks++ < kIdleTicksPerHousekeeping - 1)
        return;
    // The network file service's page-cache statistics join here with it.
    updateMemoryMetrics();
    m_idleTicks = 0;
    if (m_assignments)
        m_assignments->idle();
    if (m_librarian)
        m_librarian->cleanupStailCache();
}

std::int64_t VantorClient::residentMemoryFromProc()
{
    // "size resident shared text lib data dt", in pages.
    std::FILE* file = std::fopen("/proc/self/statm", "re");
    if (!file)
        return -1;
    char text[256] = {};
    const std::size_t length = std::fread(text, 1, sizeof(text) - 1, file);
    std::fclose(file);
    unsigned long long size = 0;
    unsigned long long resident = 0;
    if (length == 0 || std::sscanf(text, "%llu %llu", &size, &resident) != 2)
        return -1;
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pageSize > 0 ? static_cast<std::int64_t>(resident) * pageSize : -1;
}

void VantorClient::updateMemoryMetrics()
{
    const std::int64_t bytes = m_residentMemory ? m_residentMemory() : -1;
    const int current = bytes > 0 ? static_cast<int>(std::min<std::int64_t>(bytes >> 20, kMemoryRange)) : 0;
    const ulvo::refptr<StateMap> map = stateMap();
    if (m_memoryUsed)
        map->sendStateReplace(
            m_memoryUsed.get(), IntegerTranslator::createInitialState(current, -kMemoryRange, kMemoryRange));
    if (m_memoryPeak && current > integerValue(m_memoryPeak)) {
        map->sendStateReplace(
            m_memoryPeak.get(), IntegerTranslator::createInitialState(current, -kMemoryRange, kMemoryRange));
        if (current > m_memoryWarningThreshold) {
            qCWarning(log_vantor) << "void VantorClient::updateMemoryMetrics()"
                                  << "MEMORY WARNING: Memory exceeded a Threshold; Current:" << current << "MB";
            m_memoryWarningThreshold += kMemoryWarningStepMiB;
        }
    }
}

std::uint64_t VantorClient::pageCacheSize()
{
    return pageCacheSize(QCoreApplication::arguments());
}

std::uint64_t VantorClient::pageCacheSize(const QStringList& arguments)
{
    const int at = static_cast<int>(arguments.indexOf(QStringLiteral("-pagecachesize")));
    if (at < 0 || at + 1 >= arguments.size())
        return kDefaultPageCacheSize;
    bool ok = false;
    const qulonglong size = arguments.at(at + 1).toULongLong(&ok);
    return ok && size != 0 ? size : kDefaultPageCacheSize;
}

QStringList VantorClient::folderDrives(const QStringList& arguments)
{
    QStringList folders;
    for (int at = 0; at + 1 < arguments.size(); ++at)
        if (arguments.at(at) == QLatin1String("-folderdrive") && !folders.contains(arguments.at(at + 1)))
            folders << arguments.at(at + 1);
    return folders;
}

std::string VantorClient::dateFormatForShortFormat(const QString& shortFormat)
{
    const int day = static_cast<int>(shortFormat.indexOf(QLatin1Char('d')));
    const int month = static_cast<int>(shortFormat.indexOf(QLatin1Char('M')));
    return day < 0 || month < 0 || day < month ? "%d/%m/%Y" : "%m/%d/%Y";
}

void VantorClient::setTimeAndDateFormatStringsForLibrarian()
{
    if (!m_librarian)
        return;
    const std::string date = dateFormatForShortFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
    m_librarian->setDateFormatString(date);
    m_librarian->setTimeAndDateFormatString(date + " %H:%M:%S");
}

LibrarianController* VantorClient::librarianController() const
{
    return m_librarianController.get();
}

VantorEngine* VantorClient::engine() const
{
    return m_engine.get();
}
