#pragma once
// The application: creates every top-level part of the program in a fixed
// order (state tree, configuration, crash handler, network, job controller,
// progress display, user folders, audio host, client, interface, controller
// mappings), drives the main thread's idle work every 40 ms and takes it all
// down again in an order that stops audio and network traffic before their
// consumers go.

#include "VantorStateMap.h"
#include "network/discovery/discoverer.h"
#include "network/exchange/network.h"
#include "state/files/debugcontroller.h"
#include "ulvo/freezedetector.h"
#include "ulvo/refcounted.h"
#include "ulvo/vfs.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <list>
#include <map>
#include <memory>
#include <string>

class IProgressInterface;
class VantorClient;
class ulvoHost;
class JobController;
class MixerSimulator;
class Property;
class VantorGUI;

class VantorApp : public QObject
{
    Q_OBJECT
public:
    using PathMap = std::map<std::string, std::string>;

    static constexpr int kIdleIntervalMs = 40;
    static constexpr int kProbeTimeoutMs = 60000;
    static constexpr int kNetworkClosePolls = 10;

    explicit VantorApp(QObject* parent = nullptr);
    ~VantorApp() override;
    VantorApp(const VantorApp&) = delete;
    VantorApp& operator=(const VantorApp&) = delete;

    // Creates everything; once. A fatal condition ends the process.
    void initialize();

    ulvo::refptr<VantorStateMap> stateMap() const { return m_stateMap; }
    JobController* jobController() const { return m_jobController.get(); }
    VantorGUI* gui() const { return m_gui.get(); }
    ulvoHost* host() const { return m_host.get(); }
    // Null until start-up has handed the host over to it.
    VantorClient* client() const { return m_client.get(); }
    const PathMap& paths() const { return m_paths; }
    bool isIdleTimerActive() const { return m_idleTimer.isActive(); }

    // The folder that holds the installed program: the install prefix (the
    // executable's folder's parent), with a trailing separator.
    static QString applicationDirPath();
    // The folders whose packages the packed file system serves: the
    // program's "Content" folder and the user's content folder.
    static QStringList contentFolders();

    // The network switches: the application's Enable*Default properties and
    // the command line (a disabling switch wins; file transfer needs the network).
    struct NetworkSwitches {
        bool network = false;
        bool syncing = false;
        bool fileTransfer = false;
    };
    static NetworkSwitches readNetworkSwitches(const QStringList& arguments, const QObject* application);
    static bool isNetworkEnabled();
    static bool isSyncingOverNetworkEnabled();
    static bool isFileTransferEnabled();
    // The services offered with the network on, in their order.
    static QList<ulvoNetworkExchange::ServiceInfo> offeredServices(const NetworkSwitches& switches);

    // Whether start-up shows its splash screen: the configuration asks for
    // one and the command line has no "-noSplashScreen".
    static bool showsSplashScreen(const QStringList& arguments, StateMap* map);

    // The user folders ("UserDataDir", "StateDirectory", "VANTORLibrary",
    // "KnownDeviceList"), created when missing.
    static PathMap buildPathMap(StateMap* map);

    // Logs the frozen probes; ends nothing itself.
    static void freezeCallback(std::list<std::shared_ptr<ulvoFreezeDetector::Probe>> probes);

public slots:
    void idle();
    void onNumberOfDirectorySocketsChanged(int numberOfDirectorySockets);

private:
    void initNetwork();
    void initNetworkProperties();
    std::unique_ptr<IProgressInterface> createProgress();
    // Returns the client, not yet handed the host.
    ulvo::refptr<VantorClient> createAndInitialize(IProgressInterface* progress);
    void handOver(ulvo::refptr<VantorClient> client);
    void startIdle();
    void initContent(PathMap& paths);

    ulvo::refptr<ulvoHost> m_host;
    ulvo::refptr<VantorClient> m_client;
    ulvo::refptr<VantorGUI> m_gui;
    // "-simulateMixer": the stand-in hardware mixer, from the end of start-up.
    ulvo::refptr<MixerSimulator> m_mixerSimulator;
    QTimer m_idleTimer;
    ulvo::refptr<Property> m_numberOfDirectorySockets;
    ulvo::refptr<Property> m_networkId;
    IProgressInterface* m_progress = nullptr;
    ulvo::refptr<VantorStateMap> m_stateMap;
    ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> m_discoverer;
    ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> m_network;
    ulvo::refptr<JobController> m_jobController;
    ulvo::refptr<DebugController> m_debugController;
    ulvoFreezeDetector::ProbePtr m_mainProbe;
    ulvoFreezeDetector::ProbePtr m_savePoolProbe;
    ulvoFreezeDetector::ProbePtr m_threadPoolProbe;
    PathMap m_paths;
    ulvo::refptr<ulvoVfs> m_vfs;
    std::unique_ptr<ulvoVfsFileEngineHandler> m_vfsHandler;
};
