// The sync stage over real stacks and readers: its slave and master blocks
// driven by hand, and two decks kept in step by a real sync group.

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/events/syncevents.h"
#include "playback/deck/position/beataudioreader.h"
#include "playback/deck/position/playbackmodifier.h"
#include "playback/deck/position/positionmodifierstack.h"
#include "playback/deck/position/syncmodifier.h"
#include "playback/deck/source/memorysampleprovider.h"
#include "playback/sync/syncable.h"
#include "playback/sync/syncgroup.h"
#include "playback/sync/syncinfo.h"

#include "trackdata/beatgrid/beatgrid.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

using Mode = ulvo::SyncDefinitions::Mode;
using ulvo::SyncDefinitions::Bar;
using ulvo::SyncDefinitions::Beat;
using ulvo::SyncDefinitions::Tempo;

constexpr double kRate = 44100.0;
constexpr unsigned int kBlock = 512;

template <class E> void send(PositionModifierStack& stack, E e)
{
    stack.eventManager()->executeEventInAudio(&e);
}
template <class E> void sendValue(PositionModifierStack& stack, double v)
{
    E e;
    ASSERT_TRUE(e.setValue(v));
    stack.eventManager()->executeEventInAudio(&e);
}

SyncEvents::AnyOtherSyncedDeckPlaying othersPlaying(bool on)
{
    SyncEvents::AnyOtherSyncedDeckPlaying e;
    e.anyOtherDeckSynced = on;
    return e;
}
SyncEvents::SyncAsSlave slaveEvent(const ulvo::refptr<ulvo::SyncInfo>& info, Mode mode, unsigned int frames)
{
    SyncEvents::SyncAsSlave e;
    e.syncInfo = info;
    e.syncMode = mode;
    e.numSamples = frames;
    return e;
}
SyncEvents::RequestMasterSyncInfo masterInfo(const ulvo::refptr<ulvo::SyncInfo>& info, bool stopped)
{
    SyncEvents::RequestMasterSyncInfo e;
    e.syncInfo = info;
    e.masterPhaseStopped = stopped;
    return e;
}

// What the stage tells the deck.
struct Recorder {
    explicit Recorder(EventManager* m)
        : manager(m)
    {
        manager->subscribe(this, &Recorder::onJump, EventManager::Side::Audio);
        manager->subscribe(this, &Recorder::onCorrection, EventManager::Side::Audio);
        manager->subscribe(this, &Recorder::onTempo, EventManager::Side::Audio);
        manager->subscribe(this, &Recorder::onResetMasterPhase, EventManager::Side::Audio);
        manager->subscribe(this, &Recorder::onPhaseReset, EventManager::Side::Audio);
        manager->subscribe(this, &Recorder::onDisableMaster, EventManager::Side::Audio);
        manager->subscribe(this, &Recorder::onTransport, EventManager::Side::Audio);
        manager->subscribe(this, &Recorder::onSwitch, EventManager::Side::Audio);
        // Room for a long render, so that recording allocates nothing.
        corrections.reserve(4096);
        tempos.reserve(256);
        phaseResets.reserve(256);
        disableMaster.reserve(256);
        transport.reserve(256);
    }
    ~Recorder()
    {
        manager->unsubscribe(this, &Recorder::onJump, EventManager::Side::Audio);
        manager->unsubscribe(this, &Recorder::onCorrection, EventManager::Side::Audio);
        manager->unsubscribe(this, &Recorder::onTempo, EventManager::Side::Audio);
        manager->unsubscribe(this, &Recorder::onResetMasterPhase, EventManager::Side::Audio);
        manager->unsubscribe(this, &Recorder::onPhaseReset, EventManager::Side::Audio);
        manager->unsubscribe(this, &Recorder::onDisableMaster, EventManager::Side::Audio);
        manager->unsubscribe(this, &Recorder::onTransport, EventManager::Side::Audio);
        manager->unsubscribe(this, &Recorder::onSwitch, EventManager::Side::Audio);
    }
    void onJump(StackEvents::Jump*) { ++jumps; }
    void onCorrection(PlaybackEvents::TempoCorrection* e)
    {
        corrections.push_back(e->value());
        minFactor = std::min(minFactor, e->value());
        maxFactor = std::max(maxFactor, e->value());
    }
    void onTempo(PlaybackEvents::TempoChange* e) { tempos.push_back(e->value()); }
    void onResetMasterPhase(SyncEvents::ResetMasterPhase*) { ++masterPhaseResets; }
    void onPhaseReset(SyncEvents::RequestPhaseReset* e) { phaseResets.push_back(e->value); }
    void onDisableMaster(SyncEvents::RequestDisableMaster* e) { disableMaster.push_back(e->value); }
    void onTransport(SyncEvents::TransportRunningChanged* e) { transport.push_back(e->value); }
    void onSwitch(SyncEvents::RequestSwitchToTempoSync*) { ++switches; }

