// netpeer: runs LAN discovery, and with "--exchange" the whole network
// exchange with a small state tree and its state mirror, and prints what
// happens, one line per event: what happened, whom it concerns (a uuid, a
// path, a logging category or "-") and the monotonic clock in milliseconds:
//   started <own uuid> <ms>
//   added <uuid> <ms> <addresses> <name>
//   beacon <uuid> <ms>
//   removed <uuid> <ms>
//   log <category> <ms> <message>    (warnings and worse)
// and with "--exchange":
//   listening <own uuid> <ms> <directory port> <service>=<port>,...
//   connected <uuid> <ms>            disconnected <uuid> <ms>
//   services <uuid> <ms> <ready services, comma-separated>
//   ping <uuid> <ms> <nanoseconds>
//   value <path> <ms> <JSON state>    (this tree's /Engine/DeckCount)
//   mirror <uuid> <ms> <path> <text>  (a mirror of the peer's property)
//   quitting - <ms>                  (/Client/Quit was set)
//   broadcast <uuid> <ms> <JSON>      (with "--broadcast-listen": a library
//                                    broadcast of the peer, compact JSON)
//   stopped - <ms> <milliseconds the shutdown took>
// and with "--exchange --services FileTransfer" the file service's lines
// (fileservice.h), and with "--timesync", "--beatinfo-enable UUID --count N"
// or "--sync" the networked player features' lines (playerfeatures.h).
// Options: "-discoPort <port>" (as the program takes it),
// "--maintenance-port <port>" (advertised in greetings without "--exchange",
// default 0), "--exchange", "--services LIST" (comma-separated services
// offered beside "StateMap" and "Broadcast"), and with FileTransfer among
// them "--nfs-name NAME" (the name announced), "--share DIR:NAME"
// (repeatable: a folder shared under a name) and "--drive-model DIR" (the
// folders below DIR as local drives, the migrated ones shared under their
// names), and "--broadcast-listen"; "--engine" runs the program's engine
// over this tree, its deck 1 playing "--play FILE" (playingengine.h).
// Standard input takes commands, one per line: "farewell" says farewell and
// quits, "quit" (or the end of input) quits without one, as the program
// does; with "--exchange" also "set /Engine/DeckCount <n>",
// "register <uuid> <path>", "setremote <uuid> <path> <JSON>", "status"
// (answered with "alive - <ms>"), "broadcast EVENT JSON" (a library
// broadcast to every peer; JSON the event's object), the file service's commands
// (fileservice.h) and with "--engine" "position DECK" (playingengine.h).
#include "network/discovery/discoverer.h"
#include "network/discovery/receiver.h"
#include "network/discovery/sender.h"
#include "network/exchange/network.h"
#include "network/nfs/ulvonfshost.h"
#include "network/player/broadcastcontroller.h"

#include "enginehost.h"
#include "fileservice.h"
#include "output.h"
#include "playerfeatures.h"
#include "playingengine.h"
#include "network/statemirror/statemapnetworkadapter.h"
#include "network/statemirror/statemirroraccess.h"

#include "engine/deck/instantdoubling.h"

#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <unistd.h>

namespace
{

using netpeer::plain;
using netpeer::print;
using netpeer::stamp;
using netpeer::uuidText;

QtMessageHandler s_defaultHandler = nullptr;

// Warnings and worse are printed as events too.
void printWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        print("log " + QByteArray(context.category ? context.category : "default") + ' ' + stamp() + ' ' + plain(text));
    if (s_defaultHandler)
        s_defaultHandler(type, context, text);
}

// Calls back on every change of the properties it observes.
class ChangeObserver : public Property::Observer, public ulvo::refcounted
{
public:
    explicit ChangeObserver(std::function<void(Property*)> changed)
        : m_changed(std::move(changed))
    {
    }
    void stateChanged(Property* property) override { m_changed(property); }

private:
    const std::function<void(Property*)> m_changed;
};

