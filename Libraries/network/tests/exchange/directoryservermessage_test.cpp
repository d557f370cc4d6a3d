#include "network/exchange/directoryservermessage.h"

#include "networktestsupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTcpServer>
#include <QTcpSocket>

namespace
{

using ulvoNetworkExchange::message::decodeMessage;
using ulvoNetworkExchange::message::DecodeResult;
using ulvoNetworkExchange::message::DirectoryServerMessage;
using ulvoNetworkExchange::message::encodeMessage;

const QUuid kUuid("{00112233-4455-6677-8899-aabbccddeeff}");
const QUuid kEcho("{ffeeddcc-bbaa-9988-7766-554433221100}");
const QByteArray kUuidBytes = QByteArray::fromHex("00112233445566778899aabbccddeeff");

QByteArray encoded(const DirectoryServerMessage& message)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    encodeMessage(&buffer, message);
    return buffer.data();
}

DirectoryServerMessage make(DirectoryServerMessage::Type type)
{
    DirectoryServerMessage message;
    message.type = type;
    message.uuid = kUuid;
    return message;
}

TEST(DirectoryServerMessage, ByteLayoutOfEachType)
{
    EXPECT_EQ(encoded(make(DirectoryServerMessage::kWhois)).toHex(), ("00000002" + kUuidBytes.toHex()));

    DirectoryServerMessage ping = make(DirectoryServerMessage::kPing);
    ping.echoUuid = kEcho;
    ping.timestamp = 0x0102030405060708LL;
    const QByteArray pingBytes = encoded(ping);
    EXPECT_EQ(pingBytes.size(), 44);
    EXPECT_EQ(
        pingBytes.toHex(), "00000001" + kUuidBytes.toHex() + "ffeeddccbbaa99887766554433221100" + "0102030405060708");

    DirectoryServerMessage info = make(DirectoryServerMessage::kServiceInfo);
    info.serviceId = "StateMap";
    info.port = 0xC350;
    const QByteArray infoBytes = encoded(info);
    EXPECT_EQ(infoBytes.size(), 42);
    EXPECT_EQ(
        infoBytes.toHex(), "00000000" + kUuidBytes.toHex() + "00000010" + "00530074006100740065004d00610070" + "c350");

    DirectoryServerMessage nullId = make(DirectoryServerMessage::kServiceInfo);
    const QByteArray nullBytes = encoded(nullId);
    EXPECT_EQ(nullBytes.size(), 26);
    EXPECT_EQ(nullBytes.mid(20, 4).toHex(), "ffffffff");
    const DecodeResult nullDecoded = decodeMessage(nullBytes.constData(), nullBytes.size());
    ASSERT_EQ(nullDecoded.status, DecodeResult::kDecoded);
    EXPECT_TRUE(nullDecoded.message.serviceId.isNull());

    EXPECT_EQ(encoded(make(DirectoryServerMessage::Type(7))).size(), 20);
}

TEST(DirectoryServerMessage, DecodesOnlyTheFieldsOfItsType)
{
    DirectoryServerMessage ping = make(DirectoryServerMessage::kPing);
    ping.echoUuid = kEcho;
    ping.timestamp = -5;
    ping.serviceId = "not written";
    DirectoryServerMessage info = make(DirectoryServerMessage::kServiceInfo);
    info.serviceId = "BeatInfo";
    info.port = 50000;
    info.echoUuid = kEcho;

    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    encodeMessage(&buffer, ping);
    encodeMessage(&buffer, info);
    encodeMessage(&buffer, make(DirectoryServerMessage::Type(7)));
    encodeMessage(&buffer, make(DirectoryServerMessage::kWhois));
    buffer.seek(0);

    const DecodeResult first = decodeMessage(&buffer);
    ASSERT_EQ(first.status, DecodeResult::kDecoded);
    EXPECT_EQ(first.message.type, DirectoryServerMessage::kPing);
    EXPECT_EQ(first.message.echoUuid, kEcho);
    EXPECT_EQ(first.message.timestamp, -5);
    EXPECT_TRUE(first.message.serviceId.isNull());

    const DecodeResult second = decodeMessage(&buffer);
    ASSERT_EQ(second.status, DecodeResult::kDecoded);
    EXPECT_EQ(second.message.serviceId, "BeatInfo");
    EXPECT_EQ(second.message.port, 50000);
    EXPECT_TRUE(second.message.echoUuid.isNull());

    const qint64 beforeUnknown = buffer.pos();
    const DecodeResult unknown = decodeMessage(&buffer);
    ASSERT_EQ(unknown.status, DecodeResult::kDecoded);
    EXPECT_EQ(unknown.message.type, 7);
    EXPECT_EQ(unknown.message.uuid, kUuid);
    EXPECT_EQ(buffer.pos() - beforeUnknown, 20);

    const DecodeResult whois = decodeMessage(&buffer);
    ASSERT_EQ(whois.status, DecodeResult::kDecoded);
    EXPECT_EQ(whois.message.type, DirectoryServerMessage::kWhois);
    EXPECT_TRUE(whois.message.echoUuid.isNull());
    EXPECT_TRUE(buffer.atEnd());
    EXPECT_EQ(decodeMessage(&buffer).status, DecodeResult::kIncomplete);
}

