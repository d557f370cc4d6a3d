// Two peers on two hosts: two network namespaces joined by a veth pair
// (10.77.0.1/24 and 10.77.0.2/24), each running the developer tool netpeer.
// Nothing is sent outside the two namespaces.
#include "networktestsupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

namespace
{

using networktest::run;
using networktest::runAll;

// Creates the two namespaces and removes them again, also when the test
// fails; namespaces left by an earlier run of this test that was killed are
// removed first.
class NamespacePair
{
public:
    NamespacePair()
        : first(QStringLiteral("ulvo%1a").arg(getpid()))
        , second(QStringLiteral("ulvo%1b").arg(getpid()))
    {
        removeStale();
        problem = runAll({
            { "ip", "netns", "add", first },
            { "ip", "netns", "add", second },
            { "ip", "link", "add", "ulvo0", "netns", first, "type", "veth", "peer", "name", "ulvo1", "netns", second },
            { "ip", "-n", first, "addr", "add", "10.77.0.1/24", "dev", "ulvo0" },
            { "ip", "-n", second, "addr", "add", "10.77.0.2/24", "dev", "ulvo1" },
            { "ip", "-n", first, "link", "set", "ulvo0", "up" },
            { "ip", "-n", second, "link", "set", "ulvo1", "up" },
            { "ip", "-n", first, "link", "set", "lo", "up" },
            { "ip", "-n", second, "link", "set", "lo", "up" },
        });
    }
    ~NamespacePair()
    {
        run("ip", { "netns", "del", first });
        run("ip", { "netns", "del", second });
    }

    const QString first;
    const QString second;
    QString problem;

private:
    static void removeStale()
    {
        QProcess list;
        list.start("ip", { "netns", "list" });
        list.waitForFinished(10000);
        const QRegularExpression ours(QStringLiteral("^(ulvo(\\d+)[ab])\\b"));
        for (const QString& line : QString::fromLocal8Bit(list.readAllStandardOutput()).split('\n')) {
            const QRegularExpressionMatch match = ours.match(line);
            if (match.hasMatch() && kill(pid_t(match.captured(2).toInt()), 0) != 0 && errno == ESRCH)
                run("ip", { "netns", "del", match.captured(1) });
        }
    }
};

// One netpeer in a namespace, and the events it printed.
class Peer
{
public:
    struct Event {
        QString what;
        QString uuid;
        qint64 ms = 0;
        QString rest;
    };

    Peer(const QString& space, quint16 discoveryPort)
    {
        m_process.start("ip",
            { "netns", "exec", space, QStringLiteral(ULVO_NETPEER_PATH), "-discoPort",
                QString::number(discoveryPort) });
    }
    ~Peer()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    // The first event (from the start) that `matches`; waits up to 15 s for it.
    std::optional<Event> waitFor(const std::function<bool(const Event&)>& matches)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        for (;;) {
            while (m_process.canReadLine())
                parse(QString::fromUtf8(m_process.readLine()).trimmed());
            const auto found = std::find_if(events.begin(), events.end(), matches);
            if (found != events.end())
                return *found;
            if (std::chrono::steady_clock::now() > deadline || m_process.state() == QProcess::NotRunning)
                return std::nullopt;
            m_process.waitForReadyRead(50);
        }
    }
    std::optional<Event> waitFor(const QString& what, const QString& uuid = QString())
    {
        return waitFor([&](const Event& e) { return e.what == what && (uuid.isEmpty() || e.uuid == uuid); });
    }
    // When this peer last heard a greeting of `uuid` before `ms`.
    qint64 lastBeaconBefore(const QString& uuid, qint64 ms) const
    {
        qint64 last = -1;
        for (const Event& e : events) {
            if ((e.what == "beacon" || e.what == "added") && e.uuid == uuid && e.ms <= ms)
                last = std::max(last, e.ms);
        }
        return last;
    }

    void command(const char* text) { m_process.write(QByteArray(text) + '\n'); }
    void killHard() { m_process.kill(); }
    bool waitForExit() { return m_process.waitForFinished(15000); }

    std::vector<Event> events;

private:
    void parse(const QString& line)
    {
        const QStringList parts = line.split(' ');
        if (parts.size() >= 3)
            events.push_back({ parts[0], parts[1], parts[2].toLongLong(), parts.mid(3).join(' ') });
    }

    QProcess m_process;
};

TEST(DiscoveryPeers, TwoHostsFindEachOtherAndForgetAPeerThatLeaves)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "two-host discovery runs in network namespaces, which only root can create";
    NamespacePair spaces;
    ASSERT_TRUE(spaces.problem.isEmpty()) << qPrintable(spaces.problem);
    constexpr quint16 kPort = 45000;

    Peer a(spaces.first, kPort);
    auto b = std::make_unique<Peer>(spaces.second, kPort);
    const auto startedA = a.waitFor("started");
    const auto startedB = b->waitFor("started");
    ASSERT_TRUE(startedA && startedB) << "netpeer did not start";

    // Each sees the other within 2 s of the later start.
    const qint64 bothStarted = std::max(startedA->ms, startedB->ms);
    const auto bSeen = a.waitFor("added", startedB->uuid);
    const auto aSeen = b->waitFor("added", startedA->uuid);
    ASSERT_TRUE(bSeen && aSeen);
    EXPECT_LE(bSeen->ms - bothStarted, 2000);
    EXPECT_LE(aSeen->ms - bothStarted, 2000);
    EXPECT_TRUE(bSeen->rest.startsWith("10.77.0.2 ")) << qPrintable(bSeen->rest);
    EXPECT_TRUE(aSeen->rest.startsWith("10.77.0.1 ")) << qPrintable(aSeen->rest);

    // A farewell removes the peer at once, long before its address would expire.
    b->command("farewell");
    ASSERT_TRUE(b->waitForExit());
    const auto farewell = a.waitFor("removed", startedB->uuid);
    ASSERT_TRUE(farewell);
    EXPECT_LT(farewell->ms - a.lastBeaconBefore(startedB->uuid, farewell->ms), 4000);

    // A peer killed without a farewell expires 5 +- 1 s after its last greeting.
    b = std::make_unique<Peer>(spaces.second, kPort);
    const auto restarted = b->waitFor("started");
    ASSERT_TRUE(restarted);
    ASSERT_TRUE(a.waitFor("added", restarted->uuid));
    ASSERT_TRUE(a.waitFor("beacon", restarted->uuid));
    b->killHard();
    ASSERT_TRUE(b->waitForExit());
    const auto expired = a.waitFor("removed", restarted->uuid);
    ASSERT_TRUE(expired);
    const qint64 silence = expired->ms - a.lastBeaconBefore(restarted->uuid, expired->ms);
    EXPECT_GE(silence, 4000);
    EXPECT_LE(silence, 6000);

    a.command("quit");
    EXPECT_TRUE(a.waitForExit());
}

} // namespace
