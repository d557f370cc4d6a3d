// The global beat clock driven by a real sync updater: its advance as master,
// its phase resets, following the group as a member, the MIDI clock output it
// feeds and the network sync it trades phase and tempo with.

#include "engine/sync/globalsyncable.h"
#include "engine/sync/syncupdater.h"

#include "synctestsupport.h"

#include "testsupport/logcapture.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;
constexpr int kFrames = 512;
constexpr double kStep = 120.0 / (kRate * 60.0) * kFrames;

struct Clock {
    Clock(bool master)
    {
        EXPECT_TRUE(updater->moveSlaveToSyncGroup(0, clock));
        if (master) {
            EXPECT_TRUE(updater->setMasterInSyncGroup(0, clock));
        }
    }
    void block(int frames = kFrames, double rate = kRate)
    {
        updater->updateSync(frames, static_cast<float>(rate));
        updater->postAudioSync(frames);
        clock->audio(rate, static_cast<unsigned>(frames));
    }
    double groupBeat() const { return updater->group(0)->syncInfo()->getCurrentBeat(); }

    ulvo::refptr<ulvo::SyncUpdater> updater { new ulvo::SyncUpdater };
    ulvo::refptr<GlobalSyncable> clock { new GlobalSyncable };
};

} // namespace

TEST(GlobalSyncable, StartsAt120WithARunningPhase)
{
    const ulvo::refptr<GlobalSyncable> clock(new GlobalSyncable);
    EXPECT_EQ(clock->tempo(), 120.0);
    EXPECT_EQ(clock->getCurrentBeat(), 0.0);
    EXPECT_FALSE(clock->masterPhaseStopped());
    EXPECT_EQ(clock->localSyncInfo()->getSignatureNominator(), 4.0);
    EXPECT_FALSE(clock->isSyncedToExternalSource());
}

TEST(GlobalSyncable, AsMasterAdvancesByThePreviousBlock)
{
    Clock c(true);
    c.block();
    EXPECT_EQ(c.clock->getCurrentBeat(), 0.0) << "nothing advances in the first block";
    c.block();
    EXPECT_NEAR(c.clock->getCurrentBeat(), 0.0213333333, 1e-9);
    EXPECT_NEAR(kStep, 0.0213333333, 1e-9);
    EXPECT_DOUBLE_EQ(c.groupBeat(), c.clock->getCurrentBeat()) << "the group follows its master";
    for (int i = 0; i < 8; ++i)
        c.block();
    EXPECT_NEAR(c.clock->getCurrentBeat(), 9 * kStep, 1e-9);
    EXPECT_NEAR(c.clock->beatPhase(), std::fmod(9 * kStep, 4.0), 1e-9);

    // A block of another length counts in the block after it.
    c.block(1024);
    EXPECT_NEAR(c.clock->getCurrentBeat(), 10 * kStep, 1e-9);
    c.block();
    EXPECT_NEAR(c.clock->getCurrentBeat(), 12 * kStep, 1e-9);
}

