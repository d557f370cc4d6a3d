#pragma once
// One connected TCP socket as a two-way stream of whole packets, each sent as
// a length-framed frame (network/exchange/framereader.h). The stream owns the
// framing, the reassembly, the release of the socket and the report that the
// connection is gone; it knows nothing of services or message contents.
//
// A stream lives in its socket's thread and has no lock: its owner calls it
// from that thread or under a lock of its own. It never deletes itself.
//
// What a peer can make it hold is bounded: the socket buffers at most
// kReadBufferSize bytes, and once kMaxQueuedPackets packets wait untaken the
// stream stops reading (the peer's sends then back up) until they are taken.

#include "network/exchange/framereader.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>

class QTcpSocket;

class PacketStream : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kReadBufferSize = 256 * 1024;
    static constexpr int kMaxQueuedPackets = 4096;

    // Takes over an already connected socket and frames what it already holds.
    explicit PacketStream(QPointer<QTcpSocket> socket);
    ~PacketStream() override;

    // Releases the socket: cuts every connection between socket and stream,
    // closes it and schedules its deletion. Nothing when there is none.
    void close();

    // The number of received packets not yet taken; any thread may ask.
    int queuedPacketCount() const noexcept { return m_queuedCount.load(std::memory_order_acquire); }
    // Whether the socket is there and connected.
    bool isConnected() const;

signals:
    void packetReady();
    // The connection is gone (also repeated by reads and sends on a dead
    // stream; receivers treat it as idempotent).
    void disconnected(PacketStream* stream);
    void bytesWritten(qlonglong bytes);

public slots:
    void onReadyRead();
    int packetsAvailable();
    // The oldest received packet, removed; empty when there is none.
    QByteArray nextPacket();
    // Frames and hands one packet to the socket. False when the socket is not
    // connected or did not take all of it, and for a packet longer than the
    // receiver accepts (which is not sent at all).
    bool sendPacket(const QByteArray& packet);
    QTcpSocket* socket();
    void disconnectFromHost();
    void onSocketError(QAbstractSocket::SocketError error);
    void onSocketStateChanged(QAbstractSocket::SocketState state);
    void onSocketDisconnected();

private:
    void updateQueuedCount();

    // Held as the base class: the socket reports its last state change from
    // its own destructor, when it is no longer a QTcpSocket.
    QPointer<QAbstractSocket> m_socket;
    ulvoNetworkExchange::FrameReader m_reader;
    QList<QByteArray> m_receivedPackets;
    std::atomic<int> m_queuedCount { 0 };
    // Reading stopped because kMaxQueuedPackets packets wait.
    bool m_throttled = false;
};
