#include "network/statemirror/adaptermessage.h"

#include "testsupport/logcapture.h"

#include "networktestsupport.h"

#include <gtest/gtest.h>

#include <QBuffer>

namespace
{

using networktest::utf16;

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
    struct Case {
        const char* what;
        QByteArray bytes;
        qint64 consumed; // -1: up to the end
    };
    const Case cases[] = {
        { "magic and type only", QByteArray::fromHex("736d6161000007d2"), -1 },
        { "another magic", QByteArray("abcdefgh"), 4 },
        { "a path longer than the packet", QByteArray::fromHex("736d6161000007d30000fffe0041"), -1 },
        { "a path longer than any packet", QByteArray::fromHex("736d6161000007d37ffffffe0041"), 12 },
        { "a path of an odd byte count", QByteArray::fromHex("736d6161000007d30000000300410042"), 12 },
    };
    for (const Case& c : cases) {
        QBuffer buffer;
        buffer.setData(c.bytes);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_EQ(decodeMessage(&buffer).type, eInvalid) << c.what;
        EXPECT_EQ(buffer.pos(), c.consumed < 0 ? c.bytes.size() : c.consumed) << c.what;
    }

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
    EXPECT_EQ(text(make(eSetRefused, "/p")), R"(AdapterMessage::Message(eSetRefused"/p",))");
    EXPECT_EQ(text(make(MessageType(12), "/p")), R"(AdapterMessage::Message(eInvalid"/p",))");
}

} // namespace
