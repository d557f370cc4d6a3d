#pragma once
// Two hosts for the tests that run the developer tool netpeer: two network
// namespaces joined by a veth pair (10.77.0.1/24 and 10.77.0.2/24), and a
// netpeer process in one of them with the events it printed. Nothing is sent
// outside the two namespaces.

#include "testsupport/besideprogram.h"
#include "networktestsupport.h"

#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace networktest
{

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
class PeerProcess
{
public:
    struct Event {
        QString what;
        QString uuid;
        qint64 ms = 0;
        QString rest;
    };

    // `wrapper`: a program and its options that run netpeer (strace, say).
    PeerProcess(
        const QString& space, quint16 discoveryPort, const QStringList& options = {}, const QStringList& wrapper = {})
    {
        m_process.start("ip",
            QStringList { "netns", "exec", space } + wrapper
                + QStringList { testsupport::besideProgram(ULVO_NETPEER_PATH), "-discoPort",
                    QString::number(discoveryPort) }
                + options);
    }
    ~PeerProcess()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    // The first event (from the start) that `matches`; waits up to `limit` for it.
    std::optional<Event> waitFor(
        const std::function<bool(const Event&)>& matches, std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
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
    std::optional<Event> waitFor(const QString& what, const QString& uuid = QString(),
        std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        return waitFor([&](const Event& e) { return e.what == what && (uuid.isEmpty() || e.uuid == uuid); }, limit);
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

    // Every event printed so far, one per line, for failure messages.
    std::string transcript()
    {
        while (m_process.waitForReadyRead(0) || m_process.canReadLine()) {
            while (m_process.canReadLine())
                parse(QString::fromUtf8(m_process.readLine()).trimmed());
        }
        QString text;
        for (const Event& e : events)
            text += QStringLiteral("%1 %2 %3 %4\n").arg(e.what, e.uuid).arg(e.ms).arg(e.rest);
        return text.toStdString();
    }

    void command(const QString& text)
    {
        m_process.write(text.toUtf8() + '\n');
        m_process.waitForBytesWritten(10000);
    }
    void killHard() { m_process.kill(); }
    // The peer's process (the namespace commands and the wrapper exec into it).
    qint64 pid() const { return m_process.processId(); }
    bool waitForExit() { return m_process.waitForFinished(60000); }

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

} // namespace networktest
