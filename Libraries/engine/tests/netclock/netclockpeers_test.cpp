// Two peers of this process in a network namespace of the test's own, each
// with a real exchange: the clock offset of a shifted peer, beat information
// asked for and stopped, and the election of one master: its hand-over, the
// loss of a silent one, and a tie the ages cannot break.

#include "engine/network/beatinfosender.h"
#include "engine/network/beatinfosendercontrol.h"
#include "engine/network/networksynccontrol.h"
#include "engine/preferences/enginepreferences.h"
#include "engine/network/networktimecontroller.h"

#include "netclocksupport.h"

#include "exchangetestsupport.h"

#include "state/propertyvalues.h"
#include "state/translators/doubletranslator.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using netclocktest::DeckStates;

using exchangetest::ExchangePeer;
using networktest::waitWithEvents;

QList<ulvoNetworkExchange::ServiceInfo> playerServices()
{
    return { { "StateMap", false }, { "Broadcast", true }, { "Syncing", true }, { "TimeSynchronization", true },
        { "BeatInfo", true } };
}

// A deck as the beat-information service reads it, advancing on demand.
class CountingDeck : public NetworkService::BeatInfoInterface, public ulvo::refcounted
{
public:
    explicit CountingDeck(double tempo)
        : m_tempo(tempo)
    {
    }
    DeckBeatInfo beatInfo() const noexcept override
    {
        const double position = m_position.load(std::memory_order_relaxed);
        return { position / 22050.0, 64.0, m_tempo, position };
    }
    void advance(double frames) { m_position.store(m_position.load() + frames); }

private:
    const double m_tempo;
    std::atomic<double> m_position { 0.0 };
};

// One player: exchange, clock, beat information and network sync.
struct Player {
    explicit Player(bool withSync)
        : peer(playerServices())
    {
        map = exchangetest::makeMap();
        engine = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        time = ulvo::refptr<NetworkService::NetworkTimeController>(
            new NetworkService::NetworkTimeController(peer.network));
        sender = ulvo::refptr<NetworkService::BeatInfoSender>(new NetworkService::BeatInfoSender(peer.network));
        senderControl = ulvo::refptr<BeatInfoSenderControl>(new BeatInfoSenderControl(engine.get(), map.get(), sender));
        engine->addChildNode(senderControl.get());
        if (withSync)
            sync = ulvo::refptr<NetworkSyncControl>(new NetworkSyncControl(
                peer.network, engine.get(), map.get(), EnginePreferences(map.get()), time, decks));
    }
    ~Player()
    {
        if (sync)
            sync->shutdown();
    }
    // One audio cycle: the render start, the beat records, the bar phase.
    void audio(double barPhase)
    {
        const std::int64_t now = time->localTimeStamp();
        time->setAbsoluteTimeAtRenderStartInNanoSeconds(now);
        sender->audio(now);
        if (sync)
            (void)sync->setBarPhaseInAudio(barPhase);
    }

    ExchangePeer peer;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> engine;
    ulvo::refptr<NetworkService::NetworkTimeController> time;
    ulvo::refptr<NetworkService::BeatInfoSender> sender;
    ulvo::refptr<BeatInfoSenderControl> senderControl;
    std::shared_ptr<DeckStates> decks = std::make_shared<DeckStates>();
    ulvo::refptr<NetworkSyncControl> sync;
};

class NetClockPeersTest : public networktest::PrivateNetworkTest
{
protected:
    bool withExtraAddresses() const override { return false; }

    void start(bool withSync)
    {
        a = std::make_unique<Player>(withSync);
        b = std::make_unique<Player>(withSync);
        ASSERT_TRUE(waitWithEvents(
            [&] {
                const QStringList services { "TimeSynchronization", "BeatInfo", "Syncing" };
                return exchangetest::servesAll(a->peer.host(b->peer.uuid()), services)
                    && exchangetest::servesAll(b->peer.host(a->peer.uuid()), services);
            },
            std::chrono::seconds(20)));
        // Each sync control holds its record of the other, so the sync state
        // a test sets next reaches the other side once, by its own update.
        if (withSync) {
            ASSERT_TRUE(waitWithEvents([&] { return recordOf(*a, *b) && recordOf(*b, *a); }));
        }
    }
    // `side`'s record of the peer `other`, or null.
    static ulvo::refptr<SyncableHost> recordOf(const Player& side, const Player& other)
    {
        for (const ulvo::refptr<SyncableHost>& host : side.sync->hosts()) {
            if (host->hostID() == other.peer.uuid())
                return host;
        }
        return {};
    }
    void TearDown() override
    {
        b.reset();
        a.reset();
    }

    std::unique_ptr<Player> a;
    std::unique_ptr<Player> b;
};

