#include "trackdata/analysisprotocol/loopbackconnection.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// The most one read from the system takes.
constexpr qint64 kReceiveChunk = 64 * 1024;
// The largest read buffer a QByteArray holds comfortably.
constexpr qint64 kLargestReadBufferLimit = qint64(1) << 30;

// A descriptor closed when it goes out of scope unless released.
class ScopedDescriptor
{
public:
    explicit ScopedDescriptor(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    ~ScopedDescriptor()
    {
        if (m_descriptor >= 0)
            (void)::close(m_descriptor);
    }
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;

    int get() const { return m_descriptor; }
    int release() { return std::exchange(m_descriptor, -1); }

private:
    int m_descriptor;
};

enum class Readiness { Ready, TimedOut, Failed };

// Waits until `descriptor` is ready for `events` or the deadline passed; an
// error or hang-up on the socket counts as ready, for the next call on it to
// report. Sets errno when it failed.
Readiness waitFor(int descriptor, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        const qint64 remaining = deadline.remainingTime();
        pollfd entry { descriptor, events, 0 };
        const int timeout = remaining < 0 ? -1 : static_cast<int>(std::min<qint64>(remaining, 1 << 30));
        const int ready = ::poll(&entry, 1, timeout);
        if (ready > 0)
            return Readiness::Ready;
        if (ready == 0) {
            if (deadline.hasExpired())
                return Readiness::TimedOut;
            continue;
        }
        if (errno != EINTR)
            return Readiness::Failed;
    }
}

QDeadlineTimer deadlineIn(int msecs)
{
    return msecs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(msecs);
}

} // namespace

LoopbackConnection::LoopbackConnection(qint64 readBufferLimit, QObject* parent)
    : QIODevice(parent)
    , m_readBufferLimit(std::clamp<qint64>(readBufferLimit, 1, kLargestReadBufferLimit))
{
}

LoopbackConnection::~LoopbackConnection()
{
    (void)release();
}

bool LoopbackConnection::connectToPort(quint16 port, int timeoutMs)
{
    if (isOpen()) {
        setErrorString(tr("The connection is already open"));
        return false;
    }
    ScopedDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        setErrorString(qt_error_string(errno));
        return false;
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A connection not made at once goes on in the background (EINTR too).
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) {
            setErrorString(qt_error_string(errno));
            return false;
        }
        switch (waitFor(socket.get(), POLLOUT, deadlineIn(timeoutMs))) {
        case Readiness::Ready:
            break;
        case Readiness::TimedOut:
            setErrorString(tr("No connection within %1 ms").arg(timeoutMs));
            return false;
        case Readiness::Failed:
            setErrorString(qt_error_string(errno));
            return false;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0) {
            setErrorString(qt_error_string(error));
            return false;
        }
    }
    // A message goes out as a header and a payload: the payload must not wait
    // for the header's acknowledgement.
    const int noDelay = 1;
    if (::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) != 0) {
        setErrorString(qt_error_string(errno));
        return false;
    }
    m_descriptor = socket.release();
    m_readBuffer.clear();
    m_readOffset = 0;
    m_readNotifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &LoopbackConnection::onReadable);
    m_writeNotifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Write, this);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &LoopbackConnection::onWritable);
    updateNotifiers();
    return QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

bool LoopbackConnection::flush()
{
    if (!isConnected() || bytesToWrite() == 0)
        return false;
    const qint64 sent = sendPending();
    if (sent < 0) {
        end(errorString());
        return false;
    }
    updateNotifiers();
    if (sent > 0)
        emit bytesWritten(sent);
    return sent > 0;
}

qint64 LoopbackConnection::bytesAvailable() const
{
    return buffered() + QIODevice::bytesAvailable();
}

qint64 LoopbackConnection::bytesToWrite() const
{
    return m_writeBuffer.size() - m_writeOffset;
}

bool LoopbackConnection::waitForReadyRead(int msecs)
{
    const QDeadlineTimer deadline = deadlineIn(msecs);
    while (isConnected() && buffered() < m_readBufferLimit) {
        switch (waitFor(m_descriptor, POLLIN, deadline)) {
        case Readiness::Ready:
            break;
        case Readiness::TimedOut:
            return false;
        case Readiness::Failed:
            end(qt_error_string(errno));
            return false;
        }
        const qint64 before = m_received;
        onReadable();
        if (m_received > before)
            return true;
    }
    return false;
}

bool LoopbackConnection::waitForBytesWritten(int msecs)
{
    const QDeadlineTimer deadline = deadlineIn(msecs);
    qint64 sent = 0;
    while (isConnected() && bytesToWrite() > 0) {
        const Readiness readiness = waitFor(m_descriptor, POLLOUT, deadline);
        if (readiness == Readiness::TimedOut)
            break;
        if (readiness == Readiness::Failed) {
            end(qt_error_string(errno));
            return false;
        }
        const qint64 now = sendPending();
        if (now < 0) {
            end(errorString());
            return false;
        }
        sent += now;
    }
    if (!isConnected())
        return false;
    updateNotifiers();
    if (sent > 0)
        emit bytesWritten(sent);
    return bytesToWrite() == 0 && sent > 0;
}

