// Packet framing over a real loopback TCP connection: packets of 1 KB and of
// the largest frame (65534 bytes) sent through a packet stream and
// reassembled by one on another thread, against the same bytes copied through
// a plain socket pair in the same run.
#include "network/exchange/packetstream.h"

#include "benchapplication.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace
{

using networkbench::ensureApplication;

// The receiving end, on a thread of its own: reassembles packets with a
// packet stream, or only drains the bytes for the plain copy.
class Sink : public QObject
{
public:
    explicit Sink(bool framed)
        : m_framed(framed)
    {
    }

    // On the sink's thread.
    quint16 listen()
    {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QTcpServer::newConnection, this, &Sink::accept);
        return m_server->serverPort();
    }

    std::atomic<qint64> packets { 0 };
    std::atomic<qint64> bytes { 0 };

private:
    void accept()
    {
        QTcpSocket* socket = m_server->nextPendingConnection();
        socket->setReadBufferSize(0);
        if (m_framed) {
            m_stream = std::make_unique<PacketStream>(QPointer<QTcpSocket>(socket));
            connect(m_stream.get(), &PacketStream::packetReady, this, [this] {
                const QByteArray packet = m_stream->nextPacket();
                bytes.fetch_add(packet.size(), std::memory_order_relaxed);
                packets.fetch_add(1, std::memory_order_release);
            });
        } else {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                char chunk[65536];
                qint64 got = 0;
                while ((got = socket->read(chunk, sizeof(chunk))) > 0)
                    bytes.fetch_add(got, std::memory_order_release);
            });
        }
    }

    const bool m_framed;
    QTcpServer* m_server = nullptr;
    std::unique_ptr<PacketStream> m_stream;
};

// A sink on its own thread and a socket connected to it from the caller's thread.
class Connection
{
public:
    explicit Connection(bool framed)
    {
        ensureApplication();
        m_sink = new Sink(framed);
        m_sink->moveToThread(&m_thread);
        m_thread.start();
        quint16 port = 0;
        QMetaObject::invokeMethod(
            m_sink, [&] { port = m_sink->listen(); }, Qt::BlockingQueuedConnection);
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(10000);
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }
    ~Connection()
    {
        // The sink goes first, so its end does not see the connection drop.
        QMetaObject::invokeMethod(
            m_sink, [sink = m_sink] { delete sink; }, Qt::BlockingQueuedConnection);
        socket.abort();
        m_thread.quit();
        m_thread.wait();
    }

    // Pushes what the socket holds, keeping at most `limit` bytes queued in it.
    void drain(qint64 limit)
    {
        while (socket.bytesToWrite() > limit)
            socket.waitForBytesWritten(10000);
    }

    Sink& sink() { return *m_sink; }
    QTcpSocket socket;

private:
    QThread m_thread;
    Sink* m_sink;
};

constexpr int kBatchBytes = 16 * 1024 * 1024;

void BM_PacketStream(benchmark::State& state)
{
    const int size = int(state.range(0));
    const int batch = kBatchBytes / size;
    Connection connection(true);
    PacketStream stream { QPointer<QTcpSocket>(&connection.socket) };
    const QByteArray packet(size, 'p');
    qint64 sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            stream.sendPacket(packet);
            connection.drain(4 * 1024 * 1024);
        }
        connection.drain(0);
        sent += batch;
        while (connection.sink().packets.load(std::memory_order_acquire) < sent)
            QThread::yieldCurrentThread();
    }
    state.SetItemsProcessed(sent);
    state.SetBytesProcessed(sent * size);
}
BENCHMARK(BM_PacketStream)->Arg(1024)->Arg(65534)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes, length fields included, through a plain socket pair.
void BM_PlainSocketCopy(benchmark::State& state)
{
    const int size = int(state.range(0));
    const int batch = kBatchBytes / size;
    Connection connection(false);
    QByteArray frames;
    char length[4];
    qToBigEndian<qint32>(size, length);
    for (int i = 0; i < 64; ++i)
        frames.append(length, 4).append(QByteArray(size, 'p'));
    qint64 sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; i += 64) {
            connection.socket.write(frames);
            connection.drain(4 * 1024 * 1024);
        }
        connection.drain(0);
        sent += (batch + 63) / 64 * 64;
        while (connection.sink().bytes.load(std::memory_order_acquire) < sent * (size + 4))
            QThread::yieldCurrentThread();
    }
    state.SetItemsProcessed(sent);
    state.SetBytesProcessed(sent * size);
}
BENCHMARK(BM_PlainSocketCopy)->Arg(1024)->Arg(65534)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
