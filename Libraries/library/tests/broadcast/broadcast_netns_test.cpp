// Library broadcasts between programs: this process (a librarian controller
// with its channel over a whole exchange and real discovery) and two netpeer
// programs, all in a network namespace the test makes (a veth pair
// 10.77.0.1/24 and 10.77.0.2/24; root only, else skipped). Nothing is sent
// outside it.

#include "library/librarycontrol/librariancontroller.h"

#include "network/discovery/discoverer.h"
#include "network/exchange/network.h"
#include "network/exchange/service.h"
#include "network/player/broadcastcontroller.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/besideprogram.h"
#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"
#include "ulvo/wallclocktimeservice.h"

#include "librarian/facade/librarian.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <unistd.h>

namespace
{

// Moves this thread (and the programs it starts) into a network of its own.
QString enterPrivateNetwork()
{
    if (unshare(CLONE_NEWNET) != 0)
        return QStringLiteral("cannot create a network namespace: ") + QString::fromLocal8Bit(std::strerror(errno));
    // IPv6 link-local addresses usable at once (this namespace's settings only).
    for (const char* setting :
        { "/proc/sys/net/ipv6/conf/all/accept_dad", "/proc/sys/net/ipv6/conf/default/accept_dad" }) {
        QFile file(QString::fromLatin1(setting));
        if (file.open(QIODevice::WriteOnly))
            file.write("0");
    }
    const QList<QStringList> commands {
        { "link", "set", "lo", "up" },
        { "link", "add", "ulvo0", "type", "veth", "peer", "name", "ulvo1" },
        { "addr", "add", "10.77.0.1/24", "dev", "ulvo0" },
        { "addr", "add", "10.77.0.2/24", "dev", "ulvo1" },
        { "link", "set", "ulvo0", "up" },
        { "link", "set", "ulvo1", "up" },
    };
    for (const QStringList& arguments : commands)
        if (QProcess::execute(QStringLiteral("ip"), arguments) != 0)
            return QStringLiteral("ip ") + arguments.join(' ') + QStringLiteral(" failed");
    return QString();
}

// One netpeer with the exchange, printing the broadcasts it receives.
class Netpeer
{
public:
    Netpeer()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(testsupport::besideProgram(ULVO_NETPEER_PATH),
            { "-discoPort", "45020", "--exchange", "--broadcast-listen" });
    }
    ~Netpeer()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    // The first line (from the start) holding every one of `parts`, while
    // the caller's events run.
    QString waitFor(const QStringList& parts, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        QString found;
        testsupport::pumpUntil(
            [&] {
                while (m_process.canReadLine())
                    lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
                for (const QString& line : lines) {
                    bool all = true;
                    for (const QString& part : parts)
                        all = all && line.contains(part);
                    if (all) {
                        found = line;
                        return true;
                    }
                }
                m_process.waitForReadyRead(5);
                return false;
            },
            limit);
        return found;
    }
    QString uuid()
    {
        const QString started = waitFor({ "started " });
        return started.section(' ', 1, 1);
    }
    void command(const QByteArray& line)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(10000);
    }
    QStringList lines;

private:
    QProcess m_process;
};

TEST(BroadcastPrograms, AnEjectionReachesTheLibraryAndItsBroadcastsReachEveryPeer)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the programs greet each other in a network namespace of the test's own, which only root "
                        "can create";
    const QString problem = enterPrivateNetwork();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();

    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("2", false), true);
    const ulvo::refptr<RefcountedStateNode> client(new RefcountedStateNode(nullptr, "Client", map.get(), false));
    ulvoDiscoverer::registerMetaTypes();
    ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> discoverer
        = ulvoDiscoverer::create(true, "UlvoTests", "Broadcasts", "1.0", "KS05", 45020);
    ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> network
        = ulvoNetworkExchange::create(discoverer, { { "StateMap", false }, { "Broadcast", true } });
    network->init();
    ulvo::refptr<BroadcastController> channel(new BroadcastController(network, client.get(), map.get()));
    testsupport::TempFolder files;
    QDir().mkpath(files.file(QStringLiteral("Library")));
    ulvo::WallClockTimeService timer;
    const auto librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    LibrarianControllerSetup setup;
    setup.timer = &timer;
    setup.librarian = librarian;
    setup.defaultDevicePath = files.file(QStringLiteral("Library")).toStdString();
    setup.broadcastController = channel;
    ulvo::refptr<LibrarianController> controller(new LibrarianController(client.get(), map.get(), setup));

    Netpeer b;
    Netpeer probe;
    const QString uuidB = b.uuid();
    const QString uuidProbe = probe.uuid();
    ASSERT_FALSE(uuidB.isEmpty() || uuidProbe.isEmpty()) << "netpeer did not start";
    const QString uuidA = discoverer->getUuid().toString();
    // Everyone serves "Broadcast" to everyone (the netpeers print their
    // ready services).
    const auto serves = [&](const QString& of) {
        const ulvo::refptr<ulvoNetworkExchange::Host> host = [&] {
            for (const ulvo::refptr<ulvoNetworkExchange::Host>& h : network->getHosts())
                if (h->getUuid() == QUuid(of))
                    return h;
            return ulvo::refptr<ulvoNetworkExchange::Host>();
        }();
        const ulvo::refptr<ulvoNetworkExchange::Service> service
            = host ? host->getService("Broadcast").lock() : ulvo::refptr<ulvoNetworkExchange::Service>();
        return host && host->isConnected() && service && service->isReady();
    };
    ASSERT_TRUE(testsupport::pumpUntil([&] { return serves(uuidB) && serves(uuidProbe); }, std::chrono::seconds(40)));
    ASSERT_FALSE(b.waitFor({ "services", uuidProbe, "Broadcast" }).isEmpty()) << b.lines.join('\n').toStdString();
    // Give the channel's enumerator its turn to list both.
    testsupport::pumpFor(std::chrono::milliseconds(500));

    testsupport::LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.database.info=true"));
    const std::shared_ptr<void> restoreRules(nullptr, [](void*) { QLoggingCategory::setFilterRules(QString()); });
    b.command(R"(broadcast engine.device.ejected {"deviceName":"USB1"})");
    const QString ejected
        = QStringLiteral("net://%1/USB1 was ejected on the remote").arg(QUuid(uuidB).toString(QUuid::WithoutBraces));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return log.contains(ejected); }, std::chrono::seconds(20)))
        << log.captured().join('\n').toStdString();
    EXPECT_FALSE(probe.waitFor({ "broadcast", uuidB, R"({"engine.device.ejected":{"deviceName":"USB1"}})" }).isEmpty())
        << probe.lines.join('\n').toStdString();

    // A hand-written text leaves this program compact and sorted.
    auto* send = qobject_cast<StringTranslator*>(map->findProperty("/Client/Broadcast/Send")->translator().get());
    ASSERT_TRUE(send);
    send->setString(
        QStringLiteral(R"({ "engine.list.added" : { "listType" : 1, "listId" : "7", "databaseUuid" : "u" } })"));
    const QString expected = R"({"engine.list.added":{"databaseUuid":"u","listId":"7","listType":1}})";
    for (Netpeer* peer : { &b, &probe })
        EXPECT_FALSE(peer->waitFor({ "broadcast " + uuidA, expected }).isEmpty())
            << peer->lines.join('\n').toStdString();

    controller->prepareExit();
    controller = {};
    channel = {};
    testsupport::pumpFor(std::chrono::milliseconds(100));
    ulvoNetworkExchange::waitForClose(network, 10);
    discoverer->stop();
}

} // namespace
