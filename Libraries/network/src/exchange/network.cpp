#include "network/exchange/network.h"

#include "network/exchange/directoryserver.h"
#include "network/exchange/hostmodel.h"
#include "network/networklogging.h"

#include "ulvo/freezedetector.h"
#include "ulvo/thread.h"

#include <QAbstractSocket>
#include <QQmlEngine>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace ulvoNetworkExchange
{

namespace
{
constexpr int kFreezeLimitMs = 60000;
constexpr int kThreadIndicatorIntervalMs = 500;
constexpr unsigned long kThreadExitWaitMs = 1000;
constexpr int kClosePollMs = 500;

std::atomic<quint8> s_threadIndicatorCounter { 0 };

// One character of a spinner and a backspace, while the thread's loop runs.
void threadIndicatorStep()
{
    static const char kFrames[4] = { '-', '\\', '|', '/' };
    const quint8 step = s_threadIndicatorCounter.fetch_add(1, std::memory_order_relaxed);
    std::fputc(kFrames[step % 4], stdout);
    std::fputc('\b', stdout);
    std::fflush(stdout);
}
} // namespace

// --- NetworkExchange -------------------------------------------------------------

NetworkExchange::NetworkExchange(const ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer>& discoverer)
    : m_discoverer(discoverer)
{
}

NetworkExchange::~NetworkExchange() = default;

ulvo::refptr<NetworkExchange> NetworkExchange::create(
    const ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer>& discoverer, const QList<ServiceInfo>& services)
{
    const ulvo::refptr<NetworkExchange> exchange(new NetworkExchange(discoverer));
    for (const ServiceInfo& info : services) {
        const ulvo::refptr<ServiceServer> server(new ServiceServer(info));
        exchange->m_serviceServers.append(server);
        if (server->start())
            qCInfo(log_network_server) << "ServiceServer" << info.name
                                       << "is listening on port:" << server->serverPort();
        else
            qCWarning(log_network_server) << "Unable to start service:" << info.name;
    }
    if (!discoverer)
        return exchange;

    const ulvo::refptr<DirectoryServer> directory(new DirectoryServer(discoverer->getUuid(), exchange));
    exchange->m_directoryServer = directory;
    connect(discoverer.get(), &ulvoDiscoverer::AbstractDiscoverer::hostAdded, directory.get(),
        &DirectoryServer::onHostAdded);
    connect(discoverer.get(), &ulvoDiscoverer::AbstractDiscoverer::hostRemoved, directory.get(),
        &DirectoryServer::onHostRemoved);
    connect(directory.get(), &DirectoryServer::hostAdded, exchange.get(), &NetworkExchange::hostAdded);
    connect(directory.get(), &DirectoryServer::hostRemoved, exchange.get(), &NetworkExchange::hostRemoved);
    connect(directory.get(), &DirectoryServer::numberOfDirectorySocketsChanged, exchange.get(),
        &NetworkExchange::numberOfDirectorySocketsChanged);
    for (const ulvo::refptr<ServiceServer>& server : qAsConst(exchange->m_serviceServers))
        connect(server.get(), &ServiceServer::newServiceRequest, directory.get(), &DirectoryServer::onServiceRequest);
    return exchange;
}

quint16 NetworkExchange::start()
{
    if (!m_directoryServer)
        return 0;
    if (!m_directoryServer->start()) {
        qCWarning(log_network_server) << "Unable to start DirectoryServer";
        return 0;
    }
    qCInfo(log_network_server) << "DirectoryServer is listening on port:" << m_directoryServer->serverPort()
                               << "address:" << m_directoryServer->serverAddress();
    return m_directoryServer->serverPort();
}

void NetworkExchange::shutdown()
{
    if (m_directoryServer) {
        if (const ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> discoverer = m_discoverer.lock())
            disconnect(discoverer.get(), nullptr, m_directoryServer.get(), nullptr);
        m_directoryServer->shutdown();
    }
    for (const ulvo::refptr<ServiceServer>& server : qAsConst(m_serviceServers)) {
        disconnect(server.get(), nullptr, m_directoryServer.get(), nullptr);
        server->close();
    }
}

// --- NetworkThreadHelper -----------------------------------------------------------

NetworkThreadHelper::NetworkThreadHelper(
    ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> discoverer, QList<ServiceInfo> services)
    : m_discoverer(std::move(discoverer))
    , m_services(std::move(services))
{
}

NetworkThreadHelper::~NetworkThreadHelper()
{
    m_freezeProbe.reset();
    m_threadIndicatorTimer.reset();
    m_discoverer.reset();
    m_exchange.reset();
}

ulvo::refptr<NetworkExchange> NetworkThreadHelper::networkExchange() const
{
    const std::lock_guard<std::mutex> lock(m_exchangeLock);
    return m_exchange;
}

quint16 NetworkThreadHelper::init()
{
    ulvo::Thread::setCurrentThreadName("Network Exchange Thread");
    const ulvo::refptr<NetworkExchange> exchange = NetworkExchange::create(m_discoverer, m_services);
    {
        const std::lock_guard<std::mutex> lock(m_exchangeLock);
        m_exchange = exchange;
    }
    if (log_network_threadindicator().isDebugEnabled()) {
        qCInfo(log_network_threadindicator) << "Starting thread indicator";
        m_threadIndicatorTimer = std::make_shared<QTimer>();
        m_threadIndicatorTimer->setInterval(kThreadIndicatorIntervalMs);
        connect(m_threadIndicatorTimer.get(), &QTimer::timeout, m_threadIndicatorTimer.get(), &threadIndicatorStep,
            Qt::DirectConnection);
        m_threadIndicatorTimer->start();
    }
    connect(exchange.get(), &NetworkExchange::hostAdded, this, &NetworkThreadHelper::hostAdded);
    connect(exchange.get(), &NetworkExchange::hostRemoved, this, &NetworkThreadHelper::hostRemoved);
    connect(exchange.get(), &NetworkExchange::numberOfDirectorySocketsChanged, this,
        &NetworkThreadHelper::numberOfDirectorySocketsChanged);
    m_freezeProbe = ulvoFreezeDetector::Controller::get()->createTimerProbe(QStringLiteral("Network"), kFreezeLimitMs);
    return exchange->start();
}

void NetworkThreadHelper::deinit()
{
    ulvo::refptr<NetworkExchange> exchange;
    {
        const std::lock_guard<std::mutex> lock(m_exchangeLock);
        exchange.swap(m_exchange);
    }
    // Everything that runs (listeners, connections, timers) ends here, on
    // the exchange thread; what is released afterwards is quiet.
    if (exchange)
        exchange->shutdown();
    m_threadIndicatorTimer.reset();
    m_freezeProbe.reset();
}

// --- Network -----------------------------------------------------------------------

Network::Network(ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> discoverer, const QList<ServiceInfo>& services)
    : m_thread(new QThread())
    , m_helper(new NetworkThreadHelper(discoverer, services))
    , m_discoverer(std::move(discoverer))
{
    m_thread->setObjectName(QStringLiteral("Network Exchange Thread"));
    m_thread->start(QThread::InheritPriority);
    m_helper->moveToThread(m_thread);
    connect(m_helper, &NetworkThreadHelper::hostAdded, this, &Network::onHostAdded, Qt::DirectConnection);
    connect(m_helper, &NetworkThreadHelper::hostRemoved, this, &Network::onHostRemoved, Qt::DirectConnection);
    connect(m_helper, &NetworkThreadHelper::numberOfDirectorySocketsChanged, this,
        &AbstractNetwork::numberOfDirectorySocketsChanged);
}

Network::~Network()
{
    {
        const std::lock_guard<std::mutex> lock(m_hostsMutex);
        m_hosts.clear();
    }
    if (QThread::currentThread() == m_thread) {
        // The last reference went on the exchange thread itself: no blocking call.
        m_helper->deinit();
        m_helper->deleteLater();
        QThread* thread = m_thread;
        // Deleted on the thread that owns the object once the thread has ended.
        connect(
            thread, &QThread::finished, thread,
            [thread] {
                thread->wait();
                delete thread;
            },
            Qt::QueuedConnection);
        thread->quit();
        m_discoverer.reset();
        return;
    }

    if (m_thread->isRunning())
        QMetaObject::invokeMethod(m_helper, &NetworkThreadHelper::deinit, Qt::BlockingQueuedConnection);
    m_thread->quit();
    qCDebug(log_network) << "Waiting for thread to finish ...";
    if (m_thread->wait(kThreadExitWaitMs)) {
        qCDebug(log_network) << "Network thread closed";
        delete m_helper;
        delete m_thread;
    } else {
        qCCritical(log_network) << "Network thread failed to exit!";
        // A thread that still runs is never deleted: the helper goes with the
        // thread's end, on that thread; the thread object is left to the end
        // of the process, since nobody can say when it may go.
        NetworkThreadHelper* helper = m_helper;
        connect(
            m_thread, &QThread::finished, m_thread, [helper] { delete helper; }, Qt::DirectConnection);
        // Finished from the moment it begins to end, before its "finished":
        // the wait lets that end run out before the helper and thread go.
        if (m_thread->isFinished()) {
            m_thread->wait();
            disconnect(m_thread, &QThread::finished, m_thread, nullptr);
            delete m_helper;
            delete m_thread;
        }
    }
    m_discoverer.reset();
}

void Network::init()
{
    quint16 port = 0;
    QMetaObject::invokeMethod(m_helper, &NetworkThreadHelper::init, Qt::BlockingQueuedConnection, &port);
    m_port = port;
    if (m_discoverer)
        m_discoverer->start(port);
}

QList<ulvo::refptr<Host>> Network::getHosts()
{
    const std::lock_guard<std::mutex> lock(m_hostsMutex);
    return m_hosts;
}

void Network::onHostAdded(ulvo::refptr<Host> host)
{
    if (!host)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_hostsMutex);
        for (const ulvo::refptr<Host>& known : qAsConst(m_hosts)) {
            if (*known == *host)
                return;
        }
        m_hosts.append(host);
    }
    emit hostAdded(host);
}

