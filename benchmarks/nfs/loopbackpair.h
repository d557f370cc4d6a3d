#pragma once
// Two instances of the file service in this process, A and B, joined by one
// loopback connection of the service "FileTransfer" on a thread of their own
// (the exchange thread of both): each sees the other as a connected peer of
// a small network, so A's file service asks and B's serves as over a LAN.

#include "network/discovery/host.h"
#include "network/exchange/host.h"
#include "network/exchange/network.h"
#include "network/exchange/service.h"
#include "network/nfs/ulvonfs.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <memory>

namespace nfsbench
{

// The application object the benchmarks need; the program has none of its own.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench_nfs";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)application;
}

// A network with one host, already connected, on the given thread.
class OneHostNetwork : public ulvoNetworkExchange::AbstractNetwork
{
public:
    OneHostNetwork(QThread* thread, ulvo::refptr<ulvoNetworkExchange::Host> host)
        : m_thread(thread)
        , m_host(std::move(host))
    {
    }
    void init() override { }
    quint16 getPort() const override { return 0; }
    ulvo::weakptr<ulvoDiscoverer::AbstractDiscoverer> getDiscoverer() const override { return {}; }
    QList<ulvo::refptr<ulvoNetworkExchange::Host>> getHosts() override { return { m_host }; }
    QThread* networkThread() const override { return m_thread; }

private:
    QThread* const m_thread;
    const ulvo::refptr<ulvoNetworkExchange::Host> m_host;
};

class LoopbackPair
{
public:
    // `factory`: how B opens the files it serves (the service holds it weakly).
    explicit LoopbackPair(const std::shared_ptr<ulvoFileFactory>& factory = nullptr)
    {
        ulvoNetworkExchange::registerMetaTypes();
        m_sockets.moveToThread(&m_thread);
        m_thread.start();
        onThread([this] { build(); });
        a = ulvoNfs::create(m_networkA, nullptr);
        b = ulvoNfs::create(m_networkB, factory);
    }
    ~LoopbackPair()
    {
        a.reset();
        b.reset();
        onThread([this] {
            m_renewal.reset();
            m_networkA.reset();
            m_networkB.reset();
            m_hostOfB.reset();
            m_hostOfA.reset();
            m_recordOfB.reset();
            m_recordOfA.reset();
            m_server.reset();
            qDeleteAll(m_sockets.children());
        });
        m_thread.quit();
        m_thread.wait();
    }

    // Whether A knows B as a peer (and B knows A).
    bool connected() const { return a->numberOfRemoteHosts() == 1 && b->numberOfRemoteHosts() == 1; }
    QString rootOfB() const { return QStringLiteral("net://") + kUuidB.toString(QUuid::WithoutBraces); }

    ulvo::refptr<ulvoNfs> a;
    ulvo::refptr<ulvoNfs> b;

private:
    inline static const QUuid kUuidA { "{00000000-0000-4000-8000-00000000000a}" };
    inline static const QUuid kUuidB { "{00000000-0000-4000-8000-00000000000b}" };

    template <class F> void onThread(F&& call)
    {
        QObject context;
        context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(&context, std::forward<F>(call), Qt::BlockingQueuedConnection);
    }

    // On the pair's thread.
    void build()
    {
        m_server = std::make_unique<QTcpServer>();
        m_server->listen(QHostAddress::LocalHost, 0);
        const QList<QHostAddress> loopback { QHostAddress::LocalHost };
        m_recordOfB = new ulvoDiscoverer::Host(&m_thread, kUuidB, loopback, "B", 7000, "KS05", "1.0");
        m_recordOfA = new ulvoDiscoverer::Host(&m_thread, kUuidA, loopback, "A", 7000, "KS05", "1.0");
        m_hostOfB = new ulvoNetworkExchange::Host(m_recordOfB, kUuidA);
        m_hostOfA = new ulvoNetworkExchange::Host(m_recordOfA, kUuidB);
        m_hostOfB->setIsConnected(true);
        m_hostOfA->setIsConnected(true);
        // A directory connection each: packets go out over the service's
        // connection between the same two addresses.
        const auto [directoryOpened, directoryAccepted] = connectPair();
        m_hostOfB->addDirectorySocket(directoryOpened);
        m_hostOfA->addDirectorySocket(directoryAccepted);
        const auto [opened, accepted] = connectPair();
        bool created = false;
        m_hostOfB->getOrCreateService(QStringLiteral("FileTransfer"), m_server->serverPort(), created)
            ->connectedToHost(opened);
        m_hostOfA->getOrCreateService(QStringLiteral("FileTransfer"), m_server->serverPort(), created)
            ->connectedToHost(accepted);
        m_networkA = new OneHostNetwork(&m_thread, m_hostOfB);
        m_networkB = new OneHostNetwork(&m_thread, m_hostOfA);
        // The records' addresses expire unless greeted again.
        m_renewal = std::make_unique<QTimer>();
        QObject::connect(m_renewal.get(), &QTimer::timeout, [this, loopback] {
            for (const QHostAddress& address : loopback) {
                m_recordOfA->addAddress(address);
                m_recordOfB->addAddress(address);
            }
        });
        m_renewal->start(1000);
    }

    std::pair<QTcpSocket*, QTcpSocket*> connectPair()
    {
        auto* opened = new QTcpSocket(&m_sockets);
        opened->connectToHost(QHostAddress::LocalHost, m_server->serverPort());
        opened->waitForConnected(5000);
        m_server->waitForNewConnection(5000);
        QTcpSocket* accepted = m_server->nextPendingConnection();
        // As the exchange sets up "FileTransfer": no send coalescing.
        opened->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        accepted->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return { opened, accepted };
    }

    QThread m_thread;
    std::unique_ptr<QTcpServer> m_server;
    QObject m_sockets; // parent of the opened sockets, on the pair's thread
    ulvo::refptr<ulvoDiscoverer::Host> m_recordOfA;
    ulvo::refptr<ulvoDiscoverer::Host> m_recordOfB;
    ulvo::refptr<ulvoNetworkExchange::Host> m_hostOfA;
    ulvo::refptr<ulvoNetworkExchange::Host> m_hostOfB;
    ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> m_networkA;
    ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> m_networkB;
    std::unique_ptr<QTimer> m_renewal;
};

} // namespace nfsbench
