#pragma once
// Tells one user of the network exchange which peers serve it: the hosts
// that offer every required service, each of them connected and ready, and
// (by choice) are connected themselves. Hosts are reported one by one with
// hostAdded, withdrawn with hostRemoved, and hostEnumeratorEmpty follows the
// withdrawal of the last one.
//
// An enumerator is made on its owner's thread and moved to the exchange
// thread by start(); its signals leave from there (owners on other threads
// receive them queued). Its destructor cuts every connection to it and lets
// go of its hosts on the exchange thread, after the last slot of it that
// runs there.

#include "network/exchange/host.h"
#include "network/exchange/network.h"

#include "ulvo/refcounted.h"

#include <QList>
#include <QObject>
#include <QStringList>

namespace ulvoNetworkExchange
{

class HostEnumerator : public QObject
{
    Q_OBJECT
public:
    // `requireConnection`: a host counts only while connected.
    // `keepUntilRemoved`: a reported host stays reported until it leaves the exchange.
    HostEnumerator(ulvo::refptr<AbstractNetwork> network, const QStringList& requiredServices, bool requireConnection,
        bool keepUntilRemoved);
    ~HostEnumerator() override;

    // Hosts reported now; on the exchange thread.
    QList<ulvo::refptr<Host>> reportedHosts() const { return m_reportedHosts; }

signals:
    void hostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void hostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void hostEnumeratorEmpty();

public slots:
    // Moves to the exchange thread and follows its hosts. Once, from the owner's thread.
    void start();
    void onHostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void onHostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void onServiceChanged(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void onServiceIsReadyChanged(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void onConnectedChanged(ulvo::refptr<ulvoNetworkExchange::Host> host);
    // Makes every reported host announce its services (serviceBroadcast).
    void broadcastServices();

private:
    void checkHost(const ulvo::refptr<Host>& host);
    void withdraw(const ulvo::refptr<Host>& host);
    // Cuts every connection to it and forgets its hosts (its own thread).
    void letGo();

    ulvo::refptr<AbstractNetwork> m_network;
    const QStringList m_requiredServices;
    const bool m_requireConnection;
    const bool m_keepUntilRemoved;
    QList<ulvo::refptr<Host>> m_knownHosts;
    QList<ulvo::refptr<Host>> m_reportedHosts;
};

} // namespace ulvoNetworkExchange
