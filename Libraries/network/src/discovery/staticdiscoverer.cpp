#include "network/discovery/staticdiscoverer.h"

#include <QTimer>

namespace ulvoDiscoverer
{

namespace
{

// Runs `call` on the thread of `context` and waits for it (at once when
// that is the calling thread).
template <class F> void onThreadOf(QObject* context, F&& call)
{
    if (context->thread() == QThread::currentThread())
        call();
    else
        QMetaObject::invokeMethod(context, std::forward<F>(call), Qt::BlockingQueuedConnection);
}

} // namespace

StaticDiscoverer::StaticDiscoverer(QUuid uuid, QString applicationName)
    : m_uuid(std::move(uuid))
    , m_applicationName(std::move(applicationName))
    , m_context(std::make_unique<QObject>())
{
    registerMetaTypes();
    m_thread.setObjectName(QStringLiteral("Static Discovery Thread"));
    m_context->moveToThread(&m_thread);
    m_thread.start();
    onThreadOf(m_context.get(), [this] {
        auto* renewal = new QTimer(m_context.get());
        QObject::connect(renewal, &QTimer::timeout, m_context.get(), [this] { renew(); });
        renewal->start(kRenewalMs);
    });
}

StaticDiscoverer::~StaticDiscoverer()
{
    stop();
}

QList<ulvo::weakptr<Host>> StaticDiscoverer::getHosts() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    QList<ulvo::weakptr<Host>> hosts;
    for (const ulvo::refptr<Host>& host : m_hosts)
        hosts.append(host);
    return hosts;
}

void StaticDiscoverer::start(quint16 maintenancePort)
{
    m_port.store(maintenancePort, std::memory_order_release);
}

void StaticDiscoverer::stop()
{
    if (!m_thread.isRunning())
        return;
    onThreadOf(m_context.get(), [this] {
        QList<ulvo::refptr<Host>> hosts;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            hosts.swap(m_hosts);
        }
        for (const ulvo::refptr<Host>& host : hosts) {
            host->endLifespans();
            emit hostRemoved(host);
        }
        qDeleteAll(m_context->children());
    });
    m_thread.quit();
    m_thread.wait();
}

void StaticDiscoverer::addPeer(const QUuid& uuid, const QHostAddress& address, quint16 port, const QString& name)
{
    if (!m_thread.isRunning())
        return;
    onThreadOf(m_context.get(), [&] {
        drop(uuid);
        const ulvo::refptr<Host> host(
            new Host(&m_thread, uuid, { address }, name, port, m_applicationName, QStringLiteral("1.0")));
        host->confirm();
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_hosts.append(host);
        }
        emit hostAdded(host);
    });
}

void StaticDiscoverer::removePeer(const QUuid& uuid)
{
    if (m_thread.isRunning())
        onThreadOf(m_context.get(), [&] { drop(uuid); });
}

void StaticDiscoverer::drop(const QUuid& uuid)
{
    ulvo::refptr<Host> gone;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < m_hosts.size(); ++i)
            if (m_hosts.at(i)->getUuid() == uuid) {
                gone = m_hosts.takeAt(i);
                break;
            }
    }
    if (!gone)
        return;
    gone->endLifespans();
    emit hostRemoved(gone);
}

void StaticDiscoverer::renew()
{
    QList<ulvo::refptr<Host>> hosts;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        hosts = m_hosts;
    }
    // A renewed address is a greeting: the exchange checks its connections.
    for (const ulvo::refptr<Host>& host : hosts)
        for (const QHostAddress& address : host->getAddresses())
            (void)host->addAddress(address);
}

} // namespace ulvoDiscoverer
