#pragma once
// Listens for the discovery datagrams of peers on kListenPort and reports
// greetings and farewells. Datagrams that are too long or no discovery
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
    // The discovery port of the whole program: 51337, or what "-discoPort"
    // gives on the command line. The receiver binds it and the discoverer's
    // sender sends to it.
    static quint16 kListenPort;

    // Reads the command-line override, binds the port (shared with other
    // sockets on this machine) and starts listening. A failure is logged and
    // leaves the receiver silent.
    Receiver();

    // The port "-discoPort <port>" in `arguments` asks for: nothing when the
    // switch is absent, `current` when what follows it is no number.
    static std::optional<quint16> portOverride(const QStringList& arguments, quint16 current);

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

    QUdpSocket* m_socket;
    WarningThrottle m_tooLong;
    WarningThrottle m_malformed;
};

} // namespace ulvoDiscoverer
