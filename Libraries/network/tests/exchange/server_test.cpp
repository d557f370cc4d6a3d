// The listening servers: system-chosen ports, the table of attempts still
// connecting, and service servers that hand connections on with their name.
#include "network/exchange/server.h"

#include "exchange/loopbacksupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace
{

using namespace ulvoNetworkExchange;
using networktest::waitWithEvents;

bool reachable(const QHostAddress& address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    return socket.waitForConnected(10000);
}

TEST(ServerTest, ServersListenOnPortsTheSystemPicksOverBothProtocols)
{
    Server first;
    Server second;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    EXPECT_NE(first.serverPort(), 0);
    EXPECT_NE(first.serverPort(), second.serverPort());
    EXPECT_TRUE(reachable(QHostAddress("127.0.0.1"), first.serverPort()));
    QTcpSocket probe;
    if (probe.bind(QHostAddress(QHostAddress::LocalHostIPv6), 0)) {
        EXPECT_TRUE(reachable(QHostAddress(QHostAddress::LocalHostIPv6), second.serverPort()));
    }
}

TEST(ServerTest, OneAttemptPerLocalAddressRemoteAddressAndPort)
{
    Server server;
    QTcpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress("127.0.0.1"), 0));
    server.addConnectingSocket(&socket, QHostAddress("10.77.0.2"), 5000);

    const QHostAddress local("127.0.0.1");
    const QHostAddress remote("10.77.0.2");
    EXPECT_TRUE(server.hasConnectingSocket(local, remote, 5000));
    EXPECT_TRUE(server.hasConnectingSocket(QHostAddress("::ffff:127.0.0.1"), QHostAddress("::ffff:10.77.0.2"), 5000));
    EXPECT_FALSE(server.hasConnectingSocket(QHostAddress("127.0.0.2"), remote, 5000));
    EXPECT_FALSE(server.hasConnectingSocket(local, QHostAddress("10.77.0.3"), 5000));
    EXPECT_FALSE(server.hasConnectingSocket(local, remote, 5001));

    server.removeConnectingSocket(&socket);
    EXPECT_FALSE(server.hasConnectingSocket(local, remote, 5000));

    // An entry whose socket is gone never matches.
    auto gone = std::make_unique<QTcpSocket>();
    ASSERT_TRUE(gone->bind(QHostAddress("127.0.0.1"), 0));
    server.addConnectingSocket(gone.get(), remote, 6000);
    gone.reset();
    EXPECT_FALSE(server.hasConnectingSocket(local, remote, 6000));
}

TEST(ServerTest, AServiceServerHandsEveryConnectionOnWithItsName)
{
    for (const bool lowDelay : { true, false }) {
        ServiceServer server(ServiceInfo { "Broadcast", lowDelay });
        ASSERT_TRUE(server.start());
        QList<QPair<QString, QTcpSocket*>> requests;
        QObject::connect(&server, &ServiceServer::newServiceRequest, [&](const QString& name, QTcpSocket* socket) {
            requests.append({ name, socket });
        });

        QTcpSocket first;
        QTcpSocket second;
        first.connectToHost(QHostAddress("127.0.0.1"), server.serverPort());
        second.connectToHost(QHostAddress("127.0.0.1"), server.serverPort());
        ASSERT_TRUE(waitWithEvents([&] { return requests.size() == 2; }));
        EXPECT_EQ(server.getServiceId(), "Broadcast");
        for (const auto& request : requests) {
            EXPECT_EQ(request.first, "Broadcast");
            EXPECT_EQ(request.second->parent(), &server);
            if (lowDelay) {
                EXPECT_EQ(request.second->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
            }
        }
        EXPECT_NE(requests.at(0).second, requests.at(1).second);
    }
}

} // namespace
