#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/files/stateserializer.h"
#include "state/translators/childlisttranslator.h"

#include <gtest/gtest.h>

#include <QThread>

#include <cstring>
#include <limits>
#include <vector>

using namespace statetest;

namespace
{

QByteArray int32(std::int32_t value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), 4);
}

// A body as the reader sees it (no length field).
QByteArray body(std::int32_t type, const QByteArray& path, std::int32_t stateType, const QByteArray& bytes)
{
    return int32(type) + int32(path.size()) + path + int32(stateType) + int32(bytes.size()) + bytes;
}

QByteArray framed(const QByteArray& messageBody)
{
    return int32(messageBody.size()) + messageBody;
}

// The bytes of a child list naming `name` `count` times (entries without type).
QByteArray repeatedList(int count, const QByteArray& name)
{
    QByteArray bytes = int32(count);
    for (int i = 0; i < count; ++i)
        bytes += int32(name.size() + 1) + name + QByteArray(1, '\0') + int32(0);
    return bytes;
}

int childCount(StateMap& map, const std::string& path)
{
    std::vector<CLTUtils::Entry> entries;
    return CLTUtils::entries(map.getProperty(path)->state(), entries) ? static_cast<int>(entries.size()) : -1;
}

// Feeds raw bytes to a map through a message handler, as a peer would.
struct Receiver {
    Receiver()
        : map(makeMap())
    {
        handler.setProtocol(new MessageHandler::LengthPrefixedProtocol);
        map->setMessageHandlers({ &handler });
    }
    int receive(const QByteArray& bytes)
    {
        handler.write(bytes.constData(), bytes.size());
        return map->process();
    }
    MessageHandler handler;
    ulvo::refptr<StateMap> map;
};

} // namespace

TEST(StateChannel, EncodesMessagesByteForByte)
{
    CapturingWriter writer;
    ulvo::refptr<StateMap> map = makeMap(&writer);

    map->sendStateRequest(std::string("ab"));
    map->sendStateInfo(std::string(), State(5, 0));
    const char payload[3] = { 'x', '\0', 'y' };
    map->sendStateReplace(std::string("/Engine/A"), State(8, payload, 3));
    map->sendStateModify(std::string("/p"), State(1016, int32(-7).constData(), 4));

    ASSERT_EQ(writer.messages.size(), 4u);
    EXPECT_EQ(writer.messages[0], int32(10) + int32(3) + int32(2) + QByteArray("ab"));
    EXPECT_EQ(writer.messages[0].size(), 14);
    EXPECT_EQ(writer.messages[1], int32(16) + int32(4) + int32(0) + int32(5) + int32(0));
    EXPECT_EQ(writer.messages[1].size(), 20);
    EXPECT_EQ(writer.messages[2], framed(body(1, "/Engine/A", 8, QByteArray(payload, 3))));
    EXPECT_EQ(writer.messages[3], framed(body(2, "/p", 1016, int32(-7))));
}

TEST(StateChannel, RoundTripReproducesTheStateExactly)
{
    CapturingWriter writer;
    ulvo::refptr<StateMap> sender = makeMap(&writer);
    const State original = text("Deck \xC3\xA9 one", true);
    sender->sendStateInfo(std::string("/Client/Name"), original);
    ASSERT_EQ(writer.messages.size(), 1u);

    Receiver receiver;
    EXPECT_EQ(receiver.receive(writer.messages[0]), 1);
    const State received = receiver.map->getProperty("/Client/Name")->state();
    EXPECT_TRUE(received.sameValueAs(original));
    EXPECT_NE(received.data(), original.data());
}

TEST(StateChannel, WithoutWriterOnlyReplaceLoopsBack)
{
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/Client/Text", text("a"), false);

    map->sendStateInfo(std::string("/Client/Text"), text("info"));
    map->sendStateModify(std::string("/Client/Text"), text("modify"));
    map->sendStateRequest(std::string("/Client/Text"));
    EXPECT_EQ(StringTranslator::stringFromState(property->state()), "a");

    map->sendStateReplace(std::string("/Client/Text"), text("replaced"));
    EXPECT_EQ(StringTranslator::stringFromState(property->state()), "replaced");
}

