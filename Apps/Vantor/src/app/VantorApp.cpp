#include "app/VantorApp.h"

#include "ConfigurationFile.h"
#include "DebugSwitch.h"
#include "VantorTranslatorFactory.h"
#include "app/ProgressManager.h"
#include "app/VantorGUI.h"
#include "app/VantorSplashScreen.h"
#include "client/VantorClient.h"
#include "crash/CrashHandler.h"
#include "qml/VantorQmlTypes.h"
#include "scriptroot/ScriptFolders.h"

#include "devices/ulvohost.h"

#include "engine/hardwaremixer/mixersimulator.h"

#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"

#include "network/networklogging.h"
#include "network/statemirror/statemapnetworkadapter.h"

#include "state/files/configuration.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"

#include "ulvo/logging.h"
#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <atomic>

namespace
{

const char* const kMainProbe = "Main";
const char* const kSavePoolProbe = "AsyncSingleProbe";
const char* const kThreadPoolProbe = "MainThreadPoolProbe";
const char* const kLibraryFolder = "Korvel Library";
const char* const kSplashScreenUrl = "qrc:/SplashScreen.qml";
constexpr int kSocketCountLimit = 16777216;

bool hasArgument(const char* argument)
{
    return QCoreApplication::arguments().contains(QLatin1String(argument));
}

QString applicationString(const char* property)
{
    return QCoreApplication::instance()->property(property).toString();
}

// One start-up step: its value and its translated message.
void setProgress(IProgressInterface* progress, float value, const char* message)
{
    progress->setProgress(value, VantorApp::tr(message, "Splash screen progress message"));
}

// The largest directory socket count seen in this process.
std::atomic<int> s_largestNumberOfDirectorySockets { 0 };

} // namespace

VantorApp::VantorApp(QObject* parent)
    : QObject(parent)
{
    QThread::currentThread()->setObjectName(QStringLiteral("Main Thread"));
    ulvoFreezeDetector::Controller* freeze = ulvoFreezeDetector::Controller::get();
    m_mainProbe = freeze->createProbe(QLatin1String(kMainProbe), kProbeTimeoutMs);
    if (hasArgument("-freezeCheckThreadPools")) {
        m_savePoolProbe = freeze->createThreadPoolProbe(
            QLatin1String(kSavePoolProbe), AsynchronousLibrarianRunner::getSavePool(), kProbeTimeoutMs);
        m_threadPoolProbe = freeze->createThreadPoolProbe(
            QLatin1String(kThreadPoolProbe), QThreadPool::globalInstance(), kProbeTimeoutMs);
    }
    patchQuick();
    registerLibrarianTypes();
}

VantorApp::~VantorApp()
{
    // The jobs are asked to stop at once (the track lists being read among
    // them): the controller's own end, which asks the same, may come late,
    // when its last holder lets go.
    if (m_jobController)
        m_jobController->cancelAllJobs();
    m_jobController.reset();
    if (m_client)
        m_client->prepareExit();
    m_idleTimer.stop();
    // Audio stops and the device configuration is saved.
    m_host.reset();
    if (m_gui) {
        m_gui->hide();
        m_gui.reset();
    }
    if (m_discoverer) {
        m_discoverer->stop();
        m_discoverer.reset();
    }
    // Library work still queued runs to its end; then "/Client/" is saved.
    m_client.reset();
    m_mixerSimulator.reset();
    if (m_stateMap)
        m_stateMap->setStateDeSerializer(nullptr);
    m_stateMap.reset();
    ulvoNetworkExchange::waitForClose(m_network, kNetworkClosePolls);
    m_vfsHandler.reset();
    m_vfs.reset();
}

