#pragma once
// One named service of one peer: the channel through which a feature of this
// instance talks to the same feature on the peer. A service holds parallel
// TCP connections to the peer, one per pair of local and peer address that
// share a subnet, each framed by a packet stream. Packets go out over the
// connection of the host's lowest-ping directory connection (or the first
// one); packets come in over any of them.
//
// A service lives on the exchange thread. Other threads read and write
// through readPacket and writePacket/writePacketNonBlocking, which carry
// themselves into that thread; packetsAvailable answers on any thread.

#include "network/exchange/packetstream.h"

#include "ulvo/refcounted.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <atomic>
#include <mutex>

class QTcpSocket;

namespace ulvoNetworkExchange
{

class Host;

class Service : public QObject, public virtual ulvo::refcounted
{
    Q_OBJECT
public:
    // Parallel connections beyond this many are refused.
    static constexpr int kMaxStreams = 64;

    // `port` is the peer's port of the service; `ownIdentifier` this
    // instance's exchange uuid, sent in the opening message of every
    // connection the service opens.
    Service(ulvo::refptr<Host> host, const QString& name, quint16 port, const QUuid& ownIdentifier);
    ~Service() override;

    // Opens a connection for every pair of local and peer address that share
    // a subnet and have none yet; drops connections whose local address has
    // left this machine.
    void connectToHost();
    void connectToHost(const QHostAddress& local, const QHostAddress& remote);
    // The connections this side opens from now on get the low-delay socket
    // option (no send coalescing), as the peer's server gives those it accepts.
    void setLowDelay() noexcept { m_lowDelay.store(true, std::memory_order_release); }
    bool lowDelay() const noexcept { return m_lowDelay.load(std::memory_order_acquire); }
    // Adopts a connected socket (one this side opened, or one the peer opened).
    void connectedToHost(QTcpSocket* socket);
    // Drops every connection.
    void disconnectFromHost();

    bool isReady() const noexcept { return m_streamCount.load(std::memory_order_acquire) > 0; }
    ulvo::refptr<Host> host() const;
    QString id() const { return m_name; }
    quint16 port() const noexcept { return m_port; }
    // The sockets of the live streams, in the order they were added.
    QList<QPointer<QTcpSocket>> sockets();

signals:
    void readyRead();
    void isReadyChanged(ulvo::refptr<ulvoNetworkExchange::Service> service);
    void bytesWritten(qlonglong bytes);

public slots:
    bool packetsAvailable();
    // The next packet of the earliest-added stream that has one; empty when none.
    QByteArray readPacket();
    // True once the packet was handed to a socket.
    bool writePacket(const QByteArray& data);
    // Returns at once; the packet still goes out.
    void writePacketNonBlocking(const QByteArray& data);
    void socketDisconnected(PacketStream* stream);
    // One of the peer's addresses has gone: drops the first stream to it.
    void ipRemoved(QHostAddress address);

private slots:
    bool write(const QByteArray& data, bool blocking);
    void onSocketConnected();
    void onSocketError(QAbstractSocket::SocketError error);

private:
    // Whether the caller runs on another thread than the service's, and that thread runs.
    bool calledFromForeignThread() const;
    // Under the lock.
    void updateStreamCount();
    bool sendOver(PacketStream* stream, const QByteArray& data);

    mutable std::mutex m_lock; // guards m_streams
    const ulvo::weakptr<Host> m_host;
    const QString m_name;
    const quint16 m_port;
    QList<QPointer<PacketStream>> m_streams;
    // The stream this service's packets go over while it stays listed and
    // connected: parallel connections keep no order between them, and a peer
    // takes a service's packets in the order they were written (a file's
    // pages before its release, say).
    QPointer<PacketStream> m_writeStream;
    const QUuid m_ownIdentifier;
    std::atomic<int> m_streamCount { 0 };
    std::atomic<bool> m_lowDelay { false };
};

} // namespace ulvoNetworkExchange

Q_DECLARE_METATYPE(ulvo::refptr<ulvoNetworkExchange::Service>)