TEST(StateChannel, SplitMessagesWaitForTheirRest)
{
    Receiver receiver;
    const QByteArray message = framed(body(1, "/Client/X", 8, QByteArray("hi\0\1", 4)));
    EXPECT_EQ(receiver.receive(message.left(7)), 0);
    EXPECT_EQ(receiver.receive(message.mid(7, 10)), 0);
    EXPECT_EQ(receiver.receive(message.mid(17) + message), 2);
    EXPECT_EQ(StringTranslator::stringFromState(receiver.map->getProperty("/Client/X")->state()), "hi");
}

TEST(StateChannel, MalformedBodiesAreDroppedWithTheirWarningAndProcessingGoesOn)
{
    struct Case {
        const char* name;
        QByteArray body;
        QString warning;
    };
    const QByteArray good = body(1, "/Client/Good", 8, QByteArray("ok\0\1", 4));
    const Case cases[] = {
        { "empty body", QByteArray(""), "Error reading message type" },
        { "three bytes", QByteArray("\1\0\0", 3), "Error reading message type" },
        { "path too long", int32(1) + int32(70000), "Error reading path length: 1" },
        { "negative path", int32(4) + int32(-1), "Error reading path length: 4" },
        { "request path length missing", int32(3) + QByteArray("\1", 1), "Error reading path length: 3" },
        { "path cut short", int32(1) + int32(10) + QByteArray("/abc"), "Error reading path" },
        { "state type missing", int32(1) + int32(2) + QByteArray("/a") + QByteArray("\1\2", 2),
            "Error reading State::type()" },
        { "size too large", int32(1) + int32(2) + QByteArray("/a") + int32(8) + int32(2000000),
            "Error reading State::_size" },
        { "negative size", int32(1) + int32(2) + QByteArray("/a") + int32(8) + int32(-5),
            "Error reading State::_size" },
        { "state cut short", int32(1) + int32(2) + QByteArray("/a") + int32(8) + int32(100) + QByteArray("abc"),
            "Error reading State::_data" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Receiver receiver;
        EXPECT_EQ(receiver.receive(framed(c.body) + framed(good)), 2);
        EXPECT_TRUE(log.contains(c.warning)) << log.captured().join('\n').toStdString();
        EXPECT_TRUE(log.contains("int StateChannel::processMessageHandler(MessageHandler *const, const int)"));
        EXPECT_FALSE(receiver.map->propertyExists("/a"));
        EXPECT_EQ(StringTranslator::stringFromState(receiver.map->getProperty("/Client/Good")->state()), "ok");
    }
}

TEST(StateChannel, UnknownTypesAreSkippedSilentlyAndPathsStopAtZero)
{
    LogCapture log;
    Receiver receiver;
    EXPECT_EQ(receiver.receive(
                  framed(int32(9) + int32(0)) + framed(body(1, QByteArray("/Z\0tail", 7), 8, QByteArray("v\0\1", 3)))),
        2);
    EXPECT_FALSE(log.contains("processMessageHandler"));
    EXPECT_TRUE(receiver.map->propertyExists("/Z"));
}

TEST(StateChannel, ImpossibleLengthDropsTheBufferedStream)
{
    LogCapture log;
    Receiver receiver;
    const QByteArray good = framed(body(1, "/Client/Good", 8, QByteArray("ok\0\1", 4)));
    EXPECT_EQ(receiver.receive(int32(2000000000) + QByteArray(64, 'x')), 0);
    EXPECT_TRUE(log.contains("impossible length"));
    EXPECT_EQ(receiver.receive(int32(-3)), 0);
    // After the drop the stream is in step again.
    EXPECT_EQ(receiver.receive(good), 1);
    EXPECT_EQ(StringTranslator::stringFromState(receiver.map->getProperty("/Client/Good")->state()), "ok");
}

TEST(StateChannel, PeerListsRepeatingNamesStayLinearToWalk)
{
    // Five replaces of 40 entries named "a" each, one list below the other:
    // kept as they came, a dump or a clone would walk 40^4 subtrees.
    QByteArray stream;
    std::string path = "/Peer";
    for (int level = 0; level < 5; ++level) {
        stream += framed(body(1, QByteArray::fromStdString(path + "/children"), 6, repeatedList(40, "a")));
        path += "/a";
    }
    Receiver receiver;
    StateMap& map = *receiver.map;
    EXPECT_EQ(receiver.receive(stream), 5);
    EXPECT_EQ(childCount(map, "/Peer/children"), 1);
    EXPECT_EQ(childCount(map, "/Peer/a/a/a/a/children"), 1);

    QString text;
    ASSERT_TRUE(StateSerializer(&map).saveToString(text, { "/Peer/" }, "1.0"));
    EXPECT_EQ(text.count("\"childorder\""), 5);

    map.cloneStateHierarchy("/Peer", "/Copy", {});
    EXPECT_TRUE(map.propertyExists("/Copy/a/a/a/a/a"));
    EXPECT_FALSE(map.propertyExists("/Copy/a/a/a/a/a/a"));
}

TEST(StateChannel, PeerFilterCountsSaturate)
{
    Receiver receiver;
    const QByteArray modify = framed(body(2, "/Client/Name", 4001, int32(0x7fffffff)));
    EXPECT_EQ(receiver.receive(modify + modify), 2);
    const ulvo::refptr<Property> property = receiver.map->getProperty("/Client/Name");
    std::int32_t remote = 0;
    ASSERT_TRUE(property->metaData().read(4, remote));
    EXPECT_EQ(remote, std::numeric_limits<std::int32_t>::max());
    EXPECT_TRUE(property->hasRemoteFilter());

    const QByteArray down = framed(body(2, "/Client/Name", 4001, int32(std::numeric_limits<std::int32_t>::min())));
    EXPECT_EQ(receiver.receive(down + down + down), 3);
    ASSERT_TRUE(property->metaData().read(4, remote));
    EXPECT_EQ(remote, std::numeric_limits<std::int32_t>::min());
    EXPECT_FALSE(property->hasRemoteFilter());
}

TEST(StateChannel, RequestsAreAnsweredOnlyForTypedProperties)
{
    CapturingWriter writer;
    Receiver receiver;
    receiver.map->setPipeWriter(&writer);
    receiver.map->registerProperty("/Client/Typed", text("v"), false);
    writer.messages.clear();

    const QByteArray requestUntyped = int32(3) + int32(8) + QByteArray("/Untyped");
    const QByteArray requestTyped = int32(3) + int32(13) + QByteArray("/Client/Typed");
    EXPECT_EQ(receiver.receive(framed(requestUntyped) + framed(requestTyped)), 2);

    // Creating "/Untyped" asked peers for its state; the typed one was answered.
    ASSERT_EQ(writer.messages.size(), 2u);
    EXPECT_EQ(writer.messages[0], int32(16) + int32(3) + int32(8) + QByteArray("/Untyped"));
    EXPECT_EQ(writer.messages[1], framed(body(4, "/Client/Typed", 8, QByteArray("v\0\1", 3))));
    EXPECT_EQ(receiver.map->getProperty("/Untyped")->remoteUsageCount(), 1);
    EXPECT_EQ(receiver.map->getProperty("/Client/Typed")->remoteUsageCount(), 1);
}

TEST(StateChannel, TakeMessagesHonoursItsLimit)
{
    MessageHandler handler;
    handler.setProtocol(new MessageHandler::LengthPrefixedProtocol);
    QByteArray bytes;
    for (int i = 0; i < 3; ++i)
        bytes += framed(int32(4) + int32(i));
    handler.write(bytes.constData(), bytes.size());
    handler.collectMessages();
    EXPECT_EQ(handler.takeMessages(0).size(), 0);
    const QList<QByteArray> first = handler.takeMessages(1);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0], int32(4) + int32(0));
    EXPECT_EQ(handler.takeMessages(10).size(), 2);
    handler.write(bytes.constData(), bytes.size());
    handler.collectMessages();
    EXPECT_EQ(handler.takeMessages(-1).size(), 3);
}

TEST(StateChannel, EachThreadEncodesIntoItsOwnBuffer)
{
    CapturingWriter writer;
    ulvo::refptr<StateMap> map = makeMap(&writer);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(QThread::create([&map, t] {
            for (int i = 0; i < 200; ++i)
                map->sendStateInfo("/T" + std::to_string(t), State(10, &i, 4));
            MessageWriter::invalidateThreadStorageBuffer();
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        thread->wait();
    ASSERT_EQ(writer.messages.size(), 800u);
    for (const QByteArray& message : writer.messages)
        EXPECT_EQ(message.size(), 4 + 16 + 3 + 4);
}