TEST(GlobalSyncable, AsMasterANegativeOrRefusedTempoDoesNotAdvance)
{
    Clock c(true);
    c.block();
    c.block();
    const double before = c.clock->getCurrentBeat();
    c.clock->setMasterTempo(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(c.clock->tempo(), 120.0) << "a tempo that is not finite is refused";
    c.clock->setMasterTempo(std::numeric_limits<double>::infinity());
    EXPECT_EQ(c.clock->tempo(), 120.0);
    c.clock->setMasterTempo(-10.0);
    EXPECT_EQ(c.clock->tempo(), 120.0) << "a tempo below 0 is refused";
    c.clock->setMasterTempo(0.0);
    EXPECT_EQ(c.clock->tempo(), 120.0) << "a tempo of 0 is refused";
    c.block();
    EXPECT_NEAR(c.clock->getCurrentBeat(), before + kStep, 1e-9) << "the clock runs on at the last tempo";
    c.clock->setMasterTempo(240.0);
    c.block();
    EXPECT_NEAR(c.clock->getCurrentBeat(), before + 3 * kStep, 1e-9);
    EXPECT_EQ(c.updater->group(0)->syncInfo()->getBeatsPerMinute(), 240.0) << "the tempo is published";
}

TEST(GlobalSyncable, PhaseResetDeltasFoldIntoHalfABar)
{
    struct Case {
        double target, phase, delta;
    };
    const Case cases[] = {
        { 0.0, 3.9, 0.1 },
        { 3.5, 1.0, -1.5 },
        { 2.0, 0.0, 2.0 },
        { 0.0, 2.0, -2.0 },
        { 1.0, 0.5, 0.5 },
        { 0.25, 3.0, 1.25 },
        { 7.0, 0.0, -1.0 },
    };
    for (const Case& k : cases)
        EXPECT_NEAR(GlobalSyncable::phaseResetDelta(k.target, k.phase), k.delta, 1e-12)
            << "reset to " << k.target << " at " << k.phase;
}

TEST(GlobalSyncable, APendingResetReplacesTheBeatAndTellsTheNetwork)
{
    Clock c(true);
    const ulvo::refptr<ScriptedNetworkSync> network(new ScriptedNetworkSync);
    network->resets.reserve(16);
    c.clock->setNetworkSyncControl(network);
    c.clock->setPhase(3.9);
    c.block();
    EXPECT_NEAR(c.clock->beatPhase(), 3.9, 1e-12);
    c.clock->resetPhaseTo(0.0);
    c.block();
    ASSERT_EQ(network->resets.size(), 1u);
    EXPECT_EQ(network->resets[0].first, 0.0);
    // From 3.9 and this block's step on to the next bar.
    EXPECT_NEAR(network->resets[0].second, 0.1 - kStep, 1e-12);
    EXPECT_EQ(c.clock->getCurrentBeat(), 0.0);
    EXPECT_EQ(c.groupBeat(), 0.0);

    // A reset requested on the group reaches its master.
    c.clock->setPhase(1.0);
    c.block();
    c.updater->group(0)->requestPhaseResetTo(3.5);
    c.block();
    c.block();
    ASSERT_EQ(network->resets.size(), 2u);
    // From 1.0 and two blocks' steps back to 3.5 of the bar before.
    EXPECT_NEAR(network->resets[1].second, -1.5 - 2 * kStep, 1e-12);
    EXPECT_NEAR(c.clock->getCurrentBeat(), 3.5 + kStep, 1e-12) << "the whole count is replaced";
}

TEST(GlobalSyncable, FollowsANetworkMaster)
{
    Clock c(true);
    const ulvo::refptr<ScriptedNetworkSync> network(new ScriptedNetworkSync);
    network->resets.reserve(16);
    c.clock->setNetworkSyncControl(network);
    c.block();
    c.block();
    EXPECT_EQ(network->barPhaseCalls, 2);
    EXPECT_NEAR(network->lastBarPhase, kStep, 1e-12);

    network->slave = true;
    network->networkTempo = 120.0 * (1.0 + 0.5e-5);
    network->difference = 0.25;
    c.block();
    EXPECT_EQ(c.clock->tempo(), 120.0) << "a tempo within 1e-5 is the same";
    EXPECT_NEAR(c.clock->getCurrentBeat(), 2 * kStep + 0.25, 1e-12) << "the beat moves by the difference";
    ASSERT_EQ(network->resets.size(), 1u) << "the clock's own member step applies the reset it asked for";
    EXPECT_NEAR(network->resets[0].first, 2 * kStep + 0.25, 1e-12) << "reset to the corrected phase";
    EXPECT_NEAR(network->resets[0].second, 0.0, 1e-12);
    network->difference = 0.0;
    network->networkTempo = 126.0;
    c.block();
    EXPECT_EQ(c.clock->tempo(), 126.0);
    EXPECT_EQ(network->resets.size(), 1u);
    EXPECT_NEAR(c.clock->getCurrentBeat(), 3 * kStep + 0.25, 1e-12) << "and runs on from there";
    EXPECT_TRUE(c.clock->isSyncedToExternalSource());

    c.clock->setMasterTempo(128.0);
    ASSERT_EQ(network->tempos.size(), 1u);
    EXPECT_EQ(network->tempos[0], 128.0);
}

TEST(GlobalSyncable, AsMemberFollowsTheGroupAndFeedsMidi)
{
    Clock c(false);
    const ulvo::refptr<RecordingMidiSync> midi(new RecordingMidiSync);
    c.clock->setMidiSync(midi);
    c.clock->setPhase(2.0);
    for (int i = 0; i < 20; ++i)
        c.block();
    ASSERT_EQ(midi->count(), 20u) << "one call per block";
    const auto calls = midi->calls();
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_NEAR(calls[i].first - calls[i - 1].first, kStep, 1e-9);
        EXPECT_EQ(calls[i].second, 120.0);
    }
    EXPECT_NEAR(c.clock->getCurrentBeat(), 20 * kStep, 1e-9) << "a phase set as member is overwritten";
    EXPECT_DOUBLE_EQ(c.clock->getCurrentBeat(), c.groupBeat());
}

