// Two programs on two hosts: two network namespaces joined by a veth pair,
// each running netpeer with the whole exchange and a state mirror. Nothing
// is sent outside the two namespaces.
#include "peerprocess.h"

#include <gtest/gtest.h>

namespace
{

using networktest::NamespacePair;
using Peer = networktest::PeerProcess;
using Event = networktest::PeerProcess::Event;

// A connection from loopback inside `space` that claims to be `uuid`: a
// who-is on a directory port, or the opening message of `service` on a
// service port. Succeeds once the other side has closed the connection.
QString claimFromLoopback(const QString& space, quint16 port, const QString& uuid, const QString& service)
{
    static const char* const kScript = R"(
import socket, struct, sys, uuid
claimed = uuid.UUID(sys.argv[1]).bytes
port, service = int(sys.argv[2]), sys.argv[3]
if service == "-":
    message = struct.pack(">i", 2) + claimed
else:
    name = service.encode("utf-16-be")
    message = struct.pack(">i", 0) + claimed + struct.pack(">I", len(name)) + name + struct.pack(">H", 1)
connection = socket.create_connection(("127.0.0.1", port), timeout=30)
connection.sendall(message)
while connection.recv(4096):
    pass
)";
    return networktest::run("ip",
        { "netns", "exec", space, "python3", "-c", kScript, uuid, QString::number(port),
            service.isEmpty() ? "-" : service });
}

TEST(ExchangePeers, TwoProgramsConnectMirrorStateRefuseImpostorsAndShutDown)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "two programs on two hosts run in network namespaces, which only root can create";
    NamespacePair spaces;
    ASSERT_TRUE(spaces.problem.isEmpty()) << qPrintable(spaces.problem);
    constexpr quint16 kPort = 45010;

    Peer a(spaces.first, kPort, { "--exchange" });
    Peer b(spaces.second, kPort, { "--exchange" });
    const auto startedA = a.waitFor("started");
    const auto startedB = b.waitFor("started");
    const auto listeningB = b.waitFor("listening");
    ASSERT_TRUE(startedA && startedB && listeningB) << "netpeer did not start";
    const QString uuidA = startedA->uuid;
    const QString uuidB = startedB->uuid;

    // Connected, services announced and a ping measured: in about 5 s (the
    // first ping round), a connection made later waits for the next round;
    // the deadline leaves room for a loaded machine.
    constexpr std::chrono::seconds kConnectDeadline(30);
    for (auto [peer, other] : { std::pair<Peer*, QString>(&a, uuidB), std::pair<Peer*, QString>(&b, uuidA) }) {
        const auto connected = peer->waitFor("connected", other, kConnectDeadline);
        const auto services = peer->waitFor(
            [&](const Event& e) {
                return e.what == "services" && e.uuid == other && e.rest.split(',').contains("StateMap")
                    && e.rest.split(',').contains("Broadcast");
            },
            kConnectDeadline);
        const auto ping = peer->waitFor("ping", other, kConnectDeadline);
        ASSERT_TRUE(connected && services && ping) << "A:\n" << a.transcript() << "B:\n" << b.transcript();
    }

    // A registers B's deck count and follows its changes.
    a.command("register " + uuidB + " /Engine/DeckCount");
    const auto mirror = [&](const QString& value) {
        return a.waitFor([&](const Event& e) {
            return e.what == "mirror" && e.uuid == uuidB && e.rest == "/Engine/DeckCount " + value;
        });
    };
    ASSERT_TRUE(mirror(R"({"type":10,"value":4})"));
    b.command("set /Engine/DeckCount 6");
    ASSERT_TRUE(mirror(R"({"type":10,"value":6})"));

    // A cannot make B quit.
    a.command("register " + uuidB + " /Client/Quit");
    a.command("setremote " + uuidB + R"( /Client/Quit {"state":true,"type":1})");
    ASSERT_TRUE(b.waitFor(
        [](const Event& e) { return e.what == "log" && e.rest.contains("Refused to set \"/Client/Quit\""); }));
    // A's mirror keeps nothing of the refused set: B never reported the path.
    ASSERT_TRUE(a.waitFor([&](const Event& e) { return e.what == "mirror" && e.rest == "/Client/Quit"; }))
        << a.transcript();
    b.command("status");
    ASSERT_TRUE(b.waitFor("alive"));
    EXPECT_FALSE(b.waitFor([](const Event& e) { return e.what == "quitting"; }, std::chrono::milliseconds(0)));

    // Connections that claim to be A from an address of B's own are closed.
    const QStringList ports = listeningB->rest.split(' ');
    ASSERT_EQ(ports.size(), 2);
    quint16 stateMapPort = 0;
    for (const QString& entry : ports.at(1).split(','))
        if (entry.startsWith("StateMap="))
            stateMapPort = quint16(entry.mid(9).toUInt());
    ASSERT_NE(stateMapPort, 0);
    EXPECT_EQ(claimFromLoopback(spaces.second, quint16(ports.at(0).toUInt()), uuidA, QString()), QString());
    EXPECT_EQ(claimFromLoopback(spaces.second, stateMapPort, uuidA, "StateMap"), QString());
    EXPECT_TRUE(b.waitFor(
        [](const Event& e) { return e.what == "log" && e.rest.contains("Refused the directory connection"); }));
    EXPECT_TRUE(
        b.waitFor([](const Event& e) { return e.what == "log" && e.rest.contains("Refused the service connection"); }));
    // The real A is still there.
    b.command("set /Engine/DeckCount 5");
    ASSERT_TRUE(mirror(R"({"type":10,"value":5})"));

    // Shutdown completes (in well under 5 s; waited for with room for a loaded machine).
    a.command("quit");
    ASSERT_TRUE(a.waitFor("stopped"));
    EXPECT_TRUE(a.waitForExit());
    b.command("quit");
    EXPECT_TRUE(b.waitForExit());
}

} // namespace