TEST_F(NetClockPeersTest, AShiftedPeerClockIsEstimatedWithin200Microseconds)
{
    start(false);
    if (HasFatalFailure())
        return;
    constexpr std::int64_t kShift = 1000000000;
    b->time->setClockShift(kShift);
    QElapsedTimer elapsed;
    elapsed.start();
    const QUuid bId = b->peer.uuid();
    const QUuid aId = a->peer.uuid();
    // Local minus peer: A sees B's clock 1 s ahead.
    EXPECT_TRUE(waitWithEvents(
        [&] {
            return std::llabs(a->time->offsetInNanoSeconds(bId) + kShift) < 200000
                && std::llabs(b->time->offsetInNanoSeconds(aId) - kShift) < 200000;
        },
        std::chrono::seconds(2)))
        << a->time->offsetInNanoSeconds(bId) << " " << b->time->offsetInNanoSeconds(aId);
    EXPECT_LT(elapsed.elapsed(), 2000);
    EXPECT_EQ(a->time->offsetInNanoSeconds(QUuid::createUuid()), 0);
    a->time->removeAllHosts();
    EXPECT_EQ(a->time->offsetInNanoSeconds(bId), 0);
}

TEST_F(NetClockPeersTest, BeatInfoFlowsWhileAskedFor)
{
    start(false);
    if (HasFatalFailure())
        return;
    const ulvo::refptr<CountingDeck> deck1(new CountingDeck(126.0));
    const ulvo::refptr<CountingDeck> deck2(new CountingDeck(90.0));
    a->sender->registerBeatInfoSenders({ deck1, deck2 });
    a->sender->init();
    b->sender->init();
    const std::string node = "/Engine/BeatInfoSenderControl/" + a->peer.uuid().toString().toStdString();
    ASSERT_TRUE(waitWithEvents([&] { return b->map->propertyExists(node + "/Enabled"); }));
    const auto value = [&](const char* name) {
        return DoubleTranslator::valueFromState(b->map->findProperty(node + "/" + name)->state());
    };
    EXPECT_EQ(value("Beat1"), 1.414);
    EXPECT_EQ(value("BeatLength2"), 500.0);
    EXPECT_EQ(value("Tempo"), 128.0);
    EXPECT_EQ(value("PositionInSamples2"), -1.0);
    EXPECT_FALSE(b->map->propertyExists(node + "/Beat3"));

    // Nothing is sent before B asks.
    deck1->advance(44100);
    a->audio(0.0);
    a->sender->idle();
    const ulvo::refptr<NetworkService::BeatInfoHost> fromA = b->senderControl->beatInfoHostForUuid(a->peer.uuid());
    ASSERT_TRUE(fromA);
    networktest::runEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(value("PositionInSamples1"), -1.0);

    PropertyValues::setOn(b->map->findProperty(node + "/Enabled"), true);
    ASSERT_TRUE(waitWithEvents([&] {
        const std::vector<ulvo::refptr<NetworkService::BeatInfoHost>> hosts = a->sender->hosts();
        return !hosts.empty() && hosts.front()->sendingEnabled();
    }));
    a->audio(0.0);
    a->sender->idle();
    ASSERT_TRUE(waitWithEvents([&] { return value("PositionInSamples1") == 44100.0; }));
    EXPECT_EQ(value("Tempo1"), 126.0);
    EXPECT_EQ(value("Tempo2"), 90.0);
    EXPECT_EQ(value("Tempo"), 126.0);
    EXPECT_EQ(value("BeatLength1"), 64.0);
    EXPECT_EQ(fromA->beatInfos().size(), 2u);
    EXPECT_NE(fromA->messageTime(), 0);

    PropertyValues::setOn(b->map->findProperty(node + "/Enabled"), false);
    ASSERT_TRUE(waitWithEvents([&] { return !a->sender->hosts().front()->sendingEnabled(); }));
    deck1->advance(100);
    a->audio(0.0);
    a->sender->idle();
    networktest::runEventsFor(std::chrono::milliseconds(150));
    EXPECT_EQ(value("PositionInSamples1"), 44100.0);
}

