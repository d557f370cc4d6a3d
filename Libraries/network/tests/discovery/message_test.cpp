#include "network/discovery/message.h"

#include "networktestsupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>

namespace
{

using networktest::utf16;

using namespace ulvoDiscoverer::message;

const QUuid kUuid("{00112233-4455-6677-8899-aabbccddeeff}");

Message make(const char* kind, const QString& name, const QString& appId, const QString& appVersion, quint16 port)
{
    Message message;
    message.uuid = kUuid;
    message.name = name;
    message.kind = kind;
    message.appId = appId;
    message.appVersion = appVersion;
    message.port = port;
    return message;
}

QByteArray be32(quint32 value)
{
    return QByteArray::fromHex(QByteArray::number(value, 16).rightJustified(8, '0'));
}

TEST(DiscoveryMessage, GreetingWithEmptyTextsIsSeventyTwoBytes)
{
    const Message greeting = make(kGreeting, "", "", "", 0xBEEF);

    const QByteArray expected = QByteArray("ulvD") + QByteArray::fromHex("00112233445566778899aabbccddeeff") + be32(0)
        + be32(34) + utf16("DISCOVERER_HOWDY_") + be32(0) + be32(0) + QByteArray::fromHex("beef");
    const QByteArray datagram = encodeMessage(greeting);
    EXPECT_EQ(datagram.size(), 72);
    EXPECT_EQ(datagram.toHex(), expected.toHex());

    const Message decoded = decodeMessage(datagram);
    EXPECT_EQ(decoded.uuid, kUuid);
    EXPECT_EQ(decoded.kind, "DISCOVERER_HOWDY_");
    EXPECT_TRUE(decoded.name.isEmpty());
    EXPECT_EQ(decoded.port, 0xBEEF);
}

TEST(DiscoveryMessage, FarewellRoundTripsWithItsTexts)
{
    Message farewell = make(kFarewell, "studio-mac", "KS05", "1.2.3", 50123);

    const QByteArray datagram = encodeMessage(farewell);
    EXPECT_EQ(datagram.size(), 38 + 2 * (10 + 16 + 4 + 5));
    EXPECT_EQ(datagram.mid(20, 4 + 20).toHex(), (be32(20) + utf16("studio-mac")).toHex());

    const Message decoded = decodeMessage(datagram);
    EXPECT_EQ(decoded.uuid, farewell.uuid);
    EXPECT_EQ(decoded.name, farewell.name);
    EXPECT_EQ(decoded.kind, farewell.kind);
    EXPECT_EQ(decoded.appId, farewell.appId);
    EXPECT_EQ(decoded.appVersion, farewell.appVersion);
    EXPECT_EQ(decoded.port, farewell.port);

    // A null text is written as the count 0xFFFFFFFF.
    farewell.name = QString();
    EXPECT_EQ(encodeMessage(farewell).mid(20, 4).toHex(), "ffffffff");
}

TEST(DiscoveryMessage, StreamOperatorsWriteTheSameBytes)
{
    const Message message = make(kGreeting, "host", "KS05", "2.0", 1234);

    QByteArray streamed;
    QDataStream out(&streamed, QIODevice::WriteOnly);
    out.setVersion(16);
    out << message;
    EXPECT_EQ(streamed, encodeMessage(message));

    QDataStream in(streamed);
    in.setVersion(16);
    Message read;
    in >> read;
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_EQ(read.appVersion, "2.0");
    EXPECT_EQ(read.port, 1234);
}

TEST(DiscoveryMessage, DamagedAndTruncatedDatagrams)
{
    const QByteArray full = encodeMessage(make(kGreeting, "peer", "KS05", "1.0", 4000));
    const int endOfKind = 20 + 4 + 8 + 4 + 34;

    // The magic alone: null uuid, empty kind.
    const Message magicOnly = decodeMessage("ulvD");
    EXPECT_TRUE(magicOnly.uuid.isNull());
    EXPECT_TRUE(magicOnly.kind.isEmpty());

    // Cut right after the kind: what was there is read, the rest is empty.
    const Message cut = decodeMessage(full.left(endOfKind));
    EXPECT_EQ(cut.uuid, kUuid);
    EXPECT_EQ(cut.name, "peer");
    EXPECT_EQ(cut.kind, "DISCOVERER_HOWDY_");
    EXPECT_TRUE(cut.appId.isEmpty());
    EXPECT_TRUE(cut.appVersion.isEmpty());
    EXPECT_EQ(cut.port, 0);

    // Another magic: nothing at all.
    QByteArray foreign = full;
    foreign[3] = 'X';
    EXPECT_TRUE(decodeMessage(foreign).kind.isEmpty());
    EXPECT_TRUE(decodeMessage(foreign).uuid.isNull());

    // A name claiming more bytes than the datagram holds empties it and what follows.
    QByteArray overlong = full;
    overlong.replace(20, 4, be32(0x7FFFFFF0));
    const Message lying = decodeMessage(overlong);
    EXPECT_EQ(lying.uuid, kUuid);
    EXPECT_TRUE(lying.name.isEmpty());
    EXPECT_TRUE(lying.kind.isEmpty());

    // A damaged text (odd byte count) ends the reading: the port is not taken
    // from the bytes behind it, through a data stream neither.
    QByteArray odd = full;
    odd.replace(20 + 4 + 8 + 4 + 34 + 4 + 8, 4, be32(3));
    EXPECT_EQ(decodeMessage(odd).port, 0);
    QDataStream stream(odd);
    Message streamed;
    stream >> streamed;
    EXPECT_EQ(streamed.port, 0);
    EXPECT_EQ(streamed.kind, "DISCOVERER_HOWDY_");

    // Bytes after the port are ignored.
    EXPECT_EQ(decodeMessage(full + "trailing").port, 4000);

    // Every prefix decodes without harm.
    for (int size = 0; size <= full.size(); ++size)
        decodeMessage(full.left(size));
}

} // namespace
