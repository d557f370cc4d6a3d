// The analyser's connection against a real QTcpServer on 127.0.0.1.
#include "trackdata/analysisprotocol/loopbackconnection.h"

#include "trackdata/analysisprotocol/offlineanalysisprotocol.h"

#include "testsupport/pumpuntil.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace protocol = ulvoOfflineAnalysisProtocol;
using testsupport::pumpUntil;

namespace
{

constexpr int kTimeoutMs = 10000;

QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

class LoopbackConnectionTest : public ::testing::Test
{
protected:
    // Connects `connection` to the server and takes the server's end.
    void connectPeer(LoopbackConnection& connection)
    {
        ASSERT_TRUE(m_server.listen(QHostAddress::LocalHost, 0)) << qPrintable(m_server.errorString());
        ASSERT_TRUE(connection.connectToPort(m_server.serverPort(), kTimeoutMs))
            << qPrintable(connection.errorString());
        ASSERT_TRUE(connection.isConnected());
        ASSERT_TRUE(m_server.waitForNewConnection(kTimeoutMs));
        m_peer.reset(m_server.nextPendingConnection());
        ASSERT_TRUE(m_peer);
        m_peer->setParent(nullptr);
    }

    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_peer;
};

TEST_F(LoopbackConnectionTest, BytesGoBothWays)
{
    LoopbackConnection connection(1 << 20);
    connectPeer(connection);
    EXPECT_EQ(connection.write("to the server"), 13);
    EXPECT_EQ(connection.bytesToWrite(), 0) << "a small write leaves at once";
    while (m_peer->bytesAvailable() < 13)
        ASSERT_TRUE(m_peer->waitForReadyRead(kTimeoutMs));
    EXPECT_EQ(m_peer->readAll(), QByteArray("to the server"));

    int readyReads = 0;
    QObject::connect(&connection, &QIODevice::readyRead, [&]() { ++readyReads; });
    m_peer->write("back");
    ASSERT_TRUE(pumpUntil([&]() { return connection.bytesAvailable() == 4; }));
    EXPECT_GE(readyReads, 1);
    EXPECT_EQ(connection.peek(2), QByteArray("ba"));
    EXPECT_EQ(connection.readAll(), QByteArray("back"));
    EXPECT_EQ(connection.bytesAvailable(), 0);
}

TEST_F(LoopbackConnectionTest, MessagesWrittenBitByBitArriveWholeAndLargeWritesAllLeave)
{
    // Room for the large message and no more, as the analyser has.
    LoopbackConnection connection(protocol::kHeaderSize + (3 << 20));
    connectPeer(connection);
    const QByteArray large = pattern(3 << 20);
    const QByteArray stream = protocol::frame(0, protocol::kStartAnalysis, "/a.flac")
        + protocol::frame(0, protocol::kHighResolutionWaveChunk, large) + protocol::frame(0, protocol::kQuit, {});
    QList<protocol::Command> received;
    QObject::connect(&connection, &QIODevice::readyRead, [&]() {
        protocol::readAvailableCommands(&connection, [&](const protocol::Command& command) {
            received.append(command);
            return true;
        });
    });
    for (int offset = 0, step = 1; offset < stream.size(); offset += step, step = step * 3 + 1)
        m_peer->write(stream.mid(offset, step));
    ASSERT_TRUE(pumpUntil([&]() { return received.size() == 3; }));
    EXPECT_EQ(received[0].command, protocol::kStartAnalysis);
    EXPECT_EQ(received[0].payload, QByteArray("/a.flac"));
    EXPECT_EQ(received[1].command, protocol::kHighResolutionWaveChunk);
    EXPECT_TRUE(received[1].payload == large);
    EXPECT_EQ(received[2].command, protocol::kQuit);

    // More than the system holds at once: the rest leaves from the event loop.
    const QByteArray reply = pattern(24 << 20);
    EXPECT_EQ(connection.write(reply), reply.size());
    EXPECT_GT(connection.bytesToWrite(), 0);
    QByteArray echoed;
    ASSERT_TRUE(pumpUntil([&]() {
        echoed += m_peer->readAll();
        return echoed.size() >= reply.size();
    }));
    EXPECT_TRUE(echoed == reply);
    EXPECT_EQ(connection.bytesToWrite(), 0);
}

TEST_F(LoopbackConnectionTest, ReadingStopsAtTheLimitAndGoesOnOnceBytesAreTaken)
{
    constexpr int kLimit = 64 * 1024;
    LoopbackConnection connection(kLimit);
    connectPeer(connection);
    const QByteArray bytes = pattern(1 << 20);
    m_peer->write(bytes);
    ASSERT_TRUE(pumpUntil([&]() { return connection.bytesAvailable() == kLimit; }));
    testsupport::pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(connection.bytesAvailable(), kLimit);
    EXPECT_FALSE(connection.waitForReadyRead(0)) << "a full buffer reads nothing more";

    QByteArray taken;
    ASSERT_TRUE(pumpUntil([&]() {
        taken += connection.read(1000);
        return taken.size() == bytes.size();
    }));
    EXPECT_TRUE(taken == bytes);
}

TEST_F(LoopbackConnectionTest, AWaitForBytesWrittenIsBoundedWhileThePeerDoesNotRead)
{
    LoopbackConnection connection(1 << 20);
    connectPeer(connection);
    const QByteArray bytes = pattern(48 << 20);
    ASSERT_EQ(connection.write(bytes), bytes.size());
    ASSERT_GT(connection.bytesToWrite(), 0);
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(connection.waitForBytesWritten(300));
    EXPECT_GE(waited.elapsed(), 250);
    EXPECT_LT(waited.elapsed(), 5000);
    EXPECT_TRUE(connection.isConnected());

    qint64 read = 0;
    ASSERT_TRUE(pumpUntil([&]() {
        read += m_peer->readAll().size();
        return read == bytes.size();
    }));
    EXPECT_EQ(connection.bytesToWrite(), 0);
}

TEST_F(LoopbackConnectionTest, APeerThatClosesEndsTheConnectionOnceAndLeavesWhatArrived)
{
    LoopbackConnection connection(1 << 20);
    connectPeer(connection);
    int disconnections = 0;
    QObject::connect(&connection, &LoopbackConnection::disconnected, [&]() { ++disconnections; });
    m_peer->write("last words");
    ASSERT_TRUE(m_peer->waitForBytesWritten(kTimeoutMs));
    m_peer->disconnectFromHost();
    ASSERT_TRUE(pumpUntil([&]() { return disconnections > 0; }));
    EXPECT_FALSE(connection.isConnected());
    EXPECT_EQ(connection.readAll(), QByteArray("last words"));
    EXPECT_EQ(connection.write("more"), -1);
    EXPECT_FALSE(connection.waitForReadyRead(-1)) << "nothing more can arrive";
    connection.close();
    EXPECT_EQ(disconnections, 1);
}

TEST_F(LoopbackConnectionTest, AWaitForReadyReadEndsWhenThePeerCloses)
{
    LoopbackConnection connection(1 << 20);
    connectPeer(connection);
    int disconnections = 0;
    QObject::connect(&connection, &LoopbackConnection::disconnected, [&]() { ++disconnections; });
    m_peer->abort();
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(connection.waitForReadyRead(kTimeoutMs));
    EXPECT_LT(waited.elapsed(), kTimeoutMs);
    EXPECT_FALSE(connection.isConnected());
    EXPECT_EQ(disconnections, 1);
}

TEST_F(LoopbackConnectionTest, CloseEndsTheConnectionAtOnce)
{
    LoopbackConnection connection(1 << 20);
    connectPeer(connection);
    int disconnections = 0;
    QObject::connect(&connection, &LoopbackConnection::disconnected, [&]() { ++disconnections; });
    ASSERT_EQ(connection.write(pattern(48 << 20)), 48 << 20);
    connection.close();
    EXPECT_EQ(disconnections, 1);
    EXPECT_FALSE(connection.isConnected());
    EXPECT_FALSE(connection.isOpen());
    EXPECT_EQ(connection.bytesToWrite(), 0) << "what waited to be sent is dropped";
    qint64 read = 0;
    ASSERT_TRUE(pumpUntil([&]() {
        read += m_peer->readAll().size();
        return m_peer->state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_LT(read, 48 << 20);
}

TEST_F(LoopbackConnectionTest, AClosedPortFailsWithAReasonWithinTheTimeout)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    LoopbackConnection connection(1 << 20);
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(connection.connectToPort(port, kTimeoutMs));
    EXPECT_LT(waited.elapsed(), kTimeoutMs);
    EXPECT_FALSE(connection.errorString().isEmpty());
    EXPECT_TRUE(connection.errorString().contains("refused", Qt::CaseInsensitive))
        << qPrintable(connection.errorString());
    EXPECT_FALSE(connection.isConnected());
    EXPECT_FALSE(connection.isOpen());
}

} // namespace
