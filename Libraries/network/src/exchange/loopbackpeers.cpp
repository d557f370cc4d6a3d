#include "network/exchange/loopbackpeers.h"

#include "network/exchange/service.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <thread>

namespace ulvoNetworkExchange
{

ulvo::refptr<Host> LoopbackPeers::Peer::host(const QUuid& uuid) const
{
    for (const ulvo::refptr<Host>& host : network->getHosts())
        if (host->getUuid() == uuid)
            return host;
    return {};
}

LoopbackPeers::LoopbackPeers(int count, const QList<ServiceInfo>& services)
{
    registerMetaTypes();
    for (int i = 0; i < count; ++i) {
        Peer peer;
        peer.discoverer = ulvo::refptr<ulvoDiscoverer::StaticDiscoverer>(new ulvoDiscoverer::StaticDiscoverer());
        peer.network = create(peer.discoverer, services);
        peer.network->init();
        m_peers.push_back(std::move(peer));
    }
    for (const Peer& peer : m_peers)
        for (const Peer& other : m_peers)
            if (&peer != &other)
                peer.discoverer->addPeer(other.uuid(), QHostAddress(QHostAddress::LocalHost), other.network->getPort(),
                    QStringLiteral("peer"));
}

LoopbackPeers::~LoopbackPeers()
{
    for (Peer& peer : m_peers) {
        waitForClose(peer.network, 10);
        peer.discoverer->stop();
    }
}

bool LoopbackPeers::allServe(const QString& service) const
{
    for (const Peer& peer : m_peers)
        for (const Peer& other : m_peers) {
            if (&peer == &other)
                continue;
            const ulvo::refptr<Host> host = peer.host(other.uuid());
            const ulvo::refptr<Service> served = host ? host->getService(service).lock() : ulvo::refptr<Service>();
            if (!host || !host->isConnected() || !served || !served->isReady())
                return false;
        }
    return true;
}

bool LoopbackPeers::waitUntilServing(const QString& service, std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (allServe(service))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace ulvoNetworkExchange
