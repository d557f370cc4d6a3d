#pragma once
// Whole network exchanges of this process that know each other over
// loopback: each peer has a static discoverer and an exchange offering the
// given services, and every peer is told of every other at 127.0.0.1 and its
// directory port. For tests, benchmarks and tools that need real peers on
// one machine without broadcasting.

#include "network/discovery/staticdiscoverer.h"
#include "network/exchange/network.h"

#include <QList>

#include <chrono>
#include <memory>
#include <vector>

namespace ulvoNetworkExchange
{

class LoopbackPeers
{
public:
    struct Peer {
        ulvo::refptr<ulvoDiscoverer::StaticDiscoverer> discoverer;
        ulvo::refptr<AbstractNetwork> network;
        QUuid uuid() const { return discoverer->getUuid(); }
        // This peer's host of the peer `uuid`, or null.
        ulvo::refptr<Host> host(const QUuid& uuid) const;
    };

    // `count` peers offering `services`, each told of the others.
    LoopbackPeers(int count, const QList<ServiceInfo>& services);
    // Takes the exchanges and discoverers down.
    ~LoopbackPeers();
    LoopbackPeers(const LoopbackPeers&) = delete;
    LoopbackPeers& operator=(const LoopbackPeers&) = delete;

    // Whether every peer sees every other connected with `service` ready.
    bool allServe(const QString& service) const;
    // Runs the calling thread's events until allServe; false after `limit`.
    bool waitUntilServing(const QString& service, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    Peer& operator[](int index) { return m_peers.at(std::size_t(index)); }
    const Peer& operator[](int index) const { return m_peers.at(std::size_t(index)); }
    int size() const { return int(m_peers.size()); }

private:
    std::vector<Peer> m_peers;
};

} // namespace ulvoNetworkExchange