TEST(DirectoryServerMessage, NothingIsConsumedUntilTheWholeRecordIsThere)
{
    DirectoryServerMessage info = make(DirectoryServerMessage::kServiceInfo);
    info.serviceId = "TimeSynchronization";
    info.port = 4242;
    const QByteArray bytes = encoded(info);
    for (int size = 0; size < bytes.size(); ++size) {
        QBuffer buffer;
        buffer.setData(bytes.left(size));
        buffer.open(QIODevice::ReadOnly);
        EXPECT_EQ(decodeMessage(&buffer).status, DecodeResult::kIncomplete) << size;
        EXPECT_EQ(buffer.pos(), 0) << size;
    }
}

TEST(DirectoryServerMessage, AnOverlongServiceIdIsDamagedAndNotSkipped)
{
    DirectoryServerMessage info = make(DirectoryServerMessage::kServiceInfo);
    info.serviceId = QString(300, QLatin1Char('x')); // 600 bytes, above the cap of 512
    QBuffer buffer;
    buffer.setData(encoded(info));
    buffer.open(QIODevice::ReadOnly);
    const DecodeResult result = decodeMessage(&buffer);
    EXPECT_EQ(result.status, DecodeResult::kDamaged);
    EXPECT_FALSE(result.problem.isEmpty());
    EXPECT_EQ(buffer.pos(), 0);

    // A length field that lies about the bytes to come is found before any allocation.
    const QByteArray lying = QByteArray::fromHex("00000000") + kUuidBytes + QByteArray::fromHex("7ffffffe");
    EXPECT_EQ(decodeMessage(lying.constData(), lying.size()).status, DecodeResult::kDamaged);
    const QByteArray odd = QByteArray::fromHex("00000000") + kUuidBytes + QByteArray::fromHex("00000003616263");
    EXPECT_EQ(decodeMessage(odd.constData(), odd.size()).status, DecodeResult::kDamaged);
}

TEST(DirectoryServerMessage, DecodesFromASocketAsTheBytesArrive)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(networktest::waitWithEvents([&] { return server.hasPendingConnections(); }));
    QTcpSocket* accepted = server.nextPendingConnection();
    ASSERT_TRUE(networktest::waitWithEvents([&] { return client.state() == QAbstractSocket::ConnectedState; }));

    DirectoryServerMessage info = make(DirectoryServerMessage::kServiceInfo);
    info.serviceId = "StateMap";
    info.port = 1;
    const QByteArray bytes = encoded(info) + encoded(make(DirectoryServerMessage::kWhois));

    client.write(bytes.left(30));
    client.flush();
    ASSERT_TRUE(networktest::waitWithEvents([&] { return accepted->bytesAvailable() >= 30; }));
    EXPECT_EQ(decodeMessage(accepted).status, DecodeResult::kIncomplete);
    EXPECT_EQ(accepted->bytesAvailable(), 30);

    client.write(bytes.mid(30));
    client.flush();
    ASSERT_TRUE(networktest::waitWithEvents([&] { return accepted->bytesAvailable() >= bytes.size(); }));
    const DecodeResult first = decodeMessage(accepted);
    ASSERT_EQ(first.status, DecodeResult::kDecoded);
    EXPECT_EQ(first.message.serviceId, "StateMap");
    // What follows the record stays in the socket for the next reader.
    EXPECT_EQ(accepted->bytesAvailable(), 20);
    EXPECT_EQ(decodeMessage(accepted).message.type, DirectoryServerMessage::kWhois);
}

TEST(DirectoryServerMessage, DebugText)
{
    const auto text = [](const DirectoryServerMessage& message) {
        QString out;
        QDebug(&out) << message;
        return out.trimmed();
    };
    const QString uuid = "QUuid(\"" + kUuid.toString() + "\")";
    EXPECT_EQ(text(make(DirectoryServerMessage::kWhois)), "DirectoryServerMessage(" + uuid + ",kWhois)");
    DirectoryServerMessage ping = make(DirectoryServerMessage::kPing);
    ping.echoUuid = kEcho;
    ping.timestamp = 99;
    EXPECT_EQ(text(ping), "DirectoryServerMessage(" + uuid + ",kPing,QUuid(\"" + kEcho.toString() + "\"),99)");
    DirectoryServerMessage info = make(DirectoryServerMessage::kServiceInfo);
    info.serviceId = "StateMap";
    info.port = 80;
    EXPECT_EQ(text(info), "DirectoryServerMessage(" + uuid + ",kServiceInfo,80,\"StateMap\")");
    EXPECT_EQ(text(make(DirectoryServerMessage::Type(9))), "DirectoryServerMessage(" + uuid + ",unknown type)");
}

} // namespace
