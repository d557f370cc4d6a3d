#include "network/discovery/discoverer.h"
#include "network/discovery/hostcontroller.h"

#include "networktestsupport.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

namespace
{

using namespace ulvoDiscoverer;
using networktest::waitWithEvents;

const QUuid kOwn("{00000000-0000-4000-8000-000000000001}");
const QUuid kPeer("{00000000-0000-4000-8000-000000000002}");
const QHostAddress kFirst("10.77.0.2");
const QHostAddress kSecond("192.168.7.2");

class HostControllerTest : public ::testing::Test
{
protected:
    void SetUp() override { registerMetaTypes(); }

    ulvo::refptr<Host> host(const QUuid& uuid) const
    {
        for (const ulvo::weakptr<Host>& entry : controller.getHosts()) {
            const ulvo::refptr<Host> found = entry.lock();
            if (found && found->getUuid() == uuid)
                return found;
        }
        return {};
    }

    HostController controller { kOwn };
};

TEST_F(HostControllerTest, GreetingsMakeOneRecordPerPeer)
{
    QSignalSpy added(&controller, &HostController::hostAdded);
    EXPECT_TRUE(controller.addHost(kPeer, kFirst, "deck", 4000, "KS05", "1.0"));
    EXPECT_FALSE(controller.addHost(kPeer, kSecond, "deck", 4000, "KS05", "1.0"));
    EXPECT_FALSE(controller.addHost(kPeer, QHostAddress("::ffff:10.77.0.2"), "deck", 4000, "KS05", "1.0"));
    EXPECT_EQ(added.count(), 1);

    const ulvo::refptr<Host> peer = host(kPeer);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->getAddresses(), (QList<QHostAddress> { kFirst, kSecond }));
    EXPECT_EQ(peer->getAddressStrings(), (QStringList { "10.77.0.2", "192.168.7.2" }));
    EXPECT_TRUE(peer->hasAddress(QHostAddress("::ffff:192.168.7.2")));
    EXPECT_EQ(peer->getUuidString(), "{00000000-0000-4000-8000-000000000002}");
    EXPECT_TRUE(peer->isAvailable());

    // Own greetings that come back and null uuids are no peers.
    EXPECT_FALSE(controller.addHost(kOwn, kFirst, "me", 1, "KS05", "1.0"));
    EXPECT_FALSE(controller.addHost(QUuid(), kFirst, "nobody", 1, "KS05", "1.0"));
    EXPECT_EQ(controller.getHosts().size(), 1);
}

TEST_F(HostControllerTest, LaterGreetingsUpdateNameAndPortButNotTheProduct)
{
    controller.addHost(kPeer, kFirst, "deck", 4000, "KS05", "1.0");
    const ulvo::refptr<Host> peer = host(kPeer);
    QSignalSpy names(peer.get(), &Host::nameChanged);
    QSignalSpy ports(peer.get(), &Host::portChanged);
    QSignalSpy beacons(peer.get(), &Host::beacon);
    QSignalSpy addresses(peer.get(), &Host::addressesChanged);

    controller.addHost(kPeer, kFirst, "deck", 4000, "KS05", "1.0");
    EXPECT_EQ(names.count(), 0);
    EXPECT_EQ(ports.count(), 1);
    EXPECT_EQ(beacons.count(), 1);
    EXPECT_EQ(addresses.count(), 0);

    controller.addHost(kPeer, kFirst, "renamed", 4001, "OTHER", "9.9");
    EXPECT_EQ(names.count(), 1);
    EXPECT_EQ(peer->getName(), "renamed");
    EXPECT_EQ(peer->getPort(), 4001);
    EXPECT_EQ(peer->getAppId(), "KS05");
    EXPECT_EQ(peer->getAppVersion(), "1.0");
}

TEST_F(HostControllerTest, FarewellsAreHonouredOnlyFromTheHostsOwnAddresses)
{
    controller.addHost(kPeer, kFirst, "deck", 4000, "KS05", "1.0");
    const ulvo::refptr<Host> peer = host(kPeer);
    QSignalSpy removed(&controller, &HostController::hostRemoved);

    testsupport::LogCapture log;
    EXPECT_FALSE(controller.onFarewell(kPeer, QHostAddress("10.77.0.66")));
    EXPECT_TRUE(log.contains("Ignored a farewell"));
    EXPECT_TRUE(peer->isAvailable());
    EXPECT_EQ(removed.count(), 0);

    EXPECT_TRUE(controller.onFarewell(kPeer, QHostAddress("::ffff:10.77.0.2")));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(peer->isAvailable());
    EXPECT_TRUE(controller.getHosts().isEmpty());
    EXPECT_FALSE(controller.onFarewell(kPeer, kFirst));

    // The next greeting is a new record.
    QSignalSpy added(&controller, &HostController::hostAdded);
    EXPECT_TRUE(controller.addHost(kPeer, kFirst, "deck", 4000, "KS05", "1.0"));
    EXPECT_EQ(added.count(), 1);
    EXPECT_NE(host(kPeer).get(), peer.get());
}

