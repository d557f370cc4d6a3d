// A discoverer under a flood of forged datagrams: netpeer in one network
// namespace (10.77.0.1) receives 10 000 greetings a second from random
// uuids, plus oversized and malformed datagrams, from a thread in the other
// (10.77.0.2), where a second netpeer starts during the flood. Nothing is
// sent outside the two namespaces.
#include "network/discovery/message.h"

#include "peerprocess.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRegularExpression>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace
{

using networktest::NamespacePair;
using Peer = networktest::PeerProcess;
using namespace std::chrono_literals;

constexpr quint16 kPort = 45100;
constexpr int kGreetingsPerMs = 10;
// The real peer greets once a second: listed within ten of its greetings,
// however busy the machine; a table that kept pushing it out never would be.
constexpr qint64 kListedWithinMs = 10000;

// CLOCK_MONOTONIC in milliseconds, as netpeer prints it.
qint64 monotonicMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Moves the calling thread into the named namespace; false when it cannot.
bool enterNamespace(const QString& space)
{
    const QByteArray path = "/var/run/netns/" + space.toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

sockaddr_in ipv4(const char* address, quint16 port)
{
    sockaddr_in result {};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &result.sin_addr);
    return result;
}

// A socket that closes itself.
class Socket
{
public:
    Socket()
        : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
    }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    const int m_fd;
};

QByteArray forgedGreeting()
{
    ulvoDiscoverer::message::Message m;
    m.uuid = QUuid::createUuid();
    m.name = "forged";
    m.kind = ulvoDiscoverer::message::kGreeting;
    m.appId = "NETPEER";
    m.appVersion = "1.0";
    m.port = 1;
    return ulvoDiscoverer::message::encodeMessage(m);
}

// From the second namespace: sends the flood to 10.77.0.1 and counts the
// greetings of one uuid that arrive on the discovery port meanwhile.
class Flood
{
public:
    Flood(const QString& space, const QUuid& watched)
        : m_watched(watched)
    {
        m_sender = std::thread([this, space] { send(space); });
        m_listener = std::thread([this, space] { listen(space); });
    }
    ~Flood() { stop(); }

    void stop()
    {
        m_running = false;
        if (m_sender.joinable())
            m_sender.join();
        if (m_listener.joinable())
            m_listener.join();
    }

    std::atomic<bool> failed { false };
    std::atomic<qint64> greetingsSent { 0 };
    std::atomic<qint64> started { 0 };
    std::atomic<qint64> ended { 0 };
    // When the watched uuid's greetings arrived.
    std::vector<qint64> watchedGreetings() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_watchedGreetings;
    }

private:
    void send(const QString& space)
    {
        if (!enterNamespace(space)) {
            failed = true;
            return;
        }
        Socket socket;
        const sockaddr_in source = ipv4("10.77.0.2", 0);
        const sockaddr_in target = ipv4("10.77.0.1", kPort);
        if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&source), sizeof(source)) != 0) {
            failed = true;
            return;
        }
        QByteArray greeting = forgedGreeting();
        const QByteArray tooLong(600, 'x');
        const QByteArray malformed("ulvD-not-a-discovery-message");
        std::mt19937_64 random(std::random_device {}());
        const auto sendBytes = [&](const QByteArray& bytes) {
            return ::sendto(socket.fd(), bytes.constData(), std::size_t(bytes.size()), MSG_DONTWAIT,
                       reinterpret_cast<const sockaddr*>(&target), sizeof(target))
                == bytes.size();
        };
        started = monotonicMs();
        auto next = std::chrono::steady_clock::now();
        while (m_running) {
            for (int i = 0; i < kGreetingsPerMs; ++i) {
                // A new random uuid in place of the one encoded after the magic.
                const std::array<quint64, 2> uuid { random(), random() };
                std::memcpy(greeting.data() + 4, uuid.data(), 16);
                if (sendBytes(greeting))
                    ++greetingsSent;
            }
            sendBytes(tooLong);
            sendBytes(malformed);
            next += 1ms;
            std::this_thread::sleep_until(next);
        }
        ended = monotonicMs();
    }

    void listen(const QString& space)
    {
        if (!enterNamespace(space)) {
            failed = true;
            return;
        }
        Socket socket;
        const int yes = 1;
        ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        const timeval timeout { 0, 50000 };
        ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        const sockaddr_in any = ipv4("0.0.0.0", kPort);
        if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0) {
            failed = true;
            return;
        }
        char buffer[2048];
        while (m_running) {
            const ssize_t got = ::recv(socket.fd(), buffer, sizeof(buffer), 0);
            if (got <= 0)
                continue;
            const auto m = ulvoDiscoverer::message::decodeMessage(QByteArray::fromRawData(buffer, int(got)));
            if (m.uuid == m_watched && m.kind == ulvoDiscoverer::message::kGreeting) {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_watchedGreetings.push_back(monotonicMs());
            }
        }
    }

    const QUuid m_watched;
    std::atomic<bool> m_running { true };
    std::thread m_sender;
    std::thread m_listener;
    mutable std::mutex m_mutex;
    std::vector<qint64> m_watchedGreetings;
};