void Network::onHostRemoved(ulvo::refptr<Host> host)
{
    {
        const std::lock_guard<std::mutex> lock(m_hostsMutex);
        m_hosts.removeAll(host);
    }
    emit hostRemoved(host);
}

ulvo::refptr<AbstractNetwork> create(
    ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> discoverer, const QList<ServiceInfo>& services)
{
    return ulvo::refptr<AbstractNetwork>(new Network(std::move(discoverer), services));
}

void waitForClose(ulvo::refptr<AbstractNetwork>& network, int maxPolls)
{
    const ulvo::weakptr<AbstractNetwork> weak(network);
    network.reset();
    int polls = 0;
    while (!weak.expired()) {
        if (maxPolls != -1 && polls >= maxPolls)
            return;
        qCDebug(log_network) << "Waiting for end of network operations ...";
        ulvo::Thread::sleep(kClosePollMs);
        ++polls;
    }
}

void registerMetaTypes()
{
    ulvoDiscoverer::registerMetaTypes();
    qRegisterMetaType<ulvo::refptr<Host>>("ulvo::refptr<ulvoNetworkExchange::Host>");
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
    qRegisterMetaType<ulvo::refptr<Host>>("ulvo::refptr<Host>");
    qRegisterMetaType<ulvo::refptr<Service>>("ulvo::refptr<ulvoNetworkExchange::Service>");
    static std::once_flag qmlTypes;
    std::call_once(
        qmlTypes, [] { qmlRegisterType<ServiceFilteredHostModel>("Network", 1, 0, "ServiceFilteredHostModel"); });
}

} // namespace ulvoNetworkExchange