QUuid numbered(int i)
{
    return QUuid(uint(i + 100), 0, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0);
}

TEST_F(HostControllerTest, TheNumberOfHostsAndOfTheirAddressesIsCapped)
{
    testsupport::LogCapture log;
    for (int i = 0; i < HostController::kMaxHosts + 10; ++i)
        controller.addHost(numbered(i), kFirst, QStringLiteral("peer %1").arg(i), 1, "KS05", "1.0");
    EXPECT_EQ(controller.getHosts().size(), HostController::kMaxHosts);

    const QUuid last = numbered(HostController::kMaxHosts + 9);
    for (quint32 i = 0; i < quint32(Host::kMaxAddresses) + 5; ++i)
        controller.addHost(last, QHostAddress(0x0A4D0100u + i), "last", 1, "KS05", "1.0");
    EXPECT_EQ(host(last)->getAddresses().size(), Host::kMaxAddresses);
    // One warning in full; the others are counted for the summary a second later.
    EXPECT_EQ(log.count("addresses already"), 1);
}

// Fills the table with hosts numbered 0 to kMaxHosts - 1 that greeted once.
void fill(HostController& controller)
{
    for (int i = 0; i < HostController::kMaxHosts; ++i)
        ASSERT_TRUE(controller.addHost(numbered(i), kFirst, "peer", 1, "KS05", "1.0"));
}

TEST_F(HostControllerTest, AFullTableMakesRoomByDroppingTheLeastRecentlySeenUnconfirmedHost)
{
    fill(controller);
    // Host 0 greets again and host 1 is reached by the network exchange: both are confirmed.
    controller.addHost(numbered(0), kFirst, "peer", 1, "KS05", "1.0");
    host(numbered(1))->setPing(kFirst, 5);
    EXPECT_TRUE(host(numbered(0))->isConfirmed());
    EXPECT_TRUE(host(numbered(1))->isConfirmed());
    EXPECT_FALSE(host(numbered(2))->isConfirmed());

    QSignalSpy removedSpy(&controller, &HostController::hostRemoved);
    const ulvo::refptr<Host> third = host(numbered(2));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(controller.addHost(QUuid::createUuid(), kSecond, "new", 1, "KS05", "1.0"));

    QList<QUuid> removed;
    for (const QList<QVariant>& signal : removedSpy)
        removed.append(signal.first().value<ulvo::refptr<Host>>()->getUuid());
    EXPECT_EQ(removed, (QList<QUuid> { numbered(2), numbered(3), numbered(4) }));
    EXPECT_FALSE(third->isAvailable());
    EXPECT_EQ(controller.getHosts().size(), HostController::kMaxHosts);
    EXPECT_TRUE(host(numbered(0)));
    EXPECT_TRUE(host(numbered(1)));
}

TEST_F(HostControllerTest, AFloodOfNewHostsNeverPushesOutAConfirmedOne)
{
    controller.addHost(kPeer, kFirst, "deck", 1, "KS05", "1.0");
    controller.addHost(kPeer, kFirst, "deck", 1, "KS05", "1.0");
    QSignalSpy added(&controller, &HostController::hostAdded);
    for (int i = 0; i < 20 * HostController::kMaxHosts; ++i)
        controller.addHost(QUuid::createUuid(), kSecond, "forged", 1, "KS05", "1.0");
    EXPECT_EQ(added.count(), 20 * HostController::kMaxHosts);
    EXPECT_EQ(controller.getHosts().size(), HostController::kMaxHosts);
    ASSERT_TRUE(host(kPeer));
    EXPECT_TRUE(host(kPeer)->isAvailable());
}

TEST_F(HostControllerTest, AHostPushedOutIsConfirmedWhenItGreetsAgain)
{
    fill(controller);
    controller.addHost(QUuid::createUuid(), kSecond, "forged", 1, "KS05", "1.0");
    ASSERT_FALSE(host(numbered(0)));

    // Its next greeting a second later finds room again and confirms it at once.
    EXPECT_TRUE(controller.addHost(numbered(0), kFirst, "peer", 1, "KS05", "1.0"));
    ASSERT_TRUE(host(numbered(0)));
    EXPECT_TRUE(host(numbered(0))->isConfirmed());
    for (int i = 0; i < 2 * HostController::kMaxHosts; ++i)
        controller.addHost(QUuid::createUuid(), kSecond, "forged", 1, "KS05", "1.0");
    EXPECT_TRUE(host(numbered(0)));
}