QString jsonOf(Property* property)
{
    QJsonObject json;
    if (const ulvo::refptr<Translator> translator = property->translator())
        translator->toJson(json, property->state());
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

// The network exchange, a state tree with /Engine/DeckCount and /Client/Quit,
// and the state mirror between this tree and the peers'.
class ExchangePeer : public QObject
{
public:
    // Over `engineHost`'s tree when the engine runs (its decks are mirrored
    // then, and it has its own deck count), else over a tree of its own.
    ExchangePeer(const ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer>& discoverer, const QStringList& services,
        const QString& nfsName, const QStringList& shares, const QString& driveRoot, bool broadcastListen,
        const netpeer::PlayerOptions& player, enginetool::EngineHost* engineHost)
        : m_map(
            engineHost ? engineHost->map : ulvo::refptr<StateMap>(new StateMap(new TranslatorFactory, nullptr, true)))
    {
        m_map->captureIdleThreadId();
        if (!engineHost)
            m_deckCount
                = m_map->registerProperty("/Engine/DeckCount", IntegerTranslator::createInitialState(4, 1, 8), true);
        m_quit = m_map->registerProperty(
            "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        m_localObserver = new ChangeObserver([this](Property* property) {
            if (property == m_quit.get()) {
                if (TwoStateTranslator::getStateFromState(property->state())) {
                    print("quitting - " + stamp());
                    QCoreApplication::quit();
                }
                return;
            }
            print("value " + QByteArray::fromStdString(property->path()) + ' ' + stamp() + ' '
                + jsonOf(property).toUtf8());
        });
        if (m_deckCount)
            m_deckCount->addObserver(m_localObserver.get());
        m_quit->addObserver(m_localObserver.get());
        m_mirrorObserver = new ChangeObserver([this](Property* property) { printMirror(property); });

        ulvoNetworkExchange::registerMetaTypes();
        QList<ulvoNetworkExchange::ServiceInfo> offered { { "StateMap", false }, { "Broadcast", true } };
        for (const QString& name : services)
            offered.append({ name, name == QLatin1String(ulvoNfsHost::kServiceName) });
        QStringList lowDelay = player.services();
        // The engine's clock and beat information.
        if (engineHost)
            lowDelay << QStringLiteral("TimeSynchronization") << QStringLiteral("BeatInfo");
        for (const QString& name : lowDelay) {
            if (!services.contains(name) && !std::any_of(offered.begin(), offered.end(), [&](const auto& service) {
                    return service.name == name;
                }))
                offered.append({ name, true });
        }
        m_network = ulvoNetworkExchange::create(discoverer, offered);
        connect(m_network.get(), &ulvoNetworkExchange::AbstractNetwork::hostAdded, this,
            [this](ulvo::refptr<ulvoNetworkExchange::Host> host) { follow(host); });
        m_network->init();
        // As the program offers it: peers may read what doubling a deck reads.
        m_adapter = new StateMapNetworkAdapter(m_map, m_network,
            std::make_shared<StateMirrorAccess>(
                StateMirrorAccess::defaultPatterns(), InstantDoubling::peerReadOnlyPaths()));
        m_client = engineHost
            ? engineHost->client
            : ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", m_map.get(), false));
        m_broadcasts
            = ulvo::refptr<BroadcastController>(new BroadcastController(m_network, m_client.get(), m_map.get()));
        if (broadcastListen)
            connect(m_broadcasts.get(), &BroadcastController::broadcastReceived, this,
                [](const QString& peerId, const QString& event, const QJsonObject& object) {
                    print("broadcast " + uuidText(QUuid(peerId)) + ' ' + stamp() + ' '
                        + plain(QString::fromUtf8(BroadcastController::envelope(event, object))));
                });
        if (services.contains(QLatin1String(ulvoNfsHost::kServiceName)))
            m_fileService = std::make_unique<netpeer::FileService>(
                m_network, nfsName, shares, driveRoot, m_client.get(), m_map.get());
        if (player.any())
            m_player = std::make_unique<netpeer::PlayerFeatures>(m_network, discoverer->getUuid(), player);

        QByteArray ports;
        const auto* network = static_cast<ulvoNetworkExchange::Network*>(m_network.get());
        for (const auto& server : network->threadHelper()->networkExchange()->getServiceServers())
            ports += (ports.isEmpty() ? "" : ",") + server->getServiceId().toLatin1() + '='
                + QByteArray::number(server->serverPort());
        print("listening " + uuidText(discoverer->getUuid()) + ' ' + stamp() + ' '
            + QByteArray::number(m_network->getPort()) + ' ' + ports);
    }

    const ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>& network() const { return m_network; }

    // The mirror, then the exchange, as the program takes them down.
    void shutdown()
    {
        if (m_player)
            m_player->shutdown();
        m_player.reset();
        m_broadcasts = {};
        m_fileService.reset();
        m_adapter.reset();
        ulvoNetworkExchange::waitForClose(m_network, 10);
    }

    void command(const QList<QByteArray>& words)
    {
        const QByteArray verb = words.value(0);
        if (verb == "status") {
            print("alive - " + stamp());
        } else if (verb == "set" && words.size() == 3 && words.at(1) == "/Engine/DeckCount" && m_deckCount) {
            if (auto* count = dynamic_cast<IntegerTranslator*>(m_deckCount->translator().get()))
                count->setUnnormalized(words.at(2).toInt());
        } else if (verb == "broadcast" && words.size() >= 3) {
            QJsonParseError error {};
            const QJsonDocument body = QJsonDocument::fromJson(words.mid(2).join(' '), &error);
            if (error.error != QJsonParseError::NoError || !body.isObject())
                qWarning().noquote() << "broadcast: the body is no JSON object:" << error.errorString();
            else
                m_broadcasts->sendBroadcast(QString::fromUtf8(words.at(1)), body.object());
        } else if (verb == "register" && words.size() == 3) {
            registerRemote(QUuid(words.at(1)), QString::fromUtf8(words.at(2)), 0);
        } else if (m_fileService && m_fileService->command(words)) {
        } else if (verb == "setremote" && words.size() >= 4) {
            const QString path = remotePath(QUuid(words.at(1)), "RemoteProperties" + words.at(2));
            writeText(m_map->findProperty(path.toStdString()), QString::fromUtf8(words.mid(3).join(' ')));
        }
    }

private:
    static QString remotePath(const QUuid& uuid, const QByteArray& name)
    {
        return QStringLiteral("/RemoteState/%1/%2").arg(uuid.toString(), QString::fromUtf8(name));
    }

    static void writeText(const ulvo::refptr<Property>& property, const QString& text)
    {
        const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
        if (auto* string = dynamic_cast<StringTranslator*>(translator.get()))
            string->setString(text);
    }

    // The peer's node appears once the mirror is attached to its service: try
    // again for a while until then.
    void registerRemote(const QUuid& uuid, const QString& path, int attempt)
    {
        const ulvo::refptr<AdapterHost> link = m_adapter ? m_adapter->link(uuid) : ulvo::refptr<AdapterHost>();
        if (!link || !link->hasService()) {
            if (attempt < 300)
                QTimer::singleShot(50, this, [=] { registerRemote(uuid, path, attempt + 1); });
            return;
        }
        writeText(m_map->findProperty(remotePath(uuid, "Register").toStdString()), path);
        if (const ulvo::refptr<Property> mirror = m_map->findProperty(link->mirrorPath(path).toStdString()))
            mirror->addObserver(m_mirrorObserver.get());
    }

    void printMirror(Property* property)
    {
        const QString text = StringTranslator::stringFromState(property->state());
        const QString full = QString::fromStdString(property->path());
        const QStringList parts = full.split(QLatin1Char('/'));
        const int at = full.indexOf(QLatin1String("/RemoteProperties"));
        if (text.isEmpty() || parts.size() < 3 || at < 0)
            return;
        print(
            "mirror " + parts.at(2).toLatin1() + ' ' + stamp() + ' ' + full.mid(at + 17).toUtf8() + ' ' + plain(text));
    }

    void follow(const ulvo::refptr<ulvoNetworkExchange::Host>& host)
    {
        const QByteArray uuid = uuidText(host->getUuid());
        using ulvoNetworkExchange::Host;
        connect(host.get(), &Host::isConnectedChanged, this, [uuid](ulvo::refptr<Host> h) {
            print((h->isConnected() ? "connected " : "disconnected ") + uuid + ' ' + stamp());
        });
        connect(
            host.get(), &Host::serviceIsReadyChanged, this, [uuid](ulvo::refptr<Host> h) { printServices(uuid, h); });
        connect(host.get(), &Host::pingChanged, this, [uuid](ulvo::refptr<Host> h) { printPing(uuid, h); });
        // The host lives on the exchange thread and reaches this thread
        // queued: it may have connected, readied its services and measured a
        // ping before the connections above were made. What it has now is
        // printed too (a change in between may be printed twice).
        if (host->isConnected())
            print("connected " + uuid + ' ' + stamp());
        if (!readyServices(host).isEmpty())
            printServices(uuid, host);
        printPing(uuid, host);
    }

    static QByteArrayList readyServices(const ulvo::refptr<ulvoNetworkExchange::Host>& host)
    {
        QByteArrayList ready;
        for (const QString& name : host->getServiceList()) {
            const ulvo::refptr<ulvoNetworkExchange::Service> service = host->getService(name).lock();
            if (service && service->isReady())
                ready.append(name.toLatin1());
        }
        return ready;
    }

    static void printServices(const QByteArray& uuid, const ulvo::refptr<ulvoNetworkExchange::Host>& host)
    {
        print("services " + uuid + ' ' + stamp() + ' ' + readyServices(host).join(','));
    }

    static void printPing(const QByteArray& uuid, const ulvo::refptr<ulvoNetworkExchange::Host>& host)
    {
        if (host->getPing() >= 0)
            print("ping " + uuid + ' ' + stamp() + ' ' + QByteArray::number(host->getPing()));
    }

    ulvo::refptr<StateMap> m_map;
    ulvo::refptr<Property> m_deckCount;
    ulvo::refptr<Property> m_quit;
    ulvo::refptr<ChangeObserver> m_localObserver;
    ulvo::refptr<ChangeObserver> m_mirrorObserver;
    ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> m_network;
    ulvo::refptr<StateMapNetworkAdapter> m_adapter;
    ulvo::refptr<RefcountedStateNode> m_client;
    ulvo::refptr<BroadcastController> m_broadcasts;
    std::unique_ptr<netpeer::FileService> m_fileService;
    std::unique_ptr<netpeer::PlayerFeatures> m_player;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int portAt = arguments.indexOf(QStringLiteral("--maintenance-port"));
    const quint16 maintenancePort
        = portAt >= 0 && portAt + 1 < arguments.size() ? quint16(arguments.at(portAt + 1).toUInt()) : quint16(0);
    const bool exchange = arguments.contains(QStringLiteral("--exchange"));
    const int servicesAt = arguments.indexOf(QStringLiteral("--services"));
    const QStringList services = servicesAt >= 0 && servicesAt + 1 < arguments.size()
        ? arguments.at(servicesAt + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)
        : QStringList();
    netpeer::PlayerOptions player;
    player.timesync = arguments.contains(QStringLiteral("--timesync"));
    player.sync = arguments.contains(QStringLiteral("--sync"));
    const int enableAt = arguments.indexOf(QStringLiteral("--beatinfo-enable"));
    if (enableAt >= 0 && enableAt + 1 < arguments.size())
        player.beatInfoFrom = QUuid(arguments.at(enableAt + 1));
    const int countAt = arguments.indexOf(QStringLiteral("--count"));
    if (countAt >= 0 && countAt + 1 < arguments.size())
        player.count = std::max(1, arguments.at(countAt + 1).toInt());
    const int nameAt = arguments.indexOf(QStringLiteral("--nfs-name"));
    const QString nfsName = nameAt >= 0 && nameAt + 1 < arguments.size() ? arguments.at(nameAt + 1) : QString();
    s_defaultHandler = qInstallMessageHandler(&printWarnings);

    ulvoDiscoverer::registerMetaTypes();
    const quint16 discoveryPort = ulvoDiscoverer::Receiver::listenPort(arguments);
    const ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> discoverer
        = ulvoDiscoverer::create(true, QStringLiteral("Trelmark"), QStringLiteral("netpeer"), QStringLiteral("1.0"),
            QStringLiteral("NETPEER"), discoveryPort);

    QObject::connect(discoverer.get(), &ulvoDiscoverer::AbstractDiscoverer::hostAdded, &app,
        [&app](const ulvo::refptr<ulvoDiscoverer::Host>& host) {
            const QUuid uuid = host->getUuid();
            print("added " + uuidText(uuid) + ' ' + stamp() + ' '
                + host->getAddressStrings().join(QLatin1Char(',')).toLatin1() + ' ' + plain(host->getName()));
            QObject::connect(host.get(), &ulvoDiscoverer::Host::beacon, &app,
                [uuid] { print("beacon " + uuidText(uuid) + ' ' + stamp()); });
        });
    QObject::connect(discoverer.get(), &ulvoDiscoverer::AbstractDiscoverer::hostRemoved, &app,
        [](const ulvo::refptr<ulvoDiscoverer::Host>& host) {
            print("removed " + uuidText(host->getUuid()) + ' ' + stamp());
        });

    netpeer::EngineOptions engineOptions;
    engineOptions.enabled = arguments.contains(QStringLiteral("--engine"));
    const int playAt = arguments.indexOf(QStringLiteral("--play"));
    if (playAt >= 0 && playAt + 1 < arguments.size())
        engineOptions.play = arguments.at(playAt + 1);
    const int gridAt = arguments.indexOf(QStringLiteral("--grid-bpm"));
    if (gridAt >= 0 && gridAt + 1 < arguments.size())
        engineOptions.gridBpm = arguments.at(gridAt + 1).toDouble();
    // The engine's user data lives as long as the run.
    std::unique_ptr<QTemporaryDir> userData;
    std::unique_ptr<enginetool::EngineHost> engineHost;
    std::unique_ptr<netpeer::PlayingEngine> engine;
    std::unique_ptr<ExchangePeer> peer;
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (got <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(buffer, int(got));
        int end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            const QList<QByteArray> words = line.split(' ');
            if (line == "farewell") {
                // The discoverer itself leaves without a farewell; once it is
                // stopped no greeting can follow this one.
                discoverer->stop();
                ulvoDiscoverer::Sender(
                    discoverer->getUuid(), discoveryPort, QStringLiteral("NETPEER"), QStringLiteral("1.0"))
                    .sendFarewell();
                app.quit();
            } else if (line == "quit") {
                app.quit();
            } else if (engine && engine->command(words)) {
            } else if (peer) {
                peer->command(words);
            }
        }
    });

    if (exchange) {
        // The exchange starts discovery with its directory server's port.
        QStringList shares;
        for (int i = 0; i + 1 < arguments.size(); ++i)
            if (arguments.at(i) == QLatin1String("--share"))
                shares.append(arguments.at(i + 1));
        const int drivesAt = arguments.indexOf(QStringLiteral("--drive-model"));
        const QString driveRoot
            = drivesAt >= 0 && drivesAt + 1 < arguments.size() ? arguments.at(drivesAt + 1) : QString();
        if (engineOptions.enabled) {
            userData = std::make_unique<QTemporaryDir>();
            if (userData->isValid())
                engineHost = std::make_unique<enginetool::EngineHost>(QStringLiteral("KS05"), userData->path());
            else
                qWarning() << "engine: no folder for its user data";
        }
        peer = std::make_unique<ExchangePeer>(discoverer, services, nfsName, shares, driveRoot,
            arguments.contains(QStringLiteral("--broadcast-listen")), player, engineHost.get());
        if (engineHost)
            engine = std::make_unique<netpeer::PlayingEngine>(
                *engineHost, peer->network(), discoverer->getUuid(), shares, engineOptions);
    } else {
        discoverer->start(maintenancePort);
    }
    print("started " + uuidText(discoverer->getUuid()) + ' ' + stamp());
    const int result = app.exec();

    QElapsedTimer shutdown;
    shutdown.start();
    // The engine first: it reads the exchange's services.
    if (engine)
        engine->shutdown();
    if (peer)
        peer->shutdown();
    discoverer->stop();
    engine.reset();
    peer.reset();
    engineHost.reset();
    print("stopped - " + stamp() + ' ' + QByteArray::number(shutdown.elapsed()));
    return result;
}
