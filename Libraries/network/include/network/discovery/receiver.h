#pragma once
// Listens for the discovery datagrams of peers on the port it is given and
// reports greetings and farewells. Datagrams that are too long or no discovery
// message are dropped with a warning, at most one a second per kind with
// the count. Lives on the discovery thread.

#include "network/discovery/warningthrottle.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class QUdpSocket;

namespace ulvoDiscoverer
{

class Receiver : public QObject
{
    Q_OBJECT
public:
    // The discovery port unless a program chooses another (its
    // "-discoPort"): the receiver binds it and the discoverer's sender
    // sends to it.
    static constexpr quint16 kDefaultListenPort = 51337;

    // Binds `port` (shared with other sockets on this machine) and starts
    // listening. A failure is logged and leaves the receiver silent.
    explicit Receiver(quint16 port = kDefaultListenPort);

    quint16 port() const { return m_port; }

    // The port "-discoPort <port>" in `arguments` asks for: nothing when the
    // switch is absent, `current` when what follows it is no number.
    static std::optional<quint16> portOverride(const QStringList& arguments, quint16 current);
    // The discovery port of a program started with `arguments`: the
    // override, logged as a warning, else kDefaultListenPort.
    static quint16 listenPort(const QStringList& arguments);

signals:
    // A greeting; `address` is where the datagram came from.
    void newHost(QUuid uuid, QHostAddress address, QString name, ushort port, QString appId, QString appVersion);
    // A farewell, from `address`.
    void removeHost(QUuid uuid, QHostAddress address);

private slots:
    void processPendingDatagrams();
    void onError(QAbstractSocket::SocketError error);

private:
    void handleDatagram(const QByteArray& datagram, const QHostAddress& source);

    const quint16 m_port;
    QUdpSocket* m_socket;
    WarningThrottle m_tooLong;
    WarningThrottle m_malformed;
};

} // namespace ulvoDiscoverer
