// The network sync control and its peers without a network: the election's
// rules, the phase correction on the audio side and the peers' silence and
// ignore windows, driven tick by tick.

#include "engine/network/networksynccontrol.h"
#include "engine/preferences/enginepreferences.h"
#include "engine/network/networktimecontroller.h"

#include "netclocksupport.h"

#include "state/propertyvalues.h"
#include "state/statemap.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{

using netclocktest::DeckStates;

class NetworkSyncControlTest : public ::testing::Test
{
protected:
    NetworkSyncControlTest()
    {
        map->captureIdleThreadId();
        root = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        control = ulvo::refptr<NetworkSyncControl>(
            new NetworkSyncControl(nullptr, root.get(), map.get(), EnginePreferences(map.get()), time, decks));
    }
    ~NetworkSyncControlTest() override { control->shutdown(); }

    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            control->updateConnectionMetrics();
    }
    ulvo::refptr<SyncableHost> peer() { return ulvo::refptr<SyncableHost>(new SyncableHost(control.get(), nullptr)); }
    static NetworkSync::Message message(std::int32_t type, std::int64_t time = 0, double phase = 0.0,
        double tempo = 120.0, std::int32_t state = NetworkSync::NotSynced)
    {
        NetworkSync::Message m;
        m.type = type;
        m.timeStamp = time;
        m.barPhase = phase;
        m.tempo = tempo;
        m.syncState = state;
        return m;
    }

    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> root;
    ulvo::refptr<NetworkService::NetworkTimeController> time { new NetworkService::NetworkTimeController(nullptr) };
    std::shared_ptr<DeckStates> decks = std::make_shared<DeckStates>();
    ulvo::refptr<NetworkSyncControl> control;
};

TEST(NetworkSyncArithmetic, WrapAndTolerance)
{
    struct Row {
        double master, local, tempo;
        std::int64_t elapsed;
        double difference;
    };
    const Row rows[] = {
        { 3.9, 0.1, 120.0, 0, -0.2 }, { 0.1, 3.9, 120.0, 0, 0.2 },
        { 1.0, 1.0, 120.0, 500000000, 1.0 }, // half a second at 2 beats per second
        { 3.5, 0.0, 120.0, 500000000, 0.5 }, // 4.5 wraps to 0.5
        { 2.0, 0.0, 60.0, 0, 2.0 }, // exactly 2 stays
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(NetworkSyncControl::projectedDifference({ 0, row.master, row.tempo }, row.local, row.elapsed),
            row.difference, 1e-9)
            << row.master << " " << row.local;
    }
    EXPECT_NEAR(NetworkSyncControl::tolerance(120.0, 44100.0), 0.00136, 0.000005);
    for (double rate : { 0.0, -1.0, std::nan("") })
        EXPECT_TRUE(std::isinf(NetworkSyncControl::tolerance(120.0, rate))) << rate;
}

TEST_F(NetworkSyncControlTest, WithoutSyncToExternalNothingLeadsOrFollows)
{
    control->setSyncToExternal(false);
    decks->beatSynced = true;
    tick(10);
    EXPECT_EQ(control->syncState(), NetworkSync::NotSynced);
    EXPECT_FALSE(control->isMaster());
    EXPECT_FALSE(control->isSlave());
    EXPECT_FALSE(PropertyValues::isEditable(map->findProperty("/Engine/Network/RequestMaster")));
}

TEST_F(NetworkSyncControlTest, ABeatSyncedDeviceClaimsAfterTheCountdown)
{
    decks->tempoSynced = true;
    tick();
    EXPECT_EQ(control->syncState(), NetworkSync::TempoSynced);
    control->setMasterStatus(true); // not beat-synced: nothing
    EXPECT_FALSE(control->isMaster());
    // Beat-synced and no master heard of: the countdown of 8 ticks claims
    // the lead (counted from the tick that saw the change).
    decks->beatSynced = true;
    tick(7);
    EXPECT_FALSE(control->isMaster());
    EXPECT_EQ(control->masterRetrievalCountdown(), 1);
    tick();
    EXPECT_TRUE(control->isMaster());
    // The property follows on the next tick.
    tick();
    EXPECT_TRUE(PropertyValues::isOn(map->findProperty("/Engine/Network/MasterStatus")));
    // Decks stop: the lead goes.
    decks->beatSynced = decks->tempoSynced = false;
    tick(2);
    EXPECT_FALSE(control->isMaster());
    EXPECT_FALSE(PropertyValues::isOn(map->findProperty("/Engine/Network/MasterStatus")));
}

