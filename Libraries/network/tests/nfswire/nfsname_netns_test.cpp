// Two instances on two hosts (network namespaces the test creates, joined by
// a veth pair), each a netpeer offering "FileTransfer": each learns the
// other's file service name, and a name announced again unchanged sends
// nothing.
#include "peerprocess.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using networktest::NamespacePair;
using Peer = networktest::PeerProcess;

QStringList fileService(const char* name)
{
    return { "--exchange", "--services", "FileTransfer", "--nfs-name", QString::fromUtf8(name) };
}

TEST(NfsNames, EachPeerLearnsTheOthersNameAndOnlyChangesAreSent)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "two hosts run in network namespaces, which only root can create";
    NamespacePair spaces;
    ASSERT_TRUE(spaces.problem.isEmpty()) << qPrintable(spaces.problem);
    constexpr quint16 kPort = 45100;

    Peer a(spaces.first, kPort, fileService("Booth A"));
    Peer b(spaces.second, kPort, fileService("Booth B"));
    const auto startedA = a.waitFor("started");
    const auto startedB = b.waitFor("started");
    ASSERT_TRUE(startedA && startedB) << "netpeer did not start";
    const qint64 start = std::max(startedA->ms, startedB->ms);

    const auto nameOfB = a.waitFor("nfsname", startedB->uuid, std::chrono::seconds(20));
    const auto nameOfA = b.waitFor("nfsname", startedA->uuid, std::chrono::seconds(20));
    ASSERT_TRUE(nameOfB && nameOfA) << a.transcript() << b.transcript();
    EXPECT_EQ(nameOfB->rest, QStringLiteral("Booth B"));
    EXPECT_EQ(nameOfA->rest, QStringLiteral("Booth A"));
    EXPECT_LE(nameOfB->ms - start, 6000);
    EXPECT_LE(nameOfA->ms - start, 6000);

    // The same name again: nothing goes out, nothing is printed.
    b.command("nfs-name Booth B");
    b.command("status");
    ASSERT_TRUE(b.waitFor("alive"));
    networktest::runEventsFor(std::chrono::milliseconds(1500));
    a.command("status");
    ASSERT_TRUE(a.waitFor("alive"));
    auto namesOfB = [&] {
        a.transcript();
        return std::count_if(a.events.begin(), a.events.end(),
            [&](const Peer::Event& e) { return e.what == "nfsname" && e.uuid == startedB->uuid; });
    };
    EXPECT_EQ(namesOfB(), 1);

    b.command("nfs-name Stage");
    const auto changed = a.waitFor(
        [&](const Peer::Event& e) { return e.what == "nfsname" && e.uuid == startedB->uuid && e.rest == "Stage"; });
    ASSERT_TRUE(changed) << a.transcript();
    EXPECT_EQ(namesOfB(), 2);

    a.command("quit");
    b.command("quit");
    EXPECT_TRUE(a.waitForExit());
    EXPECT_TRUE(b.waitForExit());
}

} // namespace
