#include "network/exchange/packetstream.h"

#include "networktestsupport.h"

#include "testsupport/logcapture.h"
#include "testsupport/randombytes.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <memory>
#include <cstring>
#include <random>

namespace
{

using networktest::frame;

using networktest::waitWithEvents;

// A connected pair of sockets over 127.0.0.1: `peer` is a raw socket the test
// writes and reads, `accepted` is the other end, for a packet stream.
class PacketStreamTest : public ::testing::Test
{
protected:
    void SetUp() override { connectPair(); }

    void connectPair()
    {
        stream.reset();
        peer.abort();
        server.close();
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        peer.connectToHost(QHostAddress::LocalHost, server.serverPort());
        ASSERT_TRUE(waitWithEvents([&] { return server.hasPendingConnections(); }));
        accepted = server.nextPendingConnection();
        ASSERT_TRUE(waitWithEvents([&] { return peer.state() == QAbstractSocket::ConnectedState; }));
    }

    void makeStream() { stream = std::make_unique<PacketStream>(QPointer<QTcpSocket>(accepted)); }

    void send(const QByteArray& bytes)
    {
        peer.write(bytes);
        peer.flush();
    }

    // Reads whole frames the stream sent to the peer.
    QList<QByteArray> receivedByPeer(int count)
    {
        QList<QByteArray> frames;
        EXPECT_TRUE(waitWithEvents([&] {
            m_peerBytes += peer.readAll();
            while (m_peerBytes.size() >= 4) {
                const qint32 length = qFromBigEndian<qint32>(m_peerBytes.constData());
                if (m_peerBytes.size() < 4 + length)
                    break;
                frames.append(m_peerBytes.mid(4, length));
                m_peerBytes.remove(0, 4 + length);
            }
            return frames.size() >= count;
        }));
        return frames;
    }

    QTcpServer server;
    QTcpSocket peer;
    QPointer<QTcpSocket> accepted;
    std::unique_ptr<PacketStream> stream;

private:
    QByteArray m_peerBytes;
};

TEST_F(PacketStreamTest, SeveralFramesInOneArrivalAreQueuedInOrder)
{
    makeStream();
    QSignalSpy ready(stream.get(), &PacketStream::packetReady);
    send(frame("one") + frame("two") + frame("three"));
    ASSERT_TRUE(waitWithEvents([&] { return stream->packetsAvailable() == 3; }));
    EXPECT_EQ(ready.count(), 3);
    EXPECT_EQ(stream->nextPacket(), "one");
    EXPECT_EQ(stream->packetsAvailable(), 2);
    EXPECT_EQ(stream->nextPacket(), "two");
    EXPECT_EQ(stream->nextPacket(), "three");
    EXPECT_EQ(stream->packetsAvailable(), 0);
    EXPECT_TRUE(stream->nextPacket().isEmpty());
}

TEST_F(PacketStreamTest, BytesWaitingBeforeTheStreamExistsAreFramedAtOnce)
{
    const QByteArray bytes = frame("early") + frame(QByteArray(1000, 'e'));
    send(bytes);
    ASSERT_TRUE(waitWithEvents([&] { return accepted->bytesAvailable() == bytes.size(); }));
    makeStream();
    EXPECT_EQ(stream->packetsAvailable(), 2);
    EXPECT_EQ(stream->nextPacket(), "early");
}

TEST_F(PacketStreamTest, ABadLengthFieldClosesTheConnectionAndSaysWhy)
{
    struct Case {
        qint32 length;
        const char* message;
    };
    const Case cases[] = {
        { 65535, "Invalidly large packet received." },
        { 65536, "Invalidly large packet received." },
        { -1, "Negative packet size received." },
    };
    for (const Case& c : cases) {
        connectPair();
        makeStream();
        testsupport::LogCapture log;
        QSignalSpy gone(stream.get(), &PacketStream::disconnected);
        char length[4];
        qToBigEndian<qint32>(c.length, length);
        send(frame("kept") + QByteArray(length, 4) + frame("never read"));
        ASSERT_TRUE(waitWithEvents([&] { return gone.count() > 0; })) << c.length;
        EXPECT_EQ(gone.count(), 1) << c.length;
        EXPECT_EQ(gone.first().first().value<PacketStream*>(), stream.get());
        EXPECT_TRUE(log.contains(c.message)) << c.length;
        EXPECT_EQ(stream->socket(), nullptr);
        // The packet before the bad field can still be taken.
        EXPECT_EQ(stream->packetsAvailable(), 1);
        EXPECT_EQ(stream->nextPacket(), "kept");
        // The socket's deletion was scheduled; the peer sees the connection end.
        EXPECT_TRUE(waitWithEvents([&] { return accepted.isNull(); }));
        EXPECT_TRUE(waitWithEvents([&] { return peer.state() == QAbstractSocket::UnconnectedState; }));
    }
}

TEST_F(PacketStreamTest, TheLargestAcceptedFrameGoesThroughAndLargerOnesAreNotSent)
{
    makeStream();
    const QByteArray largest = testsupport::randomBytes(65534, 1);
    testsupport::LogCapture log;
    EXPECT_TRUE(stream->sendPacket(largest));
    EXPECT_FALSE(log.contains("Invalidly large packet sent."));
    EXPECT_FALSE(stream->sendPacket(QByteArray(65535, 'x')));
    EXPECT_TRUE(log.contains("Invalidly large packet sent."));
    EXPECT_FALSE(stream->sendPacket(QByteArray(65536, 'x')));
    EXPECT_TRUE(stream->sendPacket("after"));

    // Only the two frames that fit were written, and the connection stays in step.
    const QList<QByteArray> frames = receivedByPeer(2);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames.at(0), largest);
    EXPECT_EQ(frames.at(1), "after");