TEST_F(NetworkSyncControlTest, APeersMasterRequestMakesThisDeviceFollowAndCorrect)
{
    decks->beatSynced = true;
    const ulvo::refptr<SyncableHost> master = peer();
    master->handleMessage(message(NetworkSync::SyncStateUpdate, 0, 0, 120, NetworkSync::BeatOrBarSynced));
    tick();
    // Nobody listed the peer (no network): it still reaches the control.
    const std::int64_t now = time->localTimeStamp();
    master->handleMessage(message(NetworkSync::MasterRequest, now, 1.0, 120.0));
    EXPECT_TRUE(master->isMaster());
    EXPECT_EQ(control->masterHost(), master);
    EXPECT_TRUE(control->isSlave());
    // No clock offset known yet (no peer entry): no correction.
    (void)control->setBarPhaseInAudio(1.0);
    EXPECT_EQ(control->getMasterBarPhaseDifference(), 0.0);
    // Its release frees this device.
    master->handleMessage(message(NetworkSync::MasterReleased));
    EXPECT_FALSE(control->isSlave());
    EXPECT_FALSE(control->masterHost());
}

// One observation per row against the follower's memory of what it applied.
TEST(MasterPhaseFollowerTable, ToleranceOnceOnlyAndStaleObservations)
{
    MasterPhaseFollower follower;
    constexpr std::int64_t kSecond = 1000000000;
    struct Row {
        const char* what;
        NetworkSync::BarPhase master;
        std::int64_t offset;
        double local;
        std::int64_t now;
        double sampleRate;
        double difference;
        bool matched;
    };
    const Row rows[] = {
        { "unknown offset", { kSecond, 1.0, 120.0 }, 0, 0.0, 2 * kSecond, 44100, 0.0, false },
        { "within 30 samples", { kSecond, 1.001, 120.0 }, 5, 1.0, kSecond + 1, 44100, 0.0, true },
        { "beyond them", { 2 * kSecond, 1.002, 120.0 }, 5, 1.0, 2 * kSecond + 1, 44100, 0.002, false },
        { "the same observation again", { 2 * kSecond, 1.002, 120.0 }, 5, 1.0, 2 * kSecond + 2, 44100, 0.0, false },
        { "an older one is adopted", { kSecond, 3.0, 120.0 }, 5, 1.0, 3 * kSecond, 44100, 0.0, false },
        { "wrapped", { 4 * kSecond, 3.9, 120.0 }, 5, 0.1, 4 * kSecond + 1, 44100, -0.2, false },
        { "tempo 0", { 5 * kSecond, 1.5, 0.0 }, 5, 1.0, 6 * kSecond, 44100, 0.0, false },
        { "tempo NaN", { 5 * kSecond, 1.5, std::nan("") }, 5, 1.0, 6 * kSecond, 44100, 0.0, false },
        { "phase infinite", { 5 * kSecond, INFINITY, 120.0 }, 5, 1.0, 6 * kSecond, 44100, 0.0, false },
        { "no sample rate", { 6 * kSecond, 1.5, 120.0 }, 5, 1.0, 6 * kSecond + 1, 0.0, 0.0, true },
        { "not yet elapsed", { 7 * kSecond, 1.5, 120.0 }, 5, 1.0, 7 * kSecond, 44100, 0.0, false },
    };
    for (const Row& row : rows) {
        const MasterPhaseFollower::Result result
            = follower.follow(row.master, row.offset, row.local, row.now, row.sampleRate);
        EXPECT_NEAR(result.difference, row.difference, 1e-6) << row.what;
        EXPECT_EQ(result.matched, row.matched) << row.what;
    }
}

TEST_F(NetworkSyncControlTest, AudioSideAllocatesNothing)
{
    decks->beatSynced = true;
    const ulvo::refptr<SyncableHost> master = peer();
    master->handleMessage(message(NetworkSync::MasterRequest, time->localTimeStamp(), 1.0, 120.0));
    ASSERT_TRUE(control->isSlave());
    std::thread audio([&] {
        const ulvo::RealtimeScope scope;
        double sum = 0.0;
        for (int i = 0; i < 1000; ++i) {
            (void)control->setBarPhaseInAudio(std::fmod(i * 0.01, 4.0));
            sum += control->getMasterBarPhaseDifference();
            control->phaseResetAppliedToMaster(0.0, 0.5);
            sum += control->tempo();
            (void)control->isSlave();
        }
        EXPECT_TRUE(std::isfinite(sum));
        EXPECT_TRUE(scope.counts().clean());
    });
    audio.join();
}

