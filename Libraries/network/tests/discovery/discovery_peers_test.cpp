// Two peers on two hosts: two network namespaces joined by a veth pair
// (10.77.0.1/24 and 10.77.0.2/24), each running the developer tool netpeer.
// Nothing is sent outside the two namespaces.
#include "peerprocess.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <memory>
#include <optional>

namespace
{

using networktest::NamespacePair;
using Peer = networktest::PeerProcess;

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

    // Each sees the other (after a greeting round, about 1 s; the deadline
    // leaves room for a loaded machine).
    const auto bSeen = a.waitFor("added", startedB->uuid);
    const auto aSeen = b->waitFor("added", startedA->uuid);
    ASSERT_TRUE(bSeen && aSeen);
    EXPECT_TRUE(bSeen->rest.startsWith("10.77.0.2 ")) << qPrintable(bSeen->rest);
    EXPECT_TRUE(aSeen->rest.startsWith("10.77.0.1 ")) << qPrintable(aSeen->rest);

    // A farewell removes the peer at once, long before its address would expire.
    b->command("farewell");
    ASSERT_TRUE(b->waitForExit());
    const auto farewell = a.waitFor("removed", startedB->uuid);
    ASSERT_TRUE(farewell);
    EXPECT_LT(farewell->ms - a.lastBeaconBefore(startedB->uuid, farewell->ms), 4000);

    // A peer killed without a farewell expires 5 s after its last greeting,
    // not before (later only as far as a loaded machine delays it).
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

    a.command("quit");
    EXPECT_TRUE(a.waitForExit());
}

} // namespace