    EventManager* manager;
    int jumps = 0;
    std::vector<double> corrections;
    double minFactor = 1.0;
    double maxFactor = 1.0;
    std::vector<double> tempos;
    int masterPhaseResets = 0;
    std::vector<double> phaseResets;
    std::vector<bool> disableMaster;
    std::vector<bool> transport;
    int switches = 0;
};

std::shared_ptr<MemorySampleProvider> silence(long frames)
{
    return std::make_shared<MemorySampleProvider>(std::vector<float>(static_cast<std::size_t>(frames), 0.0f),
        std::vector<float>(static_cast<std::size_t>(frames), 0.0f), kRate);
}

// A stack with a 60 s track at `bpm`, playing at that tempo.
struct Deck {
    explicit Deck(double bpm, int index = 0)
        : stack(new PositionModifierStack(index, 4))
    {
        stack->setSampleRate(kRate);
        StackEvents::SetDeckIndex deckIndex(static_cast<unsigned int>(index));
        stack->eventManager()->executeEventInIdle(deckIndex);
        const long frames = static_cast<long>(kRate) * 60;
        StackEvents::Start e;
        e.beatGrid = ulvo::refptr<BeatGrid>(new BeatGrid(kRate, static_cast<double>(frames), 0.0, bpm, true));
        e.reader = std::make_shared<BeatAudioReader>(silence(frames), false, 0);
        stack->eventManager()->executeEventInAudio(&e);
        sendValue<PlaybackEvents::TempoChange>(*stack, bpm);
        recorder = std::make_unique<Recorder>(stack->eventManager());
    }
    SyncModifier& sync() { return *stack->syncModifier(); }
    void play(bool others)
    {
        send(*stack, othersPlaying(others));
        send(*stack, PlaybackEvents::Play(true));
    }
    // A slave block against a master at `masterBeat` and `masterTempo`.
    void slaveBlock(Mode mode, double masterBeat, double masterTempo)
    {
        info->setBeatsPerMinute(masterTempo);
        info->setCurrentBeat(masterBeat);
        SyncEvents::SyncAsSlave e = slaveEvent(info, mode, kBlock);
        stack->eventManager()->executeEventInAudio(&e);
    }
    void render(unsigned int frames)
    {
        stack->eventManager()->processAudioEvents();
        stack->preAudioUpdate();
        for (unsigned int i = 0; i < frames; ++i)
            stack->processStackReturnBeat();
        stack->publishBlockState();
    }

    ulvo::refptr<PositionModifierStack> stack;
    ulvo::refptr<ulvo::SyncInfo> info { new ulvo::SyncInfo };
    std::unique_ptr<Recorder> recorder;
};

// A playing slave whose phase is corrected from its next block on: a
// tempo-only block, then the first phase-mode block, which still matches
// tempo only.
void settle(Deck& d, Mode mode)
{
    d.play(true);
    d.slaveBlock(Tempo, d.sync().beatToSyncTo(), d.stack->playbackModifier()->tempo());
    d.slaveBlock(mode, d.sync().beatToSyncTo(), d.stack->playbackModifier()->tempo());
    ASSERT_TRUE(d.sync().wasPlaying());
    ASSERT_FALSE(d.sync().lastSyncWasTempoSync());
}

