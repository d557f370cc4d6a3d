#pragma once
// The network exchange as the rest of the program holds it: one directory
// server (the maintenance connections to the peers) and one listening
// service server per offered service, all built on a thread of their own,
// "Network Exchange Thread", together with discovery, which advertises the
// directory server's port.
//
// Ownership: the users hold the Network; it owns its thread and the thread
// helper; the helper holds the exchange; the exchange holds the directory
// server and the service servers, and the directory server the hosts with
// their services and streams.

#include "network/discovery/discoverer.h"
#include "network/exchange/directoryserver.h"
#include "network/exchange/host.h"
#include "network/exchange/server.h"

#include "ulvo/refcounted.h"

#include <QList>
#include <QObject>

#include <memory>
#include <mutex>

class QThread;
class QTimer;

namespace ulvoFreezeDetector
{
class Probe;
}

namespace ulvoNetworkExchange
{

class AbstractNetwork : public QObject, public virtual ulvo::refcounted
{
    Q_OBJECT
public:
    ~AbstractNetwork() override = default;

    // Builds and starts the exchange on its thread and starts discovery with
    // the directory server's port. Once, from another thread than the exchange's.
    virtual void init() = 0;
    // The directory server's port; 0 before init and when it could not listen.
    virtual quint16 getPort() const = 0;
    virtual ulvo::weakptr<ulvoDiscoverer::AbstractDiscoverer> getDiscoverer() const = 0;
    // The hosts in order of arrival; any thread.
    virtual QList<ulvo::refptr<Host>> getHosts() = 0;
    virtual QThread* networkThread() const = 0;

signals:
    // On the exchange thread.
    void hostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void hostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host);
    // On the Network object's thread.
    void numberOfDirectorySocketsChanged(int numberOfDirectorySockets);
};

// Lives on the exchange thread.
class NetworkExchange : public QObject, public virtual ulvo::refcounted
{
    Q_OBJECT
public:
    // Makes and starts a service server per service, then the directory
    // server (while the discoverer lives), wired to discovery and the servers.
    static ulvo::refptr<NetworkExchange> create(
        const ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer>& discoverer, const QList<ServiceInfo>& services);
    ~NetworkExchange() override;

    // Makes the directory server listen; its port, 0 when it does not listen.
    quint16 start();
    // Closes every server and connection, on the exchange thread.
    void shutdown();

    const QList<ulvo::refptr<ServiceServer>>& getServiceServers() const { return m_serviceServers; }
    ulvo::weakptr<ulvoDiscoverer::AbstractDiscoverer> getDiscoverer() const { return m_discoverer; }
    ulvo::refptr<DirectoryServer> directoryServer() const { return m_directoryServer; }

signals:
    void hostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void hostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void numberOfDirectorySocketsChanged(int numberOfDirectorySockets);

private:
    explicit NetworkExchange(const ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer>& discoverer);

    const ulvo::weakptr<ulvoDiscoverer::AbstractDiscoverer> m_discoverer;
    ulvo::refptr<DirectoryServer> m_directoryServer;
    QList<ulvo::refptr<ServiceServer>> m_serviceServers;
};

// Builds the exchange on the exchange thread and takes it down there.
class NetworkThreadHelper : public QObject
{
    Q_OBJECT
public:
    NetworkThreadHelper(ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> discoverer, QList<ServiceInfo> services);
    ~NetworkThreadHelper() override;

    // The exchange between init and deinit, else null.
    ulvo::refptr<NetworkExchange> networkExchange() const;

signals:
    void hostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void hostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void numberOfDirectorySocketsChanged(int numberOfDirectorySockets);

public slots:
    // Returns the directory server's port.
    quint16 init();
    void deinit();

private:
    ulvo::refptr<NetworkExchange> m_exchange;
    ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> m_discoverer;
    const QList<ServiceInfo> m_services;
    std::shared_ptr<QTimer> m_threadIndicatorTimer;
    std::shared_ptr<ulvoFreezeDetector::Probe> m_freezeProbe;
    mutable std::mutex m_exchangeLock; // guards m_exchange for networkExchange()
};

class Network : public AbstractNetwork
{
    Q_OBJECT
public:
    Network(ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> discoverer, const QList<ServiceInfo>& services);
    // Takes the exchange down on its thread, then ends the thread; a thread
    // that does not end is never deleted while it runs.
    ~Network() override;

    void init() override;
    quint16 getPort() const override { return m_port; }
    ulvo::weakptr<ulvoDiscoverer::AbstractDiscoverer> getDiscoverer() const override { return m_discoverer; }
    QList<ulvo::refptr<Host>> getHosts() override;
    QThread* networkThread() const override { return m_thread; }

    // The helper on the exchange thread (for tools and tests that look inside).
    NetworkThreadHelper* threadHelper() const { return m_helper; }

public slots:
    void onHostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void onHostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host);

private:
    QThread* m_thread;
    NetworkThreadHelper* m_helper;
    ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> m_discoverer;
    quint16 m_port = 0;
    QList<ulvo::refptr<Host>> m_hosts;
    std::mutex m_hostsMutex;
};

ulvo::refptr<AbstractNetwork> create(
    ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> discoverer, const QList<ServiceInfo>& services);

// Drops the caller's reference and waits, in polls of 500 ms, for the
// exchange to go away; at most `maxPolls` polls (-1: no limit).
void waitForClose(ulvo::refptr<AbstractNetwork>& network, int maxPolls);

// The exchange's meta-types and the QML type "ServiceFilteredHostModel" in
// the module "Network" 1.0. Once, at start-up.
void registerMetaTypes();

} // namespace ulvoNetworkExchange
