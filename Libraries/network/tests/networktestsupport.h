#pragma once
// Helpers of the network tests: waiting while the calling thread's Qt events
// run, running a command, and a private network for discovery tests.
//
// Discovery broadcasts from every interface, so tests that greet never run in
// the machine's own network: PrivateNetworkTest moves the test into a network
// namespace of its own (which needs root; without it the test is skipped).

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace networktest
{

// True once `condition` holds; the calling thread's events (deferred deletes
// included) run meanwhile. False when `limit` passed first.
inline bool waitWithEvents(
    const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The big-endian UTF-16 code units of an ASCII text, as records carry texts.
inline QByteArray utf16(const char* text)
{
    QByteArray bytes;
    for (const char* c = text; *c; ++c)
        bytes.append('\0').append(*c);
    return bytes;
}

// One length-framed packet: its length as 4 big-endian bytes, then the payload.
inline QByteArray frame(const QByteArray& payload)
{
    char length[4];
    qToBigEndian<qint32>(payload.size(), length);
    return QByteArray(length, 4) + payload;
}

// Lets the calling thread's events run for a while.
inline void runEventsFor(std::chrono::milliseconds duration)
{
    waitWithEvents([] { return false; }, duration);
}

// Runs `program` and returns its error output when it fails, or an empty text.
// It is waited for until it ends: on a busy machine, among other tests'
// namespaces, a new namespace's first link change has waited in the kernel
// for over half a minute (ctest's timeout bounds a command that hangs).
inline QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
        return program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + (output.isEmpty() ? process.errorString() : output);
    }
    return QString();
}

inline QString runAll(const QList<QStringList>& commands)
{
    for (const QStringList& command : commands) {
        const QString problem = run(command.first(), command.mid(1));
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

// Runs the test in a network namespace of its own: loopback up, and a veth
// pair ulvo0 (10.77.0.1/24, plus the extra peer addresses 10.77.0.3 to
// 10.77.0.5 unless the fixture leaves them out) and ulvo1 (10.77.0.2/24). The namespace belongs to the test
// process alone and goes with it; nothing sent in it reaches any other network.
// The test process stays in it afterwards (loopback still works there), which
// matters only when several tests run in one process.
class PrivateNetworkTest : public ::testing::Test
{
protected:
    static constexpr const char* kOwnAddress = "10.77.0.1";

    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "discovery tests broadcast and need a network namespace of their own, "
                            "which only root can create";
        // Only the calling thread changes namespace; the threads the test
        // starts from here on inherit it.
        if (unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "cannot create a network namespace: " << std::strerror(errno);
        // IPv6 link-local addresses are usable at once, not after duplicate
        // detection (kernel settings of this namespace only; absent without IPv6).
        for (const char* setting :
            { "/proc/sys/net/ipv6/conf/all/accept_dad", "/proc/sys/net/ipv6/conf/default/accept_dad" }) {
            QFile file(QString::fromLatin1(setting));
            if (file.open(QIODevice::WriteOnly))
                file.write("0");
        }
        QList<QStringList> commands {
            { "ip", "link", "set", "lo", "up" },
            { "ip", "link", "add", "ulvo0", "type", "veth", "peer", "name", "ulvo1" },
            { "ip", "addr", "add", "10.77.0.1/24", "dev", "ulvo0" },
            { "ip", "addr", "add", "10.77.0.2/24", "dev", "ulvo1" },
            { "ip", "link", "set", "ulvo0", "up" },
            { "ip", "link", "set", "ulvo1", "up" },
        };
        if (withExtraAddresses()) {
            for (const char* extra : { "10.77.0.3/24", "10.77.0.4/24", "10.77.0.5/24" })
                commands.insert(3, { "ip", "addr", "add", extra, "dev", "ulvo0" });
        }
        const QString problem = runAll(commands);
        ASSERT_TRUE(problem.isEmpty()) << qPrintable(problem);
    }

    // Whether ulvo0 gets the extra addresses 10.77.0.3 to 10.77.0.5.
    virtual bool withExtraAddresses() const { return true; }

    // Only loopback: a network without any address to greet from.
    static QString dropVethPair() { return run("ip", { "link", "del", "ulvo0" }); }
};

} // namespace networktest
