#include "debug/DebugSocketClient.h"

#include <QHostInfo>
#include <QSettings>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

std::atomic<DebugSocketClient*> g_client { nullptr };
std::atomic<bool> g_chart { false };
std::atomic<bool> g_threadId { false };
std::atomic<bool> g_threadName { false };
std::atomic<bool> g_hideNoise { false };

qint64 currentThreadId()
{
    return static_cast<qint64>(::gettid());
}

// Per logging thread: the datagram being built (its capacity is kept), the
// thread id as text and the local time of the current second, so that a
// message costs no allocation, no time-zone lookup and one system call.
struct ThreadScratch {
    std::string datagram;
    char threadId[24];
    int threadIdLength = 0;
    time_t second = -1;
    char clock[16]; // "hh:mm:ss."

    ThreadScratch() { threadIdLength = std::snprintf(threadId, sizeof(threadId), "%lld", currentThreadId()); }

    // "hh:mm:ss.zzz", local time.
    void appendTimeOfDay(std::string& out)
    {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (now.tv_sec != second) {
            tm local {};
            ::localtime_r(&now.tv_sec, &local);
            std::snprintf(clock, sizeof(clock), "%02d:%02d:%02d.", local.tm_hour, local.tm_min, local.tm_sec);
            second = now.tv_sec;
        }
        out.append(clock, 9);
        const long milliseconds = now.tv_nsec / 1000000;
        const char digits[3] = { static_cast<char>('0' + milliseconds / 100),
            static_cast<char>('0' + milliseconds / 10 % 10), static_cast<char>('0' + milliseconds % 10) };
        out.append(digits, 3);
    }
};

ThreadScratch& scratch()
{
    thread_local ThreadScratch perThread;
    return perThread;
}

// Errors after which the target counts as gone; anything else (a full
// buffer, an oversized datagram) only loses that datagram.
bool isTargetError(int error)
{
    switch (error) {
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
    case EDESTADDRREQ:
    case ENOTCONN:
    case EACCES:
    case EPERM:
        return true;
    default:
        return false;
    }
}

bool isNoise(const QString& formatted)
{
    return formatted == QLatin1String("QTransform::translate with NaN called")
        || formatted == QLatin1String("libpng warning: iCCP: known incorrect sRGB profile")
        || formatted.contains(QLatin1String("does not contain a module identifier directive"));
}

const char* colourOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "";
    case QtWarningMsg:
        return "\x1b[1;33m";
    case QtCriticalMsg:
        return "\x1b[1;31m";
    case QtFatalMsg:
        return "\x1b[0;31m";
    case QtInfoMsg:
        return "\x1b[1;32m";
    }
    return "\x1b[0;35m";
}

void writeLine(FILE* stream, const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stream);
    std::fflush(stream);
}

} // namespace

DebugSocketClient::DebugSocketClient(const QHostAddress& address, quint16 port, QObject* parent)
    : QObject(parent)
    , m_hostName(QHostInfo::localHostName().toUtf8())
    , m_processId(QByteArray::number(static_cast<qint64>(::getpid())))
{
    m_socket = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket >= 0) {
        const int off = 0;
        m_dualStack = ::setsockopt(m_socket, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off)) == 0;
    } else {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    qRegisterMetaType<DebugSocketClient*>("DebugSocketClient*");
    setAddress(address, port);
    g_client.store(this, std::memory_order_release);
    qInstallMessageHandler(&DSC::messageOutput);
    m_clock.start();
}

DebugSocketClient::~DebugSocketClient()
{
    DebugSocketClient* self = this;
    g_client.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    qInstallMessageHandler(nullptr);
    if (m_socket >= 0)
        ::close(m_socket);
}

void DebugSocketClient::parseCommandLineArguments(const QStringList& arguments)
{
    g_chart = arguments.contains(QStringLiteral("-c"));
    g_threadId = arguments.contains(QStringLiteral("-dthread"));
    g_threadName = arguments.contains(QStringLiteral("-dthreadname"));
    g_hideNoise = arguments.contains(QStringLiteral("-dhideNoise"));

    if (arguments.contains(QStringLiteral("-d0"))) {
        qInstallMessageHandler(&DSC::stdMessageOutput);
        return;
    }
    // Whatever happened before the switches were read, the mode they choose holds.
    qInstallMessageHandler(&DSC::messageOutput);
    const int at = arguments.indexOf(QStringLiteral("-d"));
    if (at < 0) {
        DebugSocketClient* self = this;
        g_client.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
        return;
    }
    g_client.store(this, std::memory_order_release);
    if (at + 1 < arguments.size()) {
        const QStringList parts = arguments.at(at + 1).split(QLatin1Char(':'));
        if (parts.size() == 1)
            setAddress(QHostAddress(parts.at(0)), kDefaultPort);
        else if (parts.size() == 2)
            setAddress(QHostAddress(parts.at(0)), static_cast<quint16>(parts.at(1).toUInt()));
        return;
    }
    const QSettings settings(QStringLiteral("ULVO"), QStringLiteral("DEBUGOUTPUT"));
    const QString host = settings.value(QStringLiteral("Host")).toString();
    const quint16 port = static_cast<quint16>(settings.value(QStringLiteral("Port"), QStringLiteral("45454")).toUInt());
    if (!host.isEmpty())
        setAddress(QHostAddress(host), port);
}

