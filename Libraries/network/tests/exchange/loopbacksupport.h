#pragma once
// Real connections on 127.0.0.x for the exchange's unit tests: connected
// socket pairs, a discovery record that stays alive, and an exchange host
// with a directory connection.

#include "network/discovery/host.h"
#include "network/exchange/host.h"

#include "networktestsupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <memory>

namespace exchangetest
{

// Connections accepted on 127.0.0.1 and the sockets that opened them.
class LoopbackServer
{
public:
    LoopbackServer() { EXPECT_TRUE(m_server.listen(QHostAddress("127.0.0.1"), 0)); }

    quint16 port() const { return m_server.serverPort(); }

    struct Pair {
        QTcpSocket* opened; // owned by the caller's parent or deleted by whoever adopts it
        QTcpSocket* accepted; // a child of the server
    };
    // A connection from `local` (a 127.0.0.x address).
    Pair connectFrom(const char* local, QObject* parent = nullptr)
    {
        auto* opened = new QTcpSocket(parent);
        EXPECT_TRUE(opened->bind(QHostAddress(local), 0));
        opened->connectToHost(QHostAddress("127.0.0.1"), port());
        QTcpSocket* accepted = nullptr;
        EXPECT_TRUE(networktest::waitWithEvents([&] {
            if (!accepted && m_server.hasPendingConnections())
                accepted = m_server.nextPendingConnection();
            return accepted && opened->state() == QAbstractSocket::ConnectedState;
        }));
        return { opened, accepted };
    }

    QTcpServer& server() { return m_server; }

private:
    QTcpServer m_server;
};

// A discovery record on this thread whose addresses are renewed every second,
// so that they never expire during a test.
class LiveRecord
{
public:
    LiveRecord(const QUuid& uuid, const QList<QHostAddress>& addresses, quint16 port = 7000)
        : record(new ulvoDiscoverer::Host(QThread::currentThread(), uuid, addresses, "peer", port, "KS05", "1.0"))
    {
        m_renewal.setInterval(1000);
        QObject::connect(&m_renewal, &QTimer::timeout, [this, addresses] {
            if (record)
                for (const QHostAddress& address : addresses)
                    record->addAddress(address);
        });
        m_renewal.start();
    }
    ~LiveRecord()
    {
        m_renewal.stop();
        if (record)
            record->endLifespans();
    }

    ulvo::refptr<ulvoDiscoverer::Host> record;

private:
    QTimer m_renewal;
};

inline const QUuid kLocalUuid("{00000000-0000-4000-8000-000000000001}");
inline const QUuid kPeerUuid("{00000000-0000-4000-8000-0000000000aa}");

} // namespace exchangetest
