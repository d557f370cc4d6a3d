#include "network/statemirror/adaptermessage.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <QBuffer>

namespace
{

using namespace AdapterMessage;

QByteArray encoded(const Message& message)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    encodeMessage(&buffer, message);
    return buffer.data();
}

Message make(MessageType type, const QString& path, const QString& value = QString(), qint32 interval = -1)
{
    Message message;
    message.type = type;
    message.path = path;
    message.value = value;
    message.interval = interval;
    return message;
}

QByteArray utf16(const char* text)
{
    QByteArray bytes;
    for (const char* c = text; *c; ++c)
        bytes.append('\0').append(*c);
    return bytes;
}

TEST(AdapterMessage, RegisterBytes)
{
    const QByteArray bytes = encoded(make(eRegister, "/Engine/DeckCount", "not written", -1));
    const QByteArray expected = QByteArray::fromHex("736d6161"
                                                    "000007d2"
                                                    "00000022")
        + utf16("/Engine/DeckCount") + QByteArray::fromHex("ffffffff");
    EXPECT_EQ(bytes.toHex(), expected.toHex());
}

TEST(AdapterMessage, EachTypeWritesItsOwnFields)
{
    EXPECT_EQ(encoded(make(eUnregister, "/a", "ignored", 5)).toHex(),
        (QByteArray::fromHex("736d6161000007d300000004") + utf16("/a")).toHex());
    EXPECT_EQ(encoded(make(eStateChanged, "/a", QString())).right(4).toHex(), "ffffffff");
    EXPECT_EQ(encoded(make(eStateChanged, "/a", QString(""))).right(4).toHex(), "00000000");
    EXPECT_EQ(encoded(make(eSetState, "/a", "{}")).right(8).toHex(), "00000004007b007d");
}

TEST(AdapterMessage, MessagesReadBackOneAfterAnother)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    encodeMessage(&buffer, make(eStateChanged, "/Mixer/Volume", R"({"type":3,"value":0.5})"));
    encodeMessage(&buffer, make(eStateChanged, "/Null", QString()));
    encodeMessage(&buffer, make(MessageType(7), "/Unknown"));
    encodeMessage(&buffer, make(eRegister, "/Engine/DeckCount", QString(), 250));
    buffer.seek(0);

    const Message first = decodeMessage(&buffer);
    EXPECT_EQ(first.type, eStateChanged);
    EXPECT_EQ(first.path, "/Mixer/Volume");
    EXPECT_EQ(first.value, R"({"type":3,"value":0.5})");
    const Message second = decodeMessage(&buffer);
    EXPECT_EQ(second.type, eStateChanged);
    EXPECT_TRUE(second.value.isNull());
    const Message unknown = decodeMessage(&buffer);
    EXPECT_EQ(unknown.type, 7);
    EXPECT_EQ(unknown.path, "/Unknown");
    const Message registration = decodeMessage(&buffer);
    EXPECT_EQ(registration.type, eRegister);
    EXPECT_EQ(registration.interval, 250);
    EXPECT_TRUE(registration.value.isNull());
    EXPECT_TRUE(buffer.atEnd());
}

TEST(AdapterMessage, DamagedMessagesAreInvalid)
{
    // Magic and type only.
    QBuffer cut;
    cut.setData(QByteArray::fromHex("736d6161000007d2"));
    cut.open(QIODevice::ReadOnly);
    EXPECT_EQ(decodeMessage(&cut).type, eInvalid);
    EXPECT_TRUE(cut.atEnd());

    // Another magic consumes exactly four bytes.
    QBuffer foreign;
    foreign.setData(QByteArray("abcdefgh"));
    foreign.open(QIODevice::ReadOnly);
    EXPECT_EQ(decodeMessage(&foreign).type, eInvalid);
    EXPECT_EQ(foreign.pos(), 4);

    // A path claiming more than the packet holds, or more than any packet can.
    QBuffer lying;
    lying.setData(QByteArray::fromHex("736d6161000007d30000fffe0041"));
    lying.open(QIODevice::ReadOnly);
    EXPECT_EQ(decodeMessage(&lying).type, eInvalid);
    EXPECT_TRUE(lying.atEnd());
    QBuffer huge;
    huge.setData(QByteArray::fromHex("736d6161000007d37ffffffe0041"));
    huge.open(QIODevice::ReadOnly);
    EXPECT_EQ(decodeMessage(&huge).type, eInvalid);

    // Through a data stream the caller owns, the same rules.
    QDataStream stream(QByteArray::fromHex("736d6161000007d30000000300410042"));
    Message streamed;
    stream >> streamed;
    EXPECT_EQ(streamed.type, eInvalid);
    EXPECT_EQ(stream.status(), QDataStream::ReadCorruptData);
}

TEST(AdapterMessage, APacketIsDecodedUpToItsFirstMessageThatDoesNotFit)
{
    const QByteArray good = encoded(make(eSetState, "/a", "{}")) + encoded(make(eUnregister, "/b"));
    EXPECT_EQ(decodeMessages(good).size(), 2u);

    testsupport::LogCapture log;
    const QByteArray bad = good + QByteArray("garbage!") + encoded(make(eUnregister, "/c"));
    const std::vector<Message> messages = decodeMessages(bad);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages.at(1).path, "/b");
    EXPECT_EQ(log.count("ulvo.statemap.networkadapter: Dropped the rest of a packet"), 1);

    // Every prefix of a valid packet decodes without harm.
    for (int size = 0; size <= good.size(); ++size)
        decodeMessages(good.left(size));
}

TEST(AdapterMessage, DebugText)
{
    const auto text = [](const Message& message) {
        QString out;
        QDebug(&out) << message;
        return out.trimmed();
    };
    EXPECT_EQ(text(make(eRegister, "/p", QString(), -1)), R"(AdapterMessage::Message(eRegister"/p",-1ms))");
    EXPECT_EQ(text(make(eSetState, "/p", "{}")), R"(AdapterMessage::Message(eSetState"/p","{}"))");
    EXPECT_EQ(text(make(eUnregister, "/p")), R"(AdapterMessage::Message(eUnregister"/p",))");
    EXPECT_EQ(text(make(MessageType(12), "/p")), R"(AdapterMessage::Message(eInvalid"/p",))");
}

} // namespace
