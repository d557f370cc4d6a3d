#pragma once
// One connected TCP socket as a two-way stream of whole packets, each sent as
// a length-framed frame (network/exchange/framereader.h). The stream owns the
// framing, the reassembly, the release of the socket and the report that the
// connection is gone; it knows nothing of services or message contents.
//
// A stream lives in its socket's thread and has no lock: its owner calls it
// from that thread or under a lock of its own. It never deletes itself.

#include "network/exchange/framereader.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

class QTcpSocket;

class PacketStream : public QObject
{
    Q_OBJECT
public:
    // Takes over an already connected socket and frames what it already holds.
    explicit PacketStream(QPointer<QTcpSocket> socket);
    ~PacketStream() override;

    // Releases the socket: cuts every connection between socket and stream,
    // closes it and schedules its deletion. Nothing when there is none.
    void close();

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
    bool isConnected() const;

    QPointer<QTcpSocket> m_socket;
    ulvoNetworkExchange::FrameReader m_reader;
    QList<QByteArray> m_receivedPackets;
};
