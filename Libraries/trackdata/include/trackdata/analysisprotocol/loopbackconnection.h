#pragma once
// A TCP connection to a port on 127.0.0.1 as a QIODevice, on plain POSIX
// sockets so the analyser needs nothing but Qt Core.
//
// Reading: whatever arrives is read into the connection's buffer from the
// event loop (readyRead()) or from waitForReadyRead(); once the buffer holds
// its limit nothing more is read until some of it was taken.
// Writing: write() sends at once what the system takes and keeps the rest,
// which leaves from the event loop, flush() or waitForBytesWritten().
// disconnected() is emitted once when a live connection ends: the peer
// closed it, it failed, or close() was called. Bytes already read stay
// readable after the peer closed.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QtGlobal>

class QSocketNotifier;

class LoopbackConnection : public QIODevice
{
    Q_OBJECT

public:
    // `readBufferLimit` bounds the bytes read ahead of the reader.
    explicit LoopbackConnection(qint64 readBufferLimit, QObject* parent = nullptr);
    ~LoopbackConnection() override;

    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    // Connects to 127.0.0.1 at `port` within `timeoutMs` and opens the device
    // for reading and writing; false, with errorString() telling why, when
    // that fails or the device is already open.
    bool connectToPort(quint16 port, int timeoutMs);
    // Whether the connection is up: connected, and not closed by either side.
    bool isConnected() const { return m_descriptor >= 0; }

    // Sends what the system takes now without waiting; true when some bytes left.
    bool flush();

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;
    // Waits up to `msecs` (-1: no limit) for more bytes to arrive; true once
    // some were read (readyRead() was emitted).
    bool waitForReadyRead(int msecs) override;
    // Waits up to `msecs` (-1: no limit) until every byte written has left;
    // false when that time passed first or the connection ended.
    bool waitForBytesWritten(int msecs) override;
    // Closes the socket at once: bytes not yet sent are dropped.
    void close() override;

signals:
    void disconnected();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    enum class Receipt { Open, Ended };

    // Reads what arrived: readyRead() for new bytes, then disconnected()
    // when the connection ended.
    void onReadable();
    void onWritable();
    // Reads what the system holds, up to the limit.
    Receipt receive();
    // Sends pending bytes until the system takes no more; the count sent, or
    // -1 when the connection failed.
    qint64 sendPending();
    qint64 buffered() const { return m_readBuffer.size() - m_readOffset; }
    void emitReadyRead();
    void updateNotifiers();
    // Lets go of the socket and what waits to be sent, keeping what was read;
    // whether it was connected.
    bool release();
    // Ends a failed connection with `reason`.
    void end(const QString& reason);

    const qint64 m_readBufferLimit;
    int m_descriptor = -1;
    // Children of this connection, there while it is connected.
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_readBuffer;
    qint64 m_readOffset = 0;
    // Every byte ever read, to tell whether a wait brought some.
    qint64 m_received = 0;
    QByteArray m_writeBuffer;
    qint64 m_writeOffset = 0;
    bool m_emittingReadyRead = false;
};