void LoopbackConnection::close()
{
    const bool wasConnected = release();
    QIODevice::close();
    m_readBuffer.clear();
    m_readOffset = 0;
    if (wasConnected)
        emit disconnected();
}

qint64 LoopbackConnection::readData(char* data, qint64 maxSize)
{
    const qint64 count = std::min(maxSize, buffered());
    if (count <= 0)
        return isConnected() ? 0 : -1;
    std::memcpy(data, m_readBuffer.constData() + m_readOffset, static_cast<std::size_t>(count));
    m_readOffset += count;
    if (m_readOffset == m_readBuffer.size()) {
        m_readBuffer.clear();
        m_readOffset = 0;
    }
    // Taking bytes may have made room for more.
    updateNotifiers();
    return count;
}

qint64 LoopbackConnection::writeData(const char* data, qint64 size)
{
    if (!isConnected()) {
        setErrorString(tr("The connection is closed"));
        return -1;
    }
    m_writeBuffer.append(data, static_cast<int>(size));
    if (sendPending() < 0) {
        end(errorString());
        return -1;
    }
    updateNotifiers();
    return size;
}

void LoopbackConnection::onReadable()
{
    const qint64 before = m_received;
    const Receipt receipt = receive();
    const bool ended = receipt == Receipt::Ended && release();
    if (!ended)
        updateNotifiers();
    if (m_received > before)
        emitReadyRead();
    if (ended)
        emit disconnected();
}

void LoopbackConnection::onWritable()
{
    const qint64 sent = sendPending();
    if (sent < 0) {
        end(errorString());
        return;
    }
    updateNotifiers();
    if (sent > 0)
        emit bytesWritten(sent);
}

LoopbackConnection::Receipt LoopbackConnection::receive()
{
    if (m_readOffset > 0 && m_readOffset >= m_readBuffer.size() / 2) {
        m_readBuffer.remove(0, static_cast<int>(m_readOffset));
        m_readOffset = 0;
    }
    while (isConnected() && buffered() < m_readBufferLimit) {
        const qint64 room = std::min(kReceiveChunk, m_readBufferLimit - buffered());
        const int held = m_readBuffer.size();
        m_readBuffer.resize(held + static_cast<int>(room));
        const ssize_t count = ::recv(m_descriptor, m_readBuffer.data() + held, static_cast<std::size_t>(room), 0);
        const int error = errno;
        m_readBuffer.resize(held + static_cast<int>(std::max<ssize_t>(count, 0)));
        if (count > 0) {
            m_received += count;
            continue;
        }
        if (count == 0) {
            setErrorString(tr("The peer closed the connection"));
            return Receipt::Ended;
        }
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return Receipt::Open;
        setErrorString(qt_error_string(error));
        return Receipt::Ended;
    }
    return Receipt::Open;
}

qint64 LoopbackConnection::sendPending()
{
    qint64 sent = 0;
    while (bytesToWrite() > 0) {
        const ssize_t count = ::send(m_descriptor, m_writeBuffer.constData() + m_writeOffset,
            static_cast<std::size_t>(bytesToWrite()), MSG_NOSIGNAL);
        if (count > 0) {
            m_writeOffset += count;
            sent += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            setErrorString(qt_error_string(errno));
            return -1;
        }
        break;
    }
    if (bytesToWrite() == 0) {
        m_writeBuffer.clear();
        m_writeOffset = 0;
    }
    return sent;
}

void LoopbackConnection::emitReadyRead()
{
    // A slot that waits for more bytes must not hear of them in a nested signal.
    if (m_emittingReadyRead)
        return;
    m_emittingReadyRead = true;
    emit readyRead();
    m_emittingReadyRead = false;
}

void LoopbackConnection::updateNotifiers()
{
    if (m_readNotifier)
        m_readNotifier->setEnabled(buffered() < m_readBufferLimit);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(bytesToWrite() > 0);
}

bool LoopbackConnection::release()
{
    if (m_descriptor < 0)
        return false;
    // The notifiers let go of the descriptor before it closes; they may be
    // the ones whose signal is running.
    for (QSocketNotifier** notifier : { &m_readNotifier, &m_writeNotifier }) {
        (*notifier)->setEnabled(false);
        (*notifier)->deleteLater();
        *notifier = nullptr;
    }
    // Linux frees the descriptor even when close reports an error.
    (void)::close(m_descriptor);
    m_descriptor = -1;
    m_writeBuffer.clear();
    m_writeOffset = 0;
    return true;
}

void LoopbackConnection::end(const QString& reason)
{
    setErrorString(reason);
    if (release())
        emit disconnected();
}