void DebugSocketClient::setAddress(const QHostAddress& address, quint16 port)
{
    const std::lock_guard<std::mutex> guard(m_targetLock);
    m_address = address;
    m_port = port;
    m_targetUnreachable = false;
    m_targetValid = false;
    if (m_socket < 0 || address.isNull())
        return;

    sockaddr_storage target {};
    socklen_t length = 0;
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    if (m_dualStack) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&target);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        if (isIPv4) {
            in6->sin6_addr.s6_addr[10] = 0xff;
            in6->sin6_addr.s6_addr[11] = 0xff;
            const quint32 network = htonl(ipv4);
            std::memcpy(&in6->sin6_addr.s6_addr[12], &network, 4);
        } else {
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(in6->sin6_addr.s6_addr, bytes.c, 16);
            in6->sin6_scope_id = address.scopeId().toUInt();
        }
        length = sizeof(sockaddr_in6);
    } else if (isIPv4) {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&target);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(ipv4);
        length = sizeof(sockaddr_in);
    } else {
        return; // an IPv6 target without an IPv6 socket reaches nothing
    }
    if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&target), length) != 0)
        m_targetUnreachable = true;
    m_targetValid = true;
}

QHostAddress DebugSocketClient::address() const
{
    const std::lock_guard<std::mutex> guard(m_targetLock);
    return m_address;
}

quint16 DebugSocketClient::port() const
{
    const std::lock_guard<std::mutex> guard(m_targetLock);
    return m_port;
}

DebugSocketClient::SendResult DebugSocketClient::send(const char* datagram, std::size_t length)
{
    if (!m_targetValid.load(std::memory_order_acquire))
        return SendResult::Dropped;
    if (m_targetUnreachable.load(std::memory_order_acquire))
        return SendResult::Failed;
    if (::send(m_socket, datagram, length, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
        return SendResult::Sent;
    if (!isTargetError(errno))
        return SendResult::Dropped;
    // The socket reports a refusal once; the target stays gone.
    m_targetUnreachable.store(true, std::memory_order_release);
    return SendResult::Failed;
}

DebugSocketClient::SendResult DebugSocketClient::processMessage(
    QtMsgType type, const QByteArray& message, const char* category)
{
    ThreadScratch& thread = scratch();
    std::string& datagram = thread.datagram;
    const std::size_t categoryLength = category ? std::strlen(category) : 0;
    datagram.clear();
    datagram.append(m_hostName.constData(), static_cast<std::size_t>(m_hostName.size())).append(1, '|');
    datagram.append(1, static_cast<char>('0' + static_cast<int>(type))).append(1, '|');
    datagram.append(m_processId.constData(), static_cast<std::size_t>(m_processId.size())).append(1, '|');
    datagram.append(thread.threadId, static_cast<std::size_t>(thread.threadIdLength)).append(1, '|');
    thread.appendTimeOfDay(datagram);
    datagram.append(1, '|');
    // The message gives way so that the category still fits.
    const std::size_t limit = static_cast<std::size_t>(kMaxDatagramSize);
    const std::size_t used = datagram.size() + 1 + categoryLength;
    const std::size_t room = used < limit ? limit - used : 0;
    datagram.append(message.constData(), std::min(static_cast<std::size_t>(message.size()), room)).append(1, '|');
    datagram.append(category ? category : "", categoryLength);
    return send(datagram.data(), datagram.size());
}

DebugSocketClient::SendResult DebugSocketClient::addToChart(const QByteArray& name, float value)
{
    QByteArray datagram;
    datagram.reserve(m_hostName.size() + name.size() + 64);
    datagram.append(m_hostName).append('|');
    datagram.append(QByteArray::number(kChartMarker)).append('|');
    datagram.append(m_processId).append('|');
    datagram.append(QByteArray::number(currentThreadId())).append('|');
    datagram.append(QByteArray::number(m_clock.elapsed())).append('|');
    datagram.append(name.left(kMaxDatagramSize - datagram.size() - 32)).append('|');
    datagram.append(QByteArray::number(static_cast<double>(value), 'g', 6));
    return send(datagram.constData(), static_cast<std::size_t>(datagram.size()));
}

void DebugSocketClient::restoreMessageHandler()
{
    qInstallMessageHandler(&DSC::stdMessageOutput);
}

namespace DSC
{

void messageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    DebugSocketClient* client = g_client.load(std::memory_order_acquire);
    if (!client) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            writeLine(stderr, qFormatLogMessage(type, context, message).toUtf8() + '\n');
        return;
    }
    if (client->processMessage(type, message.toUtf8(), context.category) == DebugSocketClient::SendResult::Failed) {
        client->restoreMessageHandler();
        stdMessageOutput(type, context, message);
    }
}

void stdMessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString formatted = qFormatLogMessage(type, context, message);
    if (g_hideNoise.load(std::memory_order_relaxed) && isNoise(formatted))
        return;
    QByteArray line;
    const bool withId = g_threadId.load(std::memory_order_relaxed);
    const bool withName = g_threadName.load(std::memory_order_relaxed);
    if (withId || withName) {
        line.append("\x1b[1;34m[");
        if (withId)
            line.append("0x").append(
                QString::number(currentThreadId(), 16).rightJustified(8, QLatin1Char(' ')).toUtf8());
        if (withId && withName)
            line.append(", ");
        if (withName)
            line.append(QThread::currentThread()->objectName().toUtf8());
        line.append("] \x1b[0m");
    }
    line.append(colourOf(type));
    line.append(formatted.toUtf8());
    line.append("\x1b[0m\n");
    writeLine(stdout, line);
}

void addToChart(const QByteArray& name, float value)
{
    if (!g_chart.load(std::memory_order_relaxed))
        return;
    DebugSocketClient* client = g_client.load(std::memory_order_acquire);
    if (client && client->addToChart(name, value) == DebugSocketClient::SendResult::Failed)
        client->restoreMessageHandler();
}

} // namespace DSC