TEST_F(HostControllerTest, ATableFullOfConfirmedHostsIgnoresNewOnesWithOneWarningASecond)
{
    fill(controller);
    for (int i = 0; i < HostController::kMaxHosts; ++i)
        controller.addHost(numbered(i), kFirst, "peer", 1, "KS05", "1.0");

    testsupport::LogCapture log;
    QSignalSpy added(&controller, &HostController::hostAdded);
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(controller.addHost(QUuid::createUuid(), kSecond, "forged", 1, "KS05", "1.0"));
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(log.count("Ignoring new hosts"), 1);
    ASSERT_TRUE(waitWithEvents(
        [&] { return log.contains("Ignored 99 new hosts in the last second"); }, std::chrono::seconds(10)));
    EXPECT_EQ(log.entries().size(), 2u);

    // A host that leaves makes room for the next.
    EXPECT_TRUE(controller.removeHost(numbered(7)));
    EXPECT_TRUE(controller.addHost(QUuid::createUuid(), kSecond, "new", 1, "KS05", "1.0"));
}

TEST_F(HostControllerTest, TheBestPingIsTheSmallestKnown)
{
    controller.addHost(kPeer, QHostAddress("10.0.0.1"), "deck", 1, "KS05", "1.0");
    controller.addHost(kPeer, QHostAddress("10.0.0.2"), "deck", 1, "KS05", "1.0");
    controller.addHost(kPeer, QHostAddress("10.0.0.3"), "deck", 1, "KS05", "1.0");
    const ulvo::refptr<Host> peer = host(kPeer);
    EXPECT_EQ(peer->getPing(), -1);
    QSignalSpy pings(peer.get(), &Host::pingChanged);
    peer->setPing(QHostAddress("10.0.0.2"), 30);
    peer->setPing(QHostAddress("10.0.0.3"), 20);
    peer->setPing(QHostAddress("10.0.0.3"), 20);
    peer->setPing(QHostAddress("10.9.9.9"), 1);
    EXPECT_EQ(pings.count(), 2);
    EXPECT_EQ(peer->getPing(), 20);
    EXPECT_EQ(peer->getPing(QHostAddress("::ffff:10.0.0.2")), 30);
    EXPECT_EQ(peer->getPing(QHostAddress("10.9.9.9")), -1);
}

TEST_F(HostControllerTest, AddressesExpireFiveSecondsAfterTheirLastGreeting)
{
    controller.addHost(kPeer, kFirst, "deck", 1, "KS05", "1.0");
    controller.addHost(kPeer, kSecond, "deck", 1, "KS05", "1.0");
    const ulvo::refptr<Host> peer = host(kPeer);
    QSignalSpy addresses(peer.get(), &Host::addressesChanged);
    QSignalSpy removed(&controller, &HostController::hostRemoved);

    // Greetings keep coming over the first address only.
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceGreeting;
    sinceGreeting.start();
    ASSERT_TRUE(waitWithEvents(
        [&] {
            if (sinceGreeting.elapsed() >= 500) {
                controller.addHost(kPeer, kFirst, "deck", 1, "KS05", "1.0");
                sinceGreeting.restart();
            }
            return !peer->hasAddress(kSecond);
        },
        std::chrono::seconds(30)));
    EXPECT_GE(clock.elapsed(), 4000);
    EXPECT_EQ(addresses.count(), 1);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_TRUE(peer->isAvailable());

    // Then they stop: the record goes with its last address, once.
    ASSERT_TRUE(waitWithEvents([&] { return removed.count() > 0; }, std::chrono::seconds(30)));
    networktest::runEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(peer->isAvailable());
    EXPECT_TRUE(peer->getAddresses().isEmpty());
    EXPECT_TRUE(controller.getHosts().isEmpty());
}

TEST_F(HostControllerTest, DestroyingTheControllerRemovesEveryHost)
{
    auto owned = std::make_unique<HostController>(kOwn);
    owned->addHost(kPeer, kFirst, "a", 1, "KS05", "1.0");
    owned->addHost(QUuid::createUuid(), kSecond, "b", 1, "KS05", "1.0");
    QList<ulvo::refptr<Host>> removedHosts;
    QObject::connect(
        owned.get(), &HostController::hostRemoved, [&](const ulvo::refptr<Host>& host) { removedHosts.append(host); });
    owned.reset();
    ASSERT_EQ(removedHosts.size(), 2);
    for (const ulvo::refptr<Host>& host : removedHosts)
        EXPECT_FALSE(host->isAvailable());
}

} // namespace