TEST_F(NetClockPeersTest, OneMasterIsElectedHandedOnAndDroppedWhenSilent)
{
    start(true);
    if (HasFatalFailure())
        return;
    a->sync->setSyncToExternal(true);
    b->sync->setSyncToExternal(true);
    // A's decks play beat-synced first, so A has been synced longer.
    a->decks->beatSynced = true;
    networktest::runEventsFor(std::chrono::milliseconds(300));
    b->decks->beatSynced = true;
    double phase = 0.0;
    bool bStopsSending = false;
    QTimer audio;
    audio.setInterval(10);
    QObject::connect(&audio, &QTimer::timeout, [&] {
        phase = std::fmod(phase + 0.04, 4.0);
        a->audio(phase);
        if (!bStopsSending)
            b->audio(phase);
    });
    audio.start();

    const auto oneMaster = [&] { return a->sync->isMaster() != b->sync->isMaster(); };
    ASSERT_TRUE(waitWithEvents(
        [&] { return oneMaster() && (a->sync->isSlave() || b->sync->isSlave()); }, std::chrono::seconds(20)));
    EXPECT_TRUE(a->sync->isMaster());
    EXPECT_TRUE(b->sync->isSlave());
    EXPECT_EQ(b->sync->masterUuid(), a->peer.uuid());
    // It stays so.
    networktest::runEventsFor(std::chrono::milliseconds(500));
    EXPECT_TRUE(a->sync->isMaster());
    EXPECT_FALSE(b->sync->isMaster());

    // A's decks stop: A releases and delegates to B, the one still synced.
    a->decks->beatSynced = false;
    ASSERT_TRUE(waitWithEvents([&] { return b->sync->isMaster() && !a->sync->isMaster(); }, std::chrono::seconds(20)));
    a->decks->beatSynced = true;
    ASSERT_TRUE(waitWithEvents([&] { return a->sync->isSlave(); }, std::chrono::seconds(20)));

    // B falls silent (its phase stops changing, so after one more update
    // it sends nothing): A drops it on the 25th of its ticks after the last
    // phase it heard (3.0 to 3.125 s on an idle machine; a busy one runs the
    // ticks later, not fewer of them).
    bStopsSending = true;
    ASSERT_TRUE(waitWithEvents([&] { return !a->sync->isSlave(); }, std::chrono::seconds(30)));
    EXPECT_EQ(recordOf(*a, *b)->ticksWithoutPhase(), SyncableHost::kMasterSilenceTicks + 1);
}

// Each side sees the other synced longer (as estimates that err the same way
// can make it look): the ages leave both waiting, so after two checks without
// a leader the smaller uuid claims, and the other follows it.
TEST_F(NetClockPeersTest, WhenEachSeesTheOtherSyncedLongerTheSmallerUuidLeads)
{
    start(true);
    if (HasFatalFailure())
        return;
    a->sync->setSyncToExternal(true);
    b->sync->setSyncToExternal(true);
    a->decks->beatSynced = true;
    b->decks->beatSynced = true;
    double phase = 0.0;
    QTimer audio;
    audio.setInterval(10);
    QObject::connect(&audio, &QTimer::timeout, [&] {
        phase = std::fmod(phase + 0.04, 4.0);
        a->audio(phase);
        b->audio(phase);
    });
    audio.start();
    const auto oneLeads
        = [&] { return (a->sync->isMaster() && b->sync->isSlave()) || (b->sync->isMaster() && a->sync->isSlave()); };
    // Settled: one leads, each side has heard the other's only sync state
    // update (a later one would overwrite the records below), and neither
    // waits to take the lead back (a device that syncs while no one leads
    // claims a second later, whatever the ages).
    ASSERT_TRUE(waitWithEvents(
        [&] {
            return oneLeads() && recordOf(*a, *b)->isBeatOrBarSynced() && recordOf(*b, *a)->isBeatOrBarSynced()
                && a->sync->masterRetrievalCountdown() == NetworkSyncControl::kDontWait
                && b->sync->masterRetrievalCountdown() == NetworkSyncControl::kDontWait;
        },
        std::chrono::seconds(10)));

    // The leader lets go, and each side's record of the other says it has
    // been synced ten seconds longer.
    Player* const leader = a->sync->isMaster() ? a.get() : b.get();
    leader->sync->setMasterStatus(false);
    ASSERT_TRUE(waitWithEvents([&] { return !a->sync->masterHost() && !b->sync->masterHost(); }));
    for (Player* side : { a.get(), b.get() }) {
        const ulvo::refptr<SyncableHost> host = recordOf(*side, side == a.get() ? *b : *a);
        NetworkSync::Message update;
        update.type = NetworkSync::SyncStateUpdate;
        update.timeStamp = side->time->localTimeStamp() - 10000000000 - host->offsetInNanoSeconds();
        update.syncState = NetworkSync::BeatOrBarSynced;
        host->handleMessage(update);
    }
    EXPECT_FALSE(a->sync->isMaster() || b->sync->isMaster());
    ASSERT_TRUE(waitWithEvents(oneLeads, std::chrono::seconds(10)));
    const QUuid smaller = std::min(a->peer.uuid(), b->peer.uuid());
    EXPECT_EQ((a->sync->isMaster() ? a : b)->peer.uuid(), smaller);
    // It stays so.
    networktest::runEventsFor(std::chrono::milliseconds(1500));
    EXPECT_TRUE(oneLeads());
}

} // namespace