void VantorApp::initialize()
{
    const QStringList arguments = QCoreApplication::arguments();

    m_stateMap = ulvo::refptr<VantorStateMap>(new VantorStateMap(new VantorTranslatorFactory));
    m_stateMap->captureIdleThreadId();
    ConfigurationFile::parseConfigurationFileToStateMap(m_stateMap.get(), arguments);
    ulvoCrashHandler::initCrashHandler(m_stateMap.get());
    m_debugController = DebugSwitch::createIfRequested(m_stateMap.get(), arguments);

    if (isNetworkEnabled())
        initNetwork();

    m_jobController = ulvo::refptr<JobController>(new JobController(nullptr, m_stateMap.get()));
    // The debug mode's "Spawn Fake Jobs" shows the job views at work.
    m_jobController->setFakeJobsAllowed(hasArgument("-aaa"));

    VantorGUI::chooseSceneGraphBackend();
    const std::unique_ptr<IProgressInterface> progress = createProgress();
    m_progress = progress.get();
    struct ProgressReset {
        IProgressInterface*& progress;
        ~ProgressReset() { progress = nullptr; }
    } progressReset { m_progress };

    if (m_network)
        initNetworkProperties();

    m_paths = buildPathMap(m_stateMap.get());
    ulvo::refptr<VantorClient> client = createAndInitialize(progress.get());
    m_gui->raise();
    m_gui->checkInitialFullScreenState();
    if (auto* splash = dynamic_cast<VantorSplashScreen*>(progress.get())) {
        splash->raise();
        splash->close();
    }
    // The progress display goes with this function.
    client->detachStartupProgress();
    handOver(std::move(client));
    startIdle();
}

void VantorApp::initNetwork()
{
    m_discoverer = ulvoDiscoverer::create(false, QCoreApplication::organizationName(),
        QCoreApplication::applicationName(), applicationString("VersionRevision"), applicationString("ProductCode"),
        ulvoDiscoverer::Receiver::listenPort(QCoreApplication::arguments()));
    const NetworkSwitches switches = readNetworkSwitches(QCoreApplication::arguments(), QCoreApplication::instance());
    if (switches.syncing)
        qCInfo(log_vantor) << "Syncing Over Network enabled!";
    if (switches.fileTransfer)
        qCInfo(log_vantor) << "Network File Transfer enabled!";
    m_network = ulvoNetworkExchange::create(m_discoverer, offeredServices(switches));
}

void VantorApp::initNetworkProperties()
{
    m_numberOfDirectorySockets = m_stateMap->registerProperty("/Network/NumberOfDirectorySockets",
        IntegerTranslator::createInitialState(0, -kSocketCountLimit, kSocketCountLimit), false);
    connect(m_network.get(), &ulvoNetworkExchange::AbstractNetwork::numberOfDirectorySocketsChanged, this,
        &VantorApp::onNumberOfDirectorySocketsChanged);
    m_network->init();
    const QString uuid = m_discoverer->getUuid().toString();
    m_networkId = m_stateMap->registerProperty(
        "/Network/NetworkId", StringTranslator::createInitialState(uuid.toStdString(), false), false);
    qCInfo(log_vantor) << "Local UUID:" << uuid;
}

std::unique_ptr<IProgressInterface> VantorApp::createProgress()
{
    if (!showsSplashScreen(QCoreApplication::arguments(), m_stateMap.get()))
        return std::make_unique<ProgressManager>();
    return std::make_unique<VantorSplashScreen>(QUrl(QLatin1String(kSplashScreenUrl)));
}