// Reads what the peer prints for a while, so it never waits on a full pipe.
void follow(Peer& peer, std::chrono::milliseconds duration)
{
    peer.waitFor([](const Peer::Event&) { return false; }, duration);
}

TEST(DiscoveryFlood, APeerIsListedSoonAndWarningsAndAnswersStayFewUnderAFloodOfForgedGreetings)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the flood runs between network namespaces, which only root can create";
    NamespacePair spaces;
    ASSERT_TRUE(spaces.problem.isEmpty()) << qPrintable(spaces.problem);

    Peer target(spaces.first, kPort);
    const auto targetStarted = target.waitFor("started");
    ASSERT_TRUE(targetStarted) << "netpeer did not start";

    Flood flood(spaces.second, QUuid(targetStarted->uuid));
    // The table fills within milliseconds; a second later the flood is in full swing.
    follow(target, 1500ms);
    ASSERT_FALSE(flood.failed);

    Peer real(spaces.second, kPort);
    const auto realStarted = real.waitFor("started");
    ASSERT_TRUE(realStarted) << "netpeer did not start";
    // The peer may be listed, pushed out and listed again; it counts as
    // listed from the record that stays. The flood goes on until the peer
    // has stayed listed for two of its greetings, for at least four seconds
    // and at most kListedWithinMs.
    const auto listedSince = [&]() -> qint64 {
        qint64 since = -1;
        for (const Peer::Event& e : target.events) {
            if (e.uuid == realStarted->uuid && e.what == "added")
                since = e.ms;
            else if (e.uuid == realStarted->uuid && e.what == "removed")
                since = -1;
        }
        return since;
    };
    for (;;) {
        follow(target, 250ms);
        const qint64 now = monotonicMs();
        const qint64 since = listedSince();
        if (now - realStarted->ms >= kListedWithinMs + 2000
            || (now - realStarted->ms >= 4000 && since >= 0 && now - since >= 2000))
            break;
    }
    flood.stop();
    const qint64 floodMs = flood.ended - flood.started;
    follow(target, 200ms);

    qint64 listedAt = -1; // the last record of the peer, when nothing removed it
    QStringList warnings;
    for (const Peer::Event& e : target.events) {
        if (e.uuid == realStarted->uuid && e.what == "added")
            listedAt = e.ms;
        else if (e.uuid == realStarted->uuid && e.what == "removed")
            listedAt = -1;
        else if (e.what == "log" && e.ms >= flood.started && e.ms <= flood.ended)
            warnings.append(QString::number(e.ms - flood.started) + QLatin1Char(' ') + e.rest);
    }
    const std::vector<qint64> answers = flood.watchedGreetings();
    const double seconds = double(floodMs) / 1000;
    std::printf("flood: %.0f greetings/s for %.1f s; peer listed to stay after %lld ms; %.1f warnings/s; "
                "%.1f greetings/s of the target\n",
        double(flood.greetingsSent) / seconds, seconds,
        static_cast<long long>(listedAt < 0 ? -1 : listedAt - realStarted->ms), double(warnings.size()) / seconds,
        double(answers.size()) / seconds);

    EXPECT_GT(double(flood.greetingsSent) / seconds, 5000) << "the flood was too weak to tell anything";
    QString history;
    for (const Peer::Event& e : target.events) {
        if (e.uuid == realStarted->uuid)
            history += QStringLiteral(" %1 at %2 ms;").arg(e.what).arg(e.ms - realStarted->ms);
    }
    ASSERT_GE(listedAt, 0) << "the real peer was not listed:" << qPrintable(history);
    // An idle machine lists it within a second (its first or second
    // greeting); one so busy that the target drops datagrams takes a few more.
    EXPECT_LT(listedAt - realStarted->ms, kListedWithinMs);
    // Of each kind of bad datagram, the first in full, then a count once a second.
    const std::array<QRegularExpression, 2> kinds {
        QRegularExpression("longer than 512 bytes|bad discovery datagrams in the last second: too long"),
        QRegularExpression("no discovery message|bad discovery datagrams in the last second: malformed"),
    };
    for (const QRegularExpression& kind : kinds) {
        const int lines = warnings.filter(kind).size();
        EXPECT_GE(lines, 2);
        EXPECT_LE(lines, int(seconds) + 2) << qPrintable(warnings.join(QLatin1Char('\n')));
    }
    // Its timed greeting once a second, and at most one answer a second to new hosts.
    EXPECT_LE(qint64(answers.size()), qint64(2 * seconds) + 5);

    real.command("quit");
    target.command("quit");
    EXPECT_TRUE(real.waitForExit());
    EXPECT_TRUE(target.waitForExit());
}

} // namespace