TEST_F(NetworkSyncControlTest, SilentMasterIsDroppedOnThe25thTickAndIgnoreWindowLastsEight)
{
    decks->beatSynced = true;
    const ulvo::refptr<SyncableHost> master = peer();
    master->handleMessage(message(NetworkSync::MasterRequest, 1, 0.5, 120.0));
    ASSERT_TRUE(master->isMaster());
    for (int i = 0; i < 24; ++i)
        master->updateConnectionMetrics();
    EXPECT_TRUE(master->isMaster());
    master->handleMessage(message(NetworkSync::BarPhaseUpdate, 2, 0.6, 120.0));
    for (int i = 0; i < 24; ++i)
        master->updateConnectionMetrics();
    EXPECT_TRUE(master->isMaster());
    master->updateConnectionMetrics();
    EXPECT_FALSE(master->isMaster());

    const ulvo::refptr<SyncableHost> other = peer();
    other->temporaryIgnorePhaseUpdate();
    int ticks = 0;
    while (other->phaseIgnoreTicks() > 0) {
        other->updateConnectionMetrics();
        ++ticks;
    }
    EXPECT_EQ(ticks, 8);
    // In the window a phase refreshes the record but the control is not told.
    const ulvo::refptr<SyncableHost> third = peer();
    third->temporaryIgnorePhaseUpdate();
    control->setMasterStatus(false);
    third->handleMessage(message(NetworkSync::BarPhaseUpdate, 7, 1.25, 126.0));
    EXPECT_EQ(third->barPhase().barPhase, 1.25);
    EXPECT_NE(control->masterHost(), third);
}

// Two devices A and B, synced for nearly the same time, each see the other's
// change time through a clock offset estimate that errs (on a loaded machine
// often both the same way): their answers must name exactly one leader, or
// both claim and yield, or both wait, round after round.
TEST(NetworkSyncTieBreak, TheTwoSidesNameExactlyOneLeader)
{
    constexpr std::int64_t ms = 1000000;
    const QUuid low("{10000000-0000-0000-0000-000000000000}");
    const QUuid high("{f0000000-0000-0000-0000-000000000000}");
    struct Row {
        std::int64_t aLonger; // how much longer A is synced
        std::int64_t aError; // what A's view adds to B's age
        std::int64_t bError;
        QUuid a;
        QUuid b;
        bool aLeads;
    };
    const Row rows[] = {
        // Too close to tell: the smaller uuid leads, whichever way the estimates err.
        { 0, 0, 0, low, high, true },
        { 0, 2 * ms, 2 * ms, low, high, true },
        { 0, -2 * ms, -2 * ms, low, high, true },
        { 1 * ms, 3 * ms, 3 * ms, high, low, false },
        { -1 * ms, -3 * ms, -3 * ms, low, high, true },
        { 40 * ms, 5 * ms, -5 * ms, high, low, false },
        // Clearly longer: the longer synced leads, whatever the uuids.
        { 200 * ms, 5 * ms, 5 * ms, high, low, true },
        { -200 * ms, -5 * ms, -5 * ms, low, high, false },
        { 1000 * ms, 0, 0, high, low, true },
    };
    const std::int64_t base = 5000 * ms;
    for (const Row& row : rows) {
        const std::int64_t aAge = base + row.aLonger;
        const std::int64_t bAge = base;
        const bool aClaims = NetworkSyncControl::leadsBefore(aAge, row.a, bAge + row.aError, row.b);
        const bool bClaims = NetworkSyncControl::leadsBefore(bAge, row.b, aAge + row.bError, row.a);
        EXPECT_NE(aClaims, bClaims) << row.aLonger << " " << row.aError << " " << row.bError;
        EXPECT_EQ(aClaims, row.aLeads) << row.aLonger << " " << row.aError << " " << row.bError;
    }
    // Without uuids (no network) the ages alone decide, as before.
    EXPECT_TRUE(NetworkSyncControl::leadsBefore(base + 1, QUuid(), base, QUuid()));
    EXPECT_FALSE(NetworkSyncControl::leadsBefore(base, QUuid(), base, QUuid()));
    // The longest possible ages (a change time at or after now) do not overflow.
    constexpr std::int64_t longest = std::numeric_limits<std::int64_t>::max();
    EXPECT_TRUE(NetworkSyncControl::leadsBefore(longest, high, 1, low));
    EXPECT_FALSE(NetworkSyncControl::leadsBefore(1, low, longest, high));
}

TEST_F(NetworkSyncControlTest, ReliableSinceAndElapsedRule)
{
    EXPECT_EQ(elapsedSince(10, 4), 6);
    EXPECT_EQ(elapsedSince(10, 10), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(elapsedSince(10, 11), std::numeric_limits<std::int64_t>::max() - 1);
    const ulvo::refptr<SyncableHost> host = peer();
    EXPECT_EQ(host->reliableSyncSourceSinceNS(), 0);
    // A change time in the future counts as the longest time.
    host->handleMessage(message(
        NetworkSync::SyncStateUpdate, time->localTimeStamp() + 1000000000, 0, 120, NetworkSync::BeatOrBarSynced));
    EXPECT_GT(host->reliableSyncSourceSinceNS(), std::numeric_limits<std::int64_t>::max() / 2);
}

} // namespace