ulvo::refptr<VantorClient> VantorApp::createAndInitialize(IProgressInterface* progress)
{
    setProgress(progress, 0.1f, QT_TRANSLATE_NOOP("VantorApp", "Initializing File System"));
    initContent(m_paths);
    setProgress(progress, 0.2f, QT_TRANSLATE_NOOP("VantorApp", "Creating Host"));
    m_host = ulvo::refptr<ulvoHost>(new ulvoHost(m_paths, m_stateMap.get(), false));
    setProgress(progress, 0.3f, QT_TRANSLATE_NOOP("VantorApp", "Initializing Host"));
    m_host->init(applicationString("Version"));
    setProgress(progress, 0.4f, QT_TRANSLATE_NOOP("VantorApp", "Creating Client"));
    VantorClientSwitches switches = VantorClientSwitches::fromArguments(QCoreApplication::arguments());
    switches.fileTransfer = isFileTransferEnabled();
    ulvo::refptr<VantorClient> client(new VantorClient(m_host.get(), m_host->stateMap().get(), m_host->deviceManager(),
        m_network.get(), m_jobController.get(), std::move(switches)));
    setProgress(progress, 0.5f, QT_TRANSLATE_NOOP("VantorApp", "Initializing Client"));
    client->init(progress);
    setProgress(progress, 0.6f, QT_TRANSLATE_NOOP("VantorApp", "Initializing Engine"));
    client->initEngine(progress);
    setProgress(progress, 0.7f, QT_TRANSLATE_NOOP("VantorApp", "Creating Graphical User Interface"));
    m_gui = ulvo::refptr<VantorGUI>(
        new VantorGUI(nullptr, m_host->stateMap().get(), client->librarianController(), m_jobController.get(),
            client->networkApplicationVersionObserver(), client->engine(), client->librarian(), m_network));
    // Properties registered from here on take no saved values.
    m_stateMap->setStateDeSerializer(nullptr);
    m_gui->init();
    setProgress(progress, 0.8f, QT_TRANSLATE_NOOP("VantorApp", "Initializing Graphical User Interface"));
    m_gui->loadVantorUI();
    QCoreApplication::processEvents();
    setProgress(progress, 1.0f, QT_TRANSLATE_NOOP("VantorApp", "Complete"));
    // The command line's count was checked before start-up.
    if (const std::optional<int> channels = MixerSimulator::requestedChannels(QCoreApplication::arguments());
        channels && MixerSimulator::isValidChannelCount(*channels)) {
        MixerSimulator::logStart(*channels);
        m_mixerSimulator = ulvo::refptr<MixerSimulator>(new MixerSimulator(m_stateMap.get(), *channels));
    }
    return client;
}

void VantorApp::handOver(ulvo::refptr<VantorClient> client)
{
    client->initAssignmentSystem();
    m_client = std::move(client);
    // Only from here on do the host's audio callbacks reach the client.
    m_host->setClient(m_client.get());
    // Start-up is complete: the library browser's background workers may run.
    if (LibrarianController* librarian = m_client->librarianController())
        librarian->startWorker();
}

bool VantorApp::showsSplashScreen(const QStringList& arguments, StateMap* map)
{
    return !arguments.contains(QStringLiteral("-noSplashScreen")) && Configuration::hasSplashScreen(map);
}

void VantorApp::startIdle()
{
    m_idleTimer.setInterval(kIdleIntervalMs);
    connect(&m_idleTimer, &QTimer::timeout, this, &VantorApp::idle);
    m_idleTimer.start();
    ulvoFreezeDetector::Controller* freeze = ulvoFreezeDetector::Controller::get();
    freeze->setFreezeCallback(&VantorApp::freezeCallback);
    freeze->startDetection();
}

QStringList VantorApp::contentFolders()
{
    return { applicationDirPath() + QStringLiteral("Content"), scriptroot::contentFolder() };
}

void VantorApp::initContent(PathMap& paths)
{
    // The packages of the content folders, served under "vfs:" names from
    // here on (the device list among them).
    m_vfs = ulvo::refptr<ulvoVfs>(new ulvoVfs);
    m_vfsHandler = std::make_unique<ulvoVfsFileEngineHandler>(m_vfs);
    const QStringList folders = contentFolders();
    for (const QString& folder : folders)
        (void)m_vfs->watchPath(folder.toUtf8().constData());
    paths["VantorContent"] = folders.first().toStdString();
}

void VantorApp::idle()
{
    m_mainProbe->ping();
    if (m_host)
        m_host->idle();
    if (m_client)
        m_client->idle();
    if (m_gui)
        m_gui->idle();
}