TEST(SyncModifier, PhaseErrorsAreCorrectedBySpeedOrSnappedByAJump)
{
    struct Case {
        const char* name;
        Mode mode;
        double error; // master's offset ahead of the deck, in beats
        bool justStarted;
        double expectedShift; // the jump's distance, 0 for none
        bool corrected; // a speed factor other than 1
    };
    const Case cases[] = {
        { "beat sync, 0.3 while playing", Beat, 0.3, false, 0.0, true },
        { "beat sync, 0.7 wraps to -0.3", Beat, 0.7, false, 0.0, true },
        { "bar sync, 0.7", Bar, 0.7, false, 0.7, false },
        { "bar sync, 3.5 wraps to -0.5", Bar, 3.5, false, 0.0, true },
        { "bar sync, 2.5 wraps to -1.5", Bar, 2.5, false, -1.5, false },
        { "just started, 0.01", Bar, 0.01, true, 0.01, false },
        { "in phase, 0.0002", Bar, 0.0002, false, 0.0, false },
        { "in phase, -0.0002", Beat, -0.0002, false, 0.0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(120.0);
        d.stack->setBeat(16.0);
        if (c.justStarted)
            d.play(true);
        else
            settle(d, c.mode);
        const int jumpsBefore = d.recorder->jumps;
        const double before = d.stack->beat();
        d.slaveBlock(c.mode, before + c.error, 120.0);
        EXPECT_EQ(d.recorder->jumps - jumpsBefore, c.expectedShift != 0.0 ? 1 : 0);
        EXPECT_NEAR(d.stack->beat() - before, c.expectedShift, 1e-9);
        EXPECT_EQ(d.sync().speedCorrectionFactor() != 1.0, c.corrected);
        EXPECT_GE(d.sync().speedCorrectionFactor(), 0.9);
        EXPECT_LE(d.sync().speedCorrectionFactor(), 1.1);
    }
}

TEST(SyncModifier, TheFactorFallsBackToOneOnceInPhaseWithOneCorrection)
{
    Deck d(120.0);
    d.stack->setBeat(16.0);
    settle(d, Beat);
    d.slaveBlock(Beat, 16.1, 120.0);
    ASSERT_GT(d.sync().speedCorrectionFactor(), 1.0);
    ASSERT_EQ(d.recorder->corrections.size(), 1u);
    d.slaveBlock(Beat, 16.0001, 120.0);
    EXPECT_EQ(d.sync().speedCorrectionFactor(), 1.0);
    EXPECT_EQ(d.recorder->corrections, std::vector<double>({ d.recorder->corrections[0], 1.0 }));
    d.slaveBlock(Beat, 16.0, 120.0);
    EXPECT_EQ(d.recorder->corrections.size(), 2u);
}

TEST(SyncModifier, TheCorrectionSpreadsTheErrorOverTheWholeBlocksOfATenthOfASecond)
{
    struct Case {
        double samples, rate;
        unsigned int block;
        double factor;
    };
    const Case cases[] = {
        { 46.08, 44100.0, 512, 1.01 }, // N = 512 x 9 = 4608
        { -46.08, 44100.0, 512, 0.99 },
        { 0.0, 44100.0, 512, 1.0 },
        { 1e9, 44100.0, 512, 1.1 },
        { -1e9, 44100.0, 512, 0.9 },
        { std::nan(""), 44100.0, 512, 1.1 },
        { 48.0, 48000.0, 480, 1.0 + 48.0 / (480.0 * 11.0) },
        { 10.0, 44100.0, 0, 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << " samples at " << c.rate << "/" << c.block);
        EXPECT_NEAR(SyncModifier::correctionFactor(c.samples, c.rate, c.block), c.factor, 1e-12);
    }
}

TEST(SyncModifier, ReversePlayPublishesTheBeatMirroredInItsBarAndMatchesTempoOnly)
{
    EXPECT_EQ(SyncModifier::mirrorInBar(5.5), 6.5);
    EXPECT_EQ(SyncModifier::mirrorInBar(1.0), 3.0);
    Deck d(120.0);
    d.stack->setBeat(5.5);
    settle(d, Bar);
    send(*d.stack, PlaybackEvents::DirectionChange(ulvoDj::PlayDirection::Backward, false));
    EXPECT_EQ(d.sync().beatToSyncTo(), 6.5);
    EXPECT_TRUE(d.sync().temporaryTempoSync());
    const int jumps = d.recorder->jumps;
    d.slaveBlock(Bar, 7.2, 125.0);
    EXPECT_EQ(d.recorder->jumps, jumps);
    EXPECT_EQ(d.stack->playbackModifier()->tempo(), 125.0);
    EXPECT_TRUE(d.sync().lastSyncWasTempoSync());
    // A bleep's direction change is not the deck's.
    send(*d.stack, PlaybackEvents::DirectionChange(ulvoDj::PlayDirection::Forward, true));
    EXPECT_EQ(d.sync().beatToSyncTo(), 6.5);
}

TEST(SyncModifier, TempoIsMatchedOnlyWhenItDiffersByMoreThanATolerance)
{
    struct Case {
        double relative;
        bool change;
    };
    const Case cases[] = { { 5e-6, false }, { 2e-5, true }, { 0.0, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        Deck d(120.0);
        d.play(true);
        d.slaveBlock(Tempo, 0.0, 120.0 * (1.0 + c.relative));
        EXPECT_EQ(d.recorder->tempos.size(), c.change ? 1u : 0u);
    }
}

TEST(SyncModifier, JumpsThatDoNotFitTheQuantum)
{
    struct Case {
        const char* name;
        bool othersPlaying;
        Mode mode;
        double distance;
        int masterPhaseResets;
        bool temporaryTempoSync;
    };
    const Case cases[] = {
        { "alone, 8 beats", false, Bar, 8.0, 0, false },
        { "alone, 3 beats", false, Bar, 3.0, 1, false },
        { "others playing, 3 beats in bar sync", true, Bar, 3.0, 0, true },
        { "others playing, 3 beats in beat sync", true, Beat, 3.0, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(120.0);
        d.stack->setBeat(16.0);
        d.play(c.othersPlaying);
        d.slaveBlock(c.mode, d.sync().beatToSyncTo(), 120.0);
        const int resets = d.recorder->masterPhaseResets;
        d.stack->jump(c.distance, d.stack->modifier(2));
        EXPECT_EQ(d.recorder->masterPhaseResets - resets, c.masterPhaseResets);
        EXPECT_EQ(d.sync().temporaryTempoSync(), c.temporaryTempoSync);
        EXPECT_EQ(d.recorder->switches, c.temporaryTempoSync ? 1 : 0);
    }
}

TEST(SyncModifier, TemporaryTempoSyncFromNudgesScratchesAndSlipLoops)
{
    struct Case {
        const char* name;
        bool othersPlaying;
        void (*action)(Deck&);
        bool temporary;
        int switches;
    };
    const Case cases[] = {
        { "a nudge alone", false, [](Deck& d) { send(*d.stack, NudgeEvents::Start()); }, true, 1 },
        { "a nudge that stops: only the flag", false,
            [](Deck& d) {
                send(*d.stack, NudgeEvents::Start());
                send(*d.stack, NudgeEvents::Stop());
            },
            true, 1 },
        { "a scratch while others play", true, [](Deck& d) { send(*d.stack, ScratchEvents::Start()); }, true, 1 },
        { "a scratch alone", false, [](Deck& d) { send(*d.stack, ScratchEvents::Start()); }, false, 0 },
        { "a slip loop of 3 beats while others play", true,
            [](Deck& d) { send(*d.stack, SlipModeEvents::LoopJumpEvent(-3.0, 16.0)); }, true, 1 },
        { "a slip loop of 4 beats while others play", true,
            [](Deck& d) { send(*d.stack, SlipModeEvents::LoopJumpEvent(-4.0, 16.0)); }, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(120.0);
        d.stack->setBeat(16.0);
        d.play(c.othersPlaying);
        d.slaveBlock(Bar, d.sync().beatToSyncTo(), 120.0);
        c.action(d);
        EXPECT_EQ(d.sync().temporaryTempoSync(), c.temporary);
        EXPECT_EQ(d.recorder->switches, c.switches);
    }
}

// The designated master playing alone here: a synced player elsewhere
// gives it somebody beside it, so its start leaves the master its phase
// (asking for tempo sync would hand the network's lead to that player).
TEST(SyncModifier, AMasterAloneHereKeepsItsPhaseWhileAPlayerElsewherePlaysSynced)
{
    using Device = SyncEvents::AnyOtherDeviceSyncedAndPlayingChanged;
    struct Case {
        const char* name;
        void (*action)(Deck&);
        bool temporary;
        int switches;
    };
    const Case cases[] = {
        { "a player elsewhere starts", [](Deck& d) { send(*d.stack, Device(true)); }, false, 0 },
        { "and stops again: alone everywhere",
            [](Deck& d) {
                send(*d.stack, Device(true));
                send(*d.stack, Device(false));
            },
            true, 1 },
        { "a scratch beside it, tempo not locked",
            [](Deck& d) {
                send(*d.stack, Device(true));
                send(*d.stack, ScratchEvents::Start());
            },
            false, 0 },
        { "a scratch beside it under the global tempo lock",
            [](Deck& d) {
                send(*d.stack, SyncEvents::GlobalTempoLock(true));
                send(*d.stack, Device(true));
                send(*d.stack, ScratchEvents::Start());
            },
            true, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(120.0);
        send(*d.stack, SyncEvents::CanHaveSlaves(true));
        d.play(false);
        send(*d.stack, SyncEvents::SyncAsMaster());
        ASSERT_TRUE(d.sync().lastSyncWasMasterInGroup());
        c.action(d);
        EXPECT_EQ(d.sync().temporaryTempoSync(), c.temporary);
        EXPECT_EQ(d.recorder->switches, c.switches);
    }
}

TEST(SyncModifier, ALoopThatDoesNotFitTurnsToTempoSyncUntilTheControlAnswers)
{
    Deck d(120.0);
    d.stack->setBeat(16.0);
    settle(d, Bar);
    LoopEvents::LoopChanged loop;
    loop.loop = ulvoDj::LoopRegion(16.0, 19.0);
    loop.loop.setActive(true);
    send(*d.stack, loop);
    EXPECT_TRUE(d.sync().temporaryTempoSync());
    EXPECT_TRUE(d.sync().tempoSyncRequestPending());
    EXPECT_EQ(d.recorder->switches, 1);
    send(*d.stack, loop);
    EXPECT_EQ(d.recorder->switches, 1);
    // Pending: the slave blocks match nothing.
    const double tempo = d.stack->playbackModifier()->tempo();
    d.slaveBlock(Bar, 17.3, 130.0);
    EXPECT_EQ(d.stack->playbackModifier()->tempo(), tempo);
    EXPECT_EQ(d.stack->beat(), 16.0);
    send(*d.stack, SyncEvents::TempoSyncAccepted());
    EXPECT_FALSE(d.sync().tempoSyncRequestPending());
}

TEST(SyncModifier, MasterRoleRequestsAndTheTransport)
{
    {
        SCOPED_TRACE("the designated master stops");
        Deck d(120.0);
        send(*d.stack, SyncEvents::CanHaveSlaves(true));
        d.play(false);
        send(*d.stack, PlaybackEvents::Stop());
        EXPECT_EQ(d.recorder->disableMaster, std::vector<bool>({ true }));
    }
    {
        SCOPED_TRACE("an automatic master stops");
        Deck d(120.0);
        d.play(false);
        send(*d.stack, PlaybackEvents::Stop());
        EXPECT_TRUE(d.recorder->disableMaster.empty());
    }
    {
        SCOPED_TRACE("a deck starting alone sets the group's phase, one joining others does not");
        Deck alone(120.0);
        alone.stack->setBeat(8.0);
        alone.play(false);
        ASSERT_EQ(alone.recorder->phaseResets.size(), 1u);
        EXPECT_NEAR(alone.recorder->phaseResets[0], 8.0 + 120.0 / 60.0 / kRate, 1e-12);
        Deck joining(120.0);
        joining.play(true);
        EXPECT_TRUE(joining.recorder->phaseResets.empty());
    }
    {
        SCOPED_TRACE("a quick cue held on a stopped deck runs the transport");
        Deck d(120.0);
        send(*d.stack, CueEvents::StateChanged(true));
        send(*d.stack, CueEvents::StateChanged(false));
        EXPECT_EQ(d.recorder->transport, std::vector<bool>({ true, false }));
    }
}

TEST(SyncModifier, MasterInfoWritesTheTempoAndBeatIntoTheGroupRecord)
{
    Deck d(120.0);
    d.stack->setBeat(12.25);
    d.play(false);
    ulvo::refptr<ulvo::SyncInfo> group(new ulvo::SyncInfo);
    group->setBeatsPerMinute(90.0);
    SyncEvents::RequestMasterSyncInfo e = masterInfo(group, false);
    d.stack->eventManager()->executeEventInAudio(&e);
    EXPECT_EQ(group->getBeatsPerMinute(), 120.0);
    EXPECT_EQ(group->getCurrentBeat(), 12.25);
    // With the master's phase stopped the group counts on by itself.
    d.stack->setBeat(20.0);
    SyncEvents::RequestMasterSyncInfo stopped = masterInfo(group, true);
    d.stack->eventManager()->executeEventInAudio(&stopped);
    EXPECT_EQ(group->getCurrentBeat(), 12.25);
    EXPECT_EQ(d.sync().syncInfo().getCurrentBeat(), 20.0);
}

TEST(SyncModifier, GridUpdatesCountOnlyFromListenedDecksWithTheirFirstOptionBit)
{
    struct Case {
        unsigned int sender;
        int options;
        bool tempoSync;
    };
    const Case cases[] = { { 0, 1, true }, { 0, 4, false }, { 2, 1, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "deck " << c.sender << ", options " << c.options);
        Deck d(120.0);
        d.play(true);
        auto e = BeatGridEvents::BeatGridUpdated::create(
            ulvo::refptr<BeatGrid>(new BeatGrid(kRate, kRate * 60, 0.0, 120.0, true)), 1.0, c.options, c.sender);
        ASSERT_TRUE(e);
        d.stack->eventManager()->executeEventInAudio(e.get());
        EXPECT_EQ(d.sync().temporaryTempoSync(), c.tempoSync);
    }
}

TEST(SyncModifier, AGridEditOfALinkedDeckReachesItsSyncStageThroughTheGridStage)
{
    Deck leader(120.0, 0);
    Deck follower(120.0, 1);
    follower.stack->registerToOtherStack(leader.stack->eventManager());
    leader.render(16); // the leader takes the follower at its next block
    StackEvents::StartListeningToOtherDeck listen(0);
    follower.stack->eventManager()->executeEventInIdle(listen);
    follower.play(true);
    auto e = BeatGridEvents::BeatGridUpdated::create(
        ulvo::refptr<BeatGrid>(new BeatGrid(kRate, kRate * 60, 0.0, 120.0, true)), 1.0, 1, 0);
    ASSERT_TRUE(e);
    leader.stack->eventManager()->executeEventInAudio(e.get());
    EXPECT_TRUE(follower.sync().temporaryTempoSync());
    EXPECT_EQ(follower.recorder->switches, 0); // an edited grid asks for no switch

    follower.stack->unregisterFromOtherStack(leader.stack->eventManager());
    leader.render(16);
    leader.stack->idle();
}

// A deck in a sync group: the group's calls become the stage's events, and
// the stage's requests go back to the group, as the track deck does.
class GroupDeck : public ulvo::Syncable, public ulvo::refcounted
{
public:
    GroupDeck(double bpm, int index)
        : deck(bpm, index)
    {
        EventManager* m = deck.stack->eventManager();
        m->subscribe(this, &GroupDeck::onTransport, EventManager::Side::Audio);
        m->subscribe(this, &GroupDeck::onPhaseReset, EventManager::Side::Audio);
        m->subscribe(this, &GroupDeck::onResetMasterPhase, EventManager::Side::Audio);
    }
    ~GroupDeck() override
    {
        EventManager* m = deck.stack->eventManager();
        m->unsubscribe(this, &GroupDeck::onTransport, EventManager::Side::Audio);
        m->unsubscribe(this, &GroupDeck::onPhaseReset, EventManager::Side::Audio);
        m->unsubscribe(this, &GroupDeck::onResetMasterPhase, EventManager::Side::Audio);
    }
    double tempo() const override { return deck.stack->playbackModifier()->tempo(); }
    void sync(const ulvo::refptr<ulvo::SyncInfo>& info, bool isMaster, int numSamples) override
    {
        if (isMaster) {
            SyncEvents::SyncAsMaster e;
            e.tempo = tempo();
            e.numSamples = static_cast<unsigned int>(numSamples);
            deck.stack->eventManager()->executeEventInAudio(&e);
        } else {
            SyncEvents::SyncAsSlave e = slaveEvent(info, syncMode(), static_cast<unsigned int>(numSamples));
            deck.stack->eventManager()->executeEventInAudio(&e);
        }
    }
    void requestMasterSyncInfo(const ulvo::refptr<ulvo::SyncInfo>& info) override
    {
        SyncEvents::RequestMasterSyncInfo e = masterInfo(info, masterPhaseStopped());
        deck.stack->eventManager()->executeEventInAudio(&e);
    }
    void resetPhaseTo(const double& beat) override
    {
        SyncEvents::ResetPhaseTo e;
        e.phase = beat;
        deck.stack->eventManager()->executeEventInAudio(&e);
    }
    void onTransport(SyncEvents::TransportRunningChanged* e) { setMasterPhaseStopped(!e->value); }
    void onPhaseReset(SyncEvents::RequestPhaseReset* e) { requestPhaseResetTo(e->value); }
    void onResetMasterPhase(SyncEvents::ResetMasterPhase*) { requestPhaseResetTo(deck.sync().beatToSyncTo()); }

    Deck deck;
};

TEST(SyncModifier, TwoDecksInOneGroupReachTheMastersTempoAndPhaseWithoutAJump)
{
    ulvo::refptr<ulvo::SyncGroup> group(new ulvo::SyncGroup);
    ulvo::refptr<GroupDeck> master(new GroupDeck(120.0, 0));
    ulvo::refptr<GroupDeck> slave(new GroupDeck(125.0, 1));
    master->setSyncMode(Bar);
    slave->setSyncMode(Tempo);
    group->setMaster(master);
    group->addSlave(slave);
    slave->deck.stack->setBeat(0.3);
    master->deck.play(true);
    slave->deck.play(true);

    // A block of tempo sync, then bar sync.
    const int blocks = static_cast<int>(3.0 * kRate / kBlock);
    int settledAt = -1;
    double error = 0.0;
    ulvo::RealtimeScope scope;
    for (int b = 0; b < blocks; ++b) {
        if (b == 1)
            slave->setSyncMode(Bar);
        group->updateSync(static_cast<int>(kBlock), static_cast<float>(kRate));
        master->deck.render(kBlock);
        slave->deck.render(kBlock);
        group->updatePostAudioSync(static_cast<int>(kBlock));
        error = SyncModifier::phaseError(master->deck.sync().beatToSyncTo(), slave->deck.sync().beatToSyncTo(), 4.0);
        if (settledAt < 0 && std::fabs(error) <= SyncModifier::kInPhase)
            settledAt = b;
    }
    const ulvo::RealtimeScope::Counts counts = scope.counts();
    EXPECT_EQ(slave->deck.stack->playbackModifier()->tempo(), 120.0);
    EXPECT_LE(std::fabs(error), SyncModifier::kInPhase);
    ASSERT_GE(settledAt, 0);
    // At most 10 % faster or slower, 0.3 beat at 2 beats a second takes 1.5 s.
    const double seconds = (settledAt + 1) * kBlock / kRate;
    EXPECT_LT(seconds, 2.0);
    RecordProperty("secondsToPhase", std::to_string(seconds));
    std::printf("slave in phase after %.3f s\n", seconds);
    EXPECT_EQ(slave->deck.recorder->jumps, 0);
    EXPECT_GE(slave->deck.recorder->minFactor, 0.9);
    EXPECT_LE(slave->deck.recorder->maxFactor, 1.1);
    EXPECT_LT(slave->deck.recorder->minFactor, 1.0);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.frees, 0);
    }
    group->removeSlave(slave);
    group->removeMasterIfIsMaster(master);
}

} // namespace
