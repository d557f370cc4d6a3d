// The beat-information service without a network: what a received packet
// does to a peer's host object, what its control publishes, and the
// sender's audio step, which takes no lock it waits for and allocates nothing.

#include "engine/network/beatinfosender.h"
#include "engine/network/beatinfosendercontrol.h"

#include "state/statemap.h"
#include "state/translators/doubletranslator.h"

#include "ulvo/realtimescope.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

namespace
{

QByteArray packetOf(std::vector<DeckBeatInfo> records, std::int64_t time = 77)
{
    BeatInfoMessage::Message message;
    message.time = time;
    message.count = static_cast<std::int32_t>(records.size());
    message.beatInfos = std::move(records);
    return BeatInfoMessage::Message::encode(message);
}

TEST(BeatInfoHostReceiving, RequestsRecordsAndBadPackets)
{
    const ulvo::refptr<NetworkService::BeatInfoHost> host(new NetworkService::BeatInfoHost(nullptr));
    QSignalSpy changed(host.get(), &NetworkService::BeatInfoHost::beatInfoChanged);
    struct Row {
        const char* what;
        QByteArray packet;
        bool sending;
        std::size_t records;
        std::int64_t time;
    };
    const Row rows[] = {
        { "records", packetOf({ { 1, 2, 3, 4 } }), false, 1, 77 },
        { "enable", BeatInfoMessage::Message::encode(BeatInfoMessage::Message(true)), true, 0, 0 },
        { "records again", packetOf({ { 1, 2, 3, 4 }, { 5, 6, 7, 8 } }, 78), true, 2, 78 },
        { "an unknown type", QByteArray::fromHex("00000009"), true, 0, 0 },
        { "a negative count",
            QByteArray::fromHex("00000002"
                                "0000000000000005"
                                "ffffffff"),
            true, 0, 0 },
        { "disable", BeatInfoMessage::Message::encode(BeatInfoMessage::Message(false)), false, 0, 0 },
        { "an empty packet", QByteArray(), false, 0, 0 },
    };
    int expectedSignals = 0;
    for (const Row& row : rows) {
        host->receive(row.packet);
        EXPECT_EQ(changed.count(), ++expectedSignals) << row.what;
        EXPECT_EQ(host->sendingEnabled(), row.sending) << row.what;
        EXPECT_EQ(host->beatInfos().size(), row.records) << row.what;
        EXPECT_EQ(host->messageTime(), row.time) << row.what;
    }
}

TEST(BeatInfoHostControlPublishing, TwoDecksAtMostAndNothingFromAnEmptyMessage)
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
    const ulvo::refptr<NetworkService::BeatInfoSender> sender(new NetworkService::BeatInfoSender(nullptr));
    const ulvo::refptr<BeatInfoSenderControl> container(new BeatInfoSenderControl(engine.get(), map.get(), sender));
    engine->addChildNode(container.get());
    const ulvo::refptr<NetworkService::BeatInfoHost> host(new NetworkService::BeatInfoHost(nullptr));
    container->beatInfoHostAdded(host);
    ASSERT_EQ(container->hostControls().size(), 1u);
    const std::string node = "/Engine/BeatInfoSenderControl/{00000000-0000-0000-0000-000000000000}/";
    const auto value = [&](const char* name) {
        const ulvo::refptr<Property> p = map->findProperty(node + name);
        return p ? DoubleTranslator::valueFromState(p->state()) : -999.0;
    };
    const ulvo::refptr<BeatInfoHostControl> control = container->hostControls().front();

    host->receive(packetOf({ { 10, 20, 30, 40 } }));
    control->beatInfoChanged();
    EXPECT_EQ(value("Beat1"), 10.0);
    EXPECT_EQ(value("PositionInSamples1"), 40.0);
    EXPECT_EQ(value("Tempo"), 30.0);
    EXPECT_EQ(value("Beat2"), 1.414); // deck 2 as it was
    EXPECT_EQ(value("PositionInSamples2"), -1.0);

    host->receive(packetOf({ { 1, 2, 3, 4 }, { 5, 6, 7, 8 }, { 9, 9, 9, 9 }, { 9, 9, 9, 9 } }));
    control->beatInfoChanged();
    EXPECT_EQ(value("Tempo2"), 7.0);
    EXPECT_EQ(value("BeatLength"), 2.0);
    EXPECT_FALSE(map->propertyExists(node + "Beat3"));

    host->receive(BeatInfoMessage::Message::encode(BeatInfoMessage::Message(true)));
    control->beatInfoChanged();
    EXPECT_EQ(value("Tempo2"), 7.0);
    EXPECT_EQ(container->beatInfoHostForUuid(QUuid()), host);
    container->beatInfoHostRemoved(host);
    EXPECT_TRUE(container->hostControls().empty());
    EXPECT_FALSE(container->beatInfoHostForUuid(QUuid()));
}

class FixedDeck : public NetworkService::BeatInfoInterface, public ulvo::refcounted
{
public:
    explicit FixedDeck(double base)
        : m_base(base)
    {
    }
    DeckBeatInfo beatInfo() const noexcept override { return { m_base, m_base + 1, m_base + 2, m_base + 3 }; }

private:
    const double m_base;
};

TEST(BeatInfoSenderAudio, FourDecksSampledWithoutAllocatingOrWaiting)
{
    const ulvo::refptr<NetworkService::BeatInfoSender> sender(new NetworkService::BeatInfoSender(nullptr));
    std::vector<ulvo::refptr<NetworkService::BeatInfoInterface>> decks;
    for (int d = 0; d < 4; ++d)
        decks.emplace_back(new FixedDeck(10.0 * d));
    sender->registerBeatInfoSenders(decks);
    EXPECT_EQ(sender->currentMessage().count, 4);
    std::thread audio([&] {
        const ulvo::RealtimeScope scope;
        for (int i = 1; i <= 1000; ++i)
            sender->audio(i);
        EXPECT_TRUE(scope.counts().clean());
    });
    audio.join();
    const BeatInfoMessage::Message message = sender->currentMessage();
    EXPECT_EQ(message.time, 1000);
    ASSERT_EQ(message.beatInfos.size(), 4u);
    EXPECT_EQ(message.beatInfos[3].positionInSamples, 33.0);
    EXPECT_EQ(BeatInfoMessage::Message::encode(message).size(), 16 + 32 * 4);
}

} // namespace