void VantorApp::onNumberOfDirectorySocketsChanged(int numberOfDirectorySockets)
{
    int largest = s_largestNumberOfDirectorySockets.load();
    if (numberOfDirectorySockets > largest) {
        s_largestNumberOfDirectorySockets = numberOfDirectorySockets;
        qCInfo(log_vantor_network) << "Number of directory sockets changed:" << numberOfDirectorySockets;
    }
    if (!m_numberOfDirectorySockets)
        return;
    if (auto* integer = dynamic_cast<IntegerTranslator*>(m_numberOfDirectorySockets->translator().get()))
        integer->setUnnormalized(numberOfDirectorySockets);
}

QString VantorApp::applicationDirPath()
{
    QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

VantorApp::NetworkSwitches VantorApp::readNetworkSwitches(const QStringList& arguments, const QObject* application)
{
    const auto on = [&](const char* defaultProperty, const char* enable, const char* disable) {
        return (application->property(defaultProperty).toBool() || arguments.contains(QLatin1String(enable)))
            && !arguments.contains(QLatin1String(disable));
    };
    NetworkSwitches switches;
    switches.network = on("EnableNetworkDefault", "-enableNetwork", "-disableNetwork");
    switches.syncing = on("EnableSyncingOverNetworkDefault", "-enableSyncingOverNetwork", "-disableSyncingOverNetwork");
    switches.fileTransfer
        = on("EnableFiletransferDefault", "-enableFileTransfer", "-disableFileTransfer") && switches.network;
    return switches;
}

bool VantorApp::isNetworkEnabled()
{
    return readNetworkSwitches(QCoreApplication::arguments(), QCoreApplication::instance()).network;
}

bool VantorApp::isSyncingOverNetworkEnabled()
{
    return readNetworkSwitches(QCoreApplication::arguments(), QCoreApplication::instance()).syncing;
}

bool VantorApp::isFileTransferEnabled()
{
    return readNetworkSwitches(QCoreApplication::arguments(), QCoreApplication::instance()).fileTransfer;
}

QList<ulvoNetworkExchange::ServiceInfo> VantorApp::offeredServices(const NetworkSwitches& switches)
{
    QList<ulvoNetworkExchange::ServiceInfo> services;
    services.append({ StateMapNetworkAdapter::serviceName(), false });
    services.append({ QStringLiteral("Broadcast"), true });
    if (switches.syncing)
        services.append({ QStringLiteral("Syncing"), true });
    services.append({ QStringLiteral("TimeSynchronization"), true });
    services.append({ QStringLiteral("BeatInfo"), true });
    if (switches.fileTransfer)
        services.append({ QStringLiteral("FileTransfer"), true });
    return services;
}

VantorApp::PathMap VantorApp::buildPathMap(StateMap* map)
{
    const QString userData
        = ulvoUtils::path::userAppFolder(applicationString("UserFileFolder"), QCoreApplication::organizationName());
    QString libraryBase = userData;
    if (!Configuration::isEmbedded(map))
        libraryBase = QDir(QStandardPaths::writableLocation(QStandardPaths::MusicLocation)).absolutePath();
    PathMap paths;
    paths["UserDataDir"] = userData.toStdString();
    paths["StateDirectory"] = ulvoUtils::path::cdAndCreate(userData, QStringLiteral("State")).toStdString();
    paths["VANTORLibrary"] = ulvoUtils::path::cdAndCreate(libraryBase, QLatin1String(kLibraryFolder)).toStdString();
    paths["KnownDeviceList"]
        = QStringLiteral("vfs:/Devices/%1/KnownDevices.xml").arg(Configuration::getName(map)).toStdString();
    return paths;
}

void VantorApp::freezeCallback(std::list<std::shared_ptr<ulvoFreezeDetector::Probe>> probes)
{
    ulvoFreezeDetector::logFrozenProbes(probes);
}
