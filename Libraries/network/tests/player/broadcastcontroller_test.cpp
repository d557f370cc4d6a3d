// The library broadcasts: what is written to "/Client/Broadcast/Send" or
// sent by name reaches the sender; what peers send is read, bounded.

#include "network/player/broadcastcontroller.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace
{

class RecordingSender : public BroadcastSender
{
public:
    void sendLibraryBroadcast(const QByteArray& message) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        sent.append(message);
    }
    QList<QByteArray> messages()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }

private:
    std::mutex mutex;
    QList<QByteArray> sent;
};

class BroadcastControllerTest : public ::testing::Test
{
protected:
    BroadcastControllerTest()
    {
        map->captureIdleThreadId();
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        broadcasts = ulvo::refptr<BroadcastController>(new BroadcastController(client.get(), map.get()));
        broadcasts->setSender(sender);
    }
    void write(const QString& text)
    {
        const ulvo::refptr<Property> send = map->findProperty("/Client/Broadcast/Send");
        ASSERT_TRUE(send);
        auto* translator = qobject_cast<StringTranslator*>(send->translator().get());
        ASSERT_TRUE(translator);
        translator->setString(text);
    }

    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> client;
    std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
    ulvo::refptr<BroadcastController> broadcasts;
};

TEST_F(BroadcastControllerTest, WrittenAndNamedBroadcastsReachTheSender)
{
    const QString text = QStringLiteral(R"({ "engine.x": { "a" : "1" } })");
    write(text);
    // The same text again is sent again, from another thread too.
    std::thread([&] { write(text); }).join();
    broadcasts->sendBroadcast(QStringLiteral("engine.device.ejected"),
        QJsonObject { { QStringLiteral("deviceName"), QStringLiteral("USB") } });
    const QList<QByteArray> sent = sender->messages();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0], text.toUtf8());
    EXPECT_EQ(sent[1], text.toUtf8());
    EXPECT_EQ(sent[2], QByteArray(R"({"engine.device.ejected":{"deviceName":"USB"}})"));
}

TEST_F(BroadcastControllerTest, PeersBroadcastsAreReadAndMalformedOnesDropped)
{
    QSignalSpy received(broadcasts.get(), &BroadcastController::broadcastReceived);
    broadcasts->receiveBroadcast(
        QStringLiteral("{peer}"), R"({"engine.device.ejected":{"deviceName":"USB"},"other":3})", true);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received[0][0].toString(), QStringLiteral("{peer}"));
    EXPECT_EQ(received[0][1].toString(), QStringLiteral("engine.device.ejected"));
    EXPECT_EQ(received[0][2].toJsonObject().value("deviceName").toString(), QStringLiteral("USB"));
    EXPECT_TRUE(received[0][3].toBool());

    const QByteArray tooLong = "{\"a\":{\"b\":\"" + QByteArray(BroadcastController::kMaximumMessageBytes, 'x') + "\"}}";
    for (const QByteArray& bad : { QByteArray("{"), QByteArray("[1,2]"), QByteArray("{\"a\":1}"), tooLong })
        broadcasts->receiveBroadcast(QStringLiteral("peer"), bad, true);
    EXPECT_EQ(received.count(), 1);

    QByteArray many = "{";
    for (int i = 0; i < 100; ++i)
        many += (i ? "," : "") + QByteArray("\"e") + QByteArray::number(i) + "\":{}";
    many += "}";
    EXPECT_EQ(BroadcastController::parseBroadcast(many).size(), std::size_t(BroadcastController::kMaximumEvents));
}

} // namespace