TEST(GlobalSyncable, ASetPhaseAsMasterIsAdvancedFrom)
{
    Clock c(true);
    c.block();
    c.block();
    c.clock->setPhase(10.0);
    c.block();
    EXPECT_NEAR(c.clock->getCurrentBeat(), 10.0 + kStep, 1e-9);
    EXPECT_NEAR(c.clock->beatPhase(), 2.0 + kStep, 1e-9);
}

TEST(GlobalSyncable, ExternalSourceComesFromTheNetworkThenMidi)
{
    struct Case {
        bool network, slave, midi, started, expected;
    };
    const Case cases[] = {
        { false, false, false, false, false },
        { true, true, false, false, true },
        { true, false, false, false, false },
        { false, false, true, true, true },
        { false, false, true, false, false },
        { true, false, true, true, true },
        { true, true, true, false, true },
    };
    for (const Case& k : cases) {
        const ulvo::refptr<GlobalSyncable> clock(new GlobalSyncable);
        if (k.network) {
            const ulvo::refptr<ScriptedNetworkSync> network(new ScriptedNetworkSync);
            network->slave = k.slave;
            clock->setNetworkSyncControl(network);
        }
        if (k.midi) {
            const ulvo::refptr<RecordingMidiSync> midi(new RecordingMidiSync);
            midi->started = k.started;
            clock->setMidiSync(midi);
        }
        EXPECT_EQ(clock->isSyncedToExternalSource(), k.expected) << k.network << k.slave << k.midi << k.started;
    }
}

TEST(GlobalSyncable, StepsAllocateLockAndLogNothing)
{
    Clock c(true);
    const ulvo::refptr<RecordingMidiSync> midi(new RecordingMidiSync);
    c.clock->setMidiSync(midi);
    c.block();
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        for (int i = 0; i < 200; ++i) {
            c.clock->resetPhaseTo(static_cast<double>(i % 4));
            c.block();
        }
        counts = scope.counts();
    }
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits, "
                                << counts.logCalls << " log calls";
    EXPECT_EQ(midi->count(), 201u);
}

TEST(GlobalSyncable, ABeatThatIsNotFiniteIsCountedOnTheAudioSideAndLoggedOnIdle)
{
    Clock c(true);
    c.block();
    c.block();
    const double before = c.clock->getCurrentBeat();
    const ulvo::refptr<ulvo::SyncInfo> record = c.clock->localSyncInfo();
    ulvo::RealtimeScope::Counts counts;
    {
        testsupport::LogCapture quiet;
        ulvo::RealtimeScope scope;
        c.clock->setPhase(std::numeric_limits<double>::quiet_NaN());
        record->setCurrentBeat(std::numeric_limits<double>::infinity());
        record->setCurrentBeat(std::numeric_limits<double>::quiet_NaN());
        counts = scope.counts();
    }
    EXPECT_TRUE(counts.clean()) << "nothing is logged on the audio side";
    EXPECT_EQ(record->refusedBeats(), 2u);
    EXPECT_EQ(record->getCurrentBeat(), before) << "the last valid beat stays";
    EXPECT_TRUE(record->hasProblems());
    testsupport::LogCapture log;
    record->reportProblems();
    const auto entries = log.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().type, QtCriticalMsg);
    EXPECT_TRUE(entries.front().text.startsWith("beatphase broken:")) << entries.front().text.toStdString();
    EXPECT_FALSE(record->hasProblems());
}