    send(frame(largest));
    ASSERT_TRUE(waitWithEvents([&] { return stream->packetsAvailable() == 1; }));
    EXPECT_EQ(stream->nextPacket(), largest);
}

TEST_F(PacketStreamTest, SendingOnAStreamWhoseSocketIsGoneFails)
{
    makeStream();
    QSignalSpy gone(stream.get(), &PacketStream::disconnected);
    stream->close();
    EXPECT_EQ(stream->socket(), nullptr);
    EXPECT_FALSE(stream->sendPacket("late"));
    ASSERT_EQ(gone.count(), 1);
    EXPECT_EQ(gone.first().first().value<PacketStream*>(), stream.get());
    stream->close(); // nothing left to release
}

TEST_F(PacketStreamTest, ThePeerGoingAwayIsReportedOnce)
{
    makeStream();
    QSignalSpy gone(stream.get(), &PacketStream::disconnected);
    peer.abort();
    ASSERT_TRUE(waitWithEvents([&] { return gone.count() > 0; }));
    EXPECT_TRUE(waitWithEvents([&] { return accepted.isNull(); }));
    EXPECT_EQ(gone.count(), 1);
    EXPECT_EQ(stream->socket(), nullptr);
}

TEST_F(PacketStreamTest, HundredThousandFramesSplitAndCoalescedAtRandomMakeTheRoundTrip)
{
    makeStream();
    // The stream echoes every packet it completes.
    QObject::connect(stream.get(), &PacketStream::packetReady, stream.get(), [&] {
        while (stream->packetsAvailable() > 0)
            ASSERT_TRUE(stream->sendPacket(stream->nextPacket()));
    });

    constexpr int kFrames = 100000;
    std::mt19937 random(20);
    std::vector<QByteArray> payloads;
    payloads.reserve(kFrames);
    QByteArray outgoing;
    for (int i = 0; i < kFrames; ++i) {
        const unsigned pick = random() % 1000;
        const int size = pick < 2 ? 65534 : pick < 40 ? int(random() % 4096) : int(random() % 64);
        QByteArray payload(size, Qt::Uninitialized);
        for (char& c : payload)
            c = char(random());
        outgoing += frame(payload);
        payloads.push_back(std::move(payload));
    }

    // The peer writes the bytes in pieces of random size (inside length
    // fields too) and reads the echo back, framed by hand.
    int written = 0;
    std::size_t echoed = 0;
    QByteArray incoming;
    bool inStep = true;
    const bool done = waitWithEvents(
        [&] {
            while (written < outgoing.size() && peer.bytesToWrite() < 256 * 1024) {
                const int piece = std::min<int>(outgoing.size() - written, 1 + int(random() % 9000));
                peer.write(outgoing.constData() + written, piece);
                peer.flush();
                written += piece;
            }
            incoming += peer.readAll();
            int offset = 0;
            while (inStep && incoming.size() - offset >= 4) {
                const qint32 length = qFromBigEndian<qint32>(incoming.constData() + offset);
                if (incoming.size() - offset < 4 + length)
                    break;
                inStep = echoed < payloads.size() && length == payloads[echoed].size()
                    && std::memcmp(incoming.constData() + offset + 4, payloads[echoed].constData(), length) == 0;
                ++echoed;
                offset += 4 + length;
            }
            incoming.remove(0, offset);
            return !inStep || echoed == payloads.size();
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(done) << "echoed " << echoed << " of " << kFrames;
    EXPECT_TRUE(inStep) << "frame " << echoed - 1 << " came back different";
    EXPECT_TRUE(incoming.isEmpty());
}

} // namespace