namespace
{
// A deck following group 0: reads the group's tempo and beat as a synced
// deck's sync stage does.
class FollowingDeck : public ulvo::Syncable, public ulvo::refcounted
{
public:
    double tempo() const override { return m_tempo; }
    void sync(const ulvo::refptr<ulvo::SyncInfo>& info, bool, int) override
    {
        m_tempo = info->getBeatsPerMinute();
        m_beat = info->getCurrentBeat();
        ++m_calls;
    }
    void requestMasterSyncInfo(const ulvo::refptr<ulvo::SyncInfo>&) override { }
    void resetPhaseTo(const double&) override { }
    bool canBeMaster() const override { return false; }
    double beat() const noexcept { return m_beat; }
    int calls() const noexcept { return m_calls; }

private:
    double m_tempo = 0.0;
    double m_beat = 0.0;
    int m_calls = 0;
};
} // namespace

TEST(GlobalSyncable, FourFollowingDecksAndTheClockStepWithoutAllocatingLockingOrLogging)
{
    Clock c(true);
    std::vector<ulvo::refptr<FollowingDeck>> decks;
    for (int d = 0; d < 4; ++d) {
        decks.emplace_back(new FollowingDeck);
        ASSERT_TRUE(c.updater->moveSlaveToSyncGroup(0, decks.back()));
    }
    c.block();
    c.block();
    const int before = decks.front()->calls();
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        for (int i = 0; i < 1000; ++i)
            c.block();
        counts = scope.counts();
    }
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits, "
                                << counts.logCalls << " log calls";
    for (const ulvo::refptr<FollowingDeck>& deck : decks) {
        EXPECT_EQ(deck->calls(), before + 1000) << "each deck is synced once per block";
        EXPECT_NEAR(deck->beat(), c.clock->getCurrentBeat(), kStep + 1e-9) << "and follows the clock";
    }
    EXPECT_NEAR(c.clock->getCurrentBeat(), 1001 * kStep, 1e-6);
}

// Only a real control takes a stand-in's place, once; nothing else replaces
// the installed one, and the stand-in given way lives on with the clock (the
// audio side may still be calling it).
TEST(GlobalSyncable, OnlyARealNetworkSyncControlReplacesTheStandInAndOnlyOnce)
{
    const auto scripted = [](bool standIn) {
        const ulvo::refptr<ScriptedNetworkSync> n(new ScriptedNetworkSync);
        n->standIn = standIn;
        return n;
    };
    const ulvo::refptr<ScriptedNetworkSync> none;
    const ulvo::refptr<ScriptedNetworkSync> standIn = scripted(true);
    const ulvo::refptr<ScriptedNetworkSync> secondStandIn = scripted(true);
    const ulvo::refptr<ScriptedNetworkSync> real = scripted(false);
    const ulvo::refptr<ScriptedNetworkSync> secondReal = scripted(false);
    const struct {
        const char* name;
        ulvo::refptr<ScriptedNetworkSync> given;
        ulvo::refptr<ScriptedNetworkSync> installed;
        bool warned;
    } steps[] = {
        { "nothing into nothing", none, none, false },
        { "the stand-in", standIn, standIn, false },
        { "the same again", standIn, standIn, false },
        { "nothing over the stand-in", none, standIn, true },
        { "a stand-in over the stand-in", secondStandIn, standIn, true },
        { "a real control over the stand-in", real, real, false },
        { "a stand-in over the real control", secondStandIn, real, true },
        { "a second real control", secondReal, real, true },
        { "nothing over the real control", none, real, true },
    };
    const ulvo::refptr<GlobalSyncable> clock(new GlobalSyncable);
    const int standInCount = standIn->refCount();
    for (const auto& step : steps) {
        testsupport::LogCapture log;
        clock->setNetworkSyncControl(step.given);
        EXPECT_EQ(clock->networkSyncControl().get(), step.installed.get()) << step.name;
        EXPECT_EQ(!log.entries().empty(), step.warned) << step.name;
    }
    EXPECT_EQ(standIn->refCount(), standInCount + 1) << "the replaced stand-in is kept";
}
