// The track deck's sync, phase and hand-control interface: what it executes
// on its stack, what it asks of its sync control, the loop lengths each sync
// mode accepts and the platter phases.

#include "trackdecktestsupport.h"

#include "playback/deck/events/syncevents.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/loopmodifier.h"
#include "playback/deck/position/playbackmodifier.h"
#include "playback/deck/position/syncmodifier.h"
#include "playback/sync/syncgroup.h"

#include "testsupport/logcapture.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

using namespace trackdecktest;

namespace
{

// Records what the deck executes on its stack's audio side.
struct StackListener {
    explicit StackListener(EventManager* m)
        : manager(m)
    {
        m->subscribe(this, &StackListener::onMaster, EventManager::Side::Audio);
        m->subscribe(this, &StackListener::onSlave, EventManager::Side::Audio);
        m->subscribe(this, &StackListener::onPhaseReset, EventManager::Side::Audio);
        m->subscribe(this, &StackListener::onResetTo, EventManager::Side::Audio);
        m->subscribe(this, &StackListener::onMasterInfo, EventManager::Side::Audio);
        m->subscribe(this, &StackListener::onScratchStart, EventManager::Side::Idle);
    }
    ~StackListener()
    {
        manager->unsubscribe(this, &StackListener::onMaster, EventManager::Side::Audio);
        manager->unsubscribe(this, &StackListener::onSlave, EventManager::Side::Audio);
        manager->unsubscribe(this, &StackListener::onPhaseReset, EventManager::Side::Audio);
        manager->unsubscribe(this, &StackListener::onResetTo, EventManager::Side::Audio);
        manager->unsubscribe(this, &StackListener::onMasterInfo, EventManager::Side::Audio);
        manager->unsubscribe(this, &StackListener::onScratchStart, EventManager::Side::Idle);
    }
    void onMaster(SyncEvents::SyncAsMaster* e)
    {
        masterTempo = e->tempo;
        frames = e->numSamples;
    }
    void onSlave(SyncEvents::SyncAsSlave* e)
    {
        slaveMode = e->syncMode;
        slaveInfo = e->syncInfo.get();
        frames = e->numSamples;
    }
    void onPhaseReset(SyncEvents::RequestPhaseReset* e) { phaseResets.push_back(e->value); }
    void onResetTo(SyncEvents::ResetPhaseTo* e) { resetTo.push_back(e->phase); }
    void onMasterInfo(SyncEvents::RequestMasterSyncInfo*) { ++masterInfoRequests; }
    void onScratchStart(ScratchEvents::Start*) { ++idleScratchStarts; }

    EventManager* manager;
    double masterTempo = 0.0;
    unsigned int frames = 0;
    int slaveMode = -1;
    const ulvo::SyncInfo* slaveInfo = nullptr;
    std::vector<double> phaseResets;
    std::vector<double> resetTo;
    int masterInfoRequests = 0;
    int idleScratchStarts = 0;
};

struct CountingSyncControl : DeckSyncControlInjection {
    void scheduleSwitchToTempoSyncForIdleCall() override { ++switches; }
    void scheduleSwitchToTempoSyncForIdleCallIfNotMaster() override { }
    void scheduleDisableMasterAndRequestAutoMasterIfNeeded(bool v) override { disables.push_back(v); }
    void scheduleDisableMasterAndSwitchToTempoIfInBeatSync() override { }
    bool syncEnabled() const override { return true; }
    bool isMaster() const override { return false; }
    void stopScratching() override { ++scratchStops; }
    int switches = 0;
    std::vector<bool> disables;
    int scratchStops = 0;
};

struct RecordingScratch : ScratchControlAudioInterface, ulvo::refcounted {
    void idle() override { ++idles; }
    void setSpeedMultiplier(const double&) override { }
    void setTimeStretching(bool on) override { stretching.push_back(on); }
    void audio(float**, unsigned int frames, double) override
    {
        ++blocks;
        framesSeen += frames;
        longestBlock = std::max(longestBlock, frames);
    }
    void setPlayState(const PlayState& s) override
    {
        playing = s.playing();
        codes.push_back(s.value);
    }
    double tempo() const override { return stored; }
    void setTempo(double bpm) override
    {
        stored = bpm;
        ++tempoSets;
    }
    void trackLoaded() override { }
    std::vector<bool> stretching;
    int idles = 0;
    int blocks = 0;
    int tempoSets = 0;
    bool playing = false;
    double stored = std::nan("");
    unsigned long framesSeen = 0;
    unsigned int longestBlock = 0;
    std::vector<int> codes;
};

TEST(TrackDeckSync, SyncPassesRunAsMasterOrSlaveOnTheStack)
{
    DeckRig rig;
    StackListener heard(rig.deck->eventManager());
    const ulvo::refptr<ulvo::SyncInfo> info(new ulvo::SyncInfo);
    info->setBeatsPerMinute(126.0);
    rig.deck->sync(info, true, 512);
    EXPECT_EQ(heard.masterTempo, 126.0);
    EXPECT_EQ(heard.frames, 512u);
    rig.deck->setSyncMode(ulvo::SyncDefinitions::Beat);
    rig.deck->sync(info, false, 256);
    EXPECT_EQ(heard.slaveMode, ulvo::SyncDefinitions::Beat);
    EXPECT_EQ(heard.slaveInfo, info.get());
    EXPECT_EQ(heard.frames, 256u);
    rig.deck->resetPhaseTo(3.5);
    EXPECT_EQ(heard.resetTo, std::vector<double> { 3.5 });
    // No track: the group's record is left alone.
    rig.deck->requestMasterSyncInfo(info);
    EXPECT_EQ(heard.masterInfoRequests, 0);
}

// Leading its own group, an unsynced deck repeats the same master step every
// block: once it changes nothing the stage is left as it is, but a change of
// what the step sets makes it again, and another listener hears every step.
TEST(TrackDeckSync, ARepeatedMasterStepIsRedoneAfterAChangeAndHeardByOtherListeners)
{
    DeckRig rig;
    const SyncModifier& sync = *rig.deck->stack().syncModifier();
    const ulvo::refptr<ulvo::SyncInfo> info(new ulvo::SyncInfo);
    info->setBeatsPerMinute(120.0);
    for (int block = 0; block < 3; ++block)
        rig.deck->sync(info, true, 512);
    EXPECT_TRUE(sync.lastSyncWasMasterInGroup());
    EXPECT_TRUE(sync.syncAsMasterChangesNothing());

    // A new activation mode: the next master step takes up its quantisation.
    for (const auto& [mode, beats] : { std::pair { ulvo::SyncDefinitions::Beat, 1.0 },
             std::pair { ulvo::SyncDefinitions::Tempo, 0.0 }, std::pair { ulvo::SyncDefinitions::Bar, 4.0 } }) {
        SyncEvents::SyncModeOnActivationChanged e;
        e.syncMode = mode;
        rig.deck->eventManager()->executeEventInAudio(&e);
        EXPECT_FALSE(sync.syncAsMasterChangesNothing()) << mode;
        rig.deck->sync(info, true, 512);
        EXPECT_EQ(sync.syncQuantization(), beats) << mode;
        EXPECT_TRUE(sync.syncAsMasterChangesNothing()) << mode;
    }

    // With a second listener every step is sent.
    StackListener heard(rig.deck->eventManager());
    for (const int frames : { 256, 128, 64 }) {
        rig.deck->sync(info, true, frames);
        EXPECT_EQ(heard.frames, static_cast<unsigned int>(frames));
        EXPECT_EQ(heard.masterTempo, 120.0);
    }
}

// What the sync stage sends that a master step may change, in order.
struct SyncSends {
    enum Kind { Correction, SwitchToTempo, PhaseReset };
    explicit SyncSends(EventManager* m)
        : manager(m)
    {
        m->subscribe(this, &SyncSends::onCorrection, EventManager::Side::Audio);
        m->subscribe(this, &SyncSends::onSwitch, EventManager::Side::Audio);
        m->subscribe(this, &SyncSends::onPhaseReset, EventManager::Side::Audio);
    }
    ~SyncSends()
    {
        manager->unsubscribe(this, &SyncSends::onCorrection, EventManager::Side::Audio);
        manager->unsubscribe(this, &SyncSends::onSwitch, EventManager::Side::Audio);
        manager->unsubscribe(this, &SyncSends::onPhaseReset, EventManager::Side::Audio);
    }
    SyncSends(const SyncSends&) = delete;
    SyncSends& operator=(const SyncSends&) = delete;
    void onCorrection(PlaybackEvents::TempoCorrection* e) { sent.emplace_back(Correction, e->value()); }
    void onSwitch(SyncEvents::RequestSwitchToTempoSync*) { sent.emplace_back(SwitchToTempo, 0.0); }
    void onPhaseReset(SyncEvents::RequestPhaseReset* e) { sent.emplace_back(PhaseReset, e->value); }

    EventManager* manager;
    std::vector<std::pair<int, double>> sent;
};

// A second audio listener of the master step: with it the deck sends every step.
struct MasterStepListener {
    explicit MasterStepListener(EventManager* m)
        : manager(m)
    {
        m->subscribe(this, &MasterStepListener::onMaster, EventManager::Side::Audio);
    }
    ~MasterStepListener() { manager->unsubscribe(this, &MasterStepListener::onMaster, EventManager::Side::Audio); }
    MasterStepListener(const MasterStepListener&) = delete;
    MasterStepListener& operator=(const MasterStepListener&) = delete;
    void onMaster(SyncEvents::SyncAsMaster*) { ++steps; }

    EventManager* manager;
    int steps = 0;
};

// Everything the sync stage shows, in one comparable list.
std::vector<double> syncState(const SyncModifier& s)
{
    return { double(s.wasPlaying()), double(s.playing()), double(s.lastSyncWasTempoSync()),
        double(s.lastSyncWasMasterInGroup()), double(s.syncAsMasterChangesNothing()), double(s.temporaryTempoSync()),
        double(s.tempoSyncRequestPending()), double(s.transportRunning()), double(s.loopAffectsSlavePlayback()),
        s.syncQuantization(), s.speedCorrectionFactor(), s.lastSpeedCorrectionFactor(), double(s.phaseJumps()) };
}

// One deck loaded and heard by SyncSends; `forced` adds a master-step listener.
struct SyncRig {
    SyncRig(const ulvo::refptr<ITrackData>& track, bool forced)
    {
        loaded = rig.load(track);
        if (forced)
            extra.emplace(rig.deck->eventManager());
    }
    const SyncModifier& sync() const { return *rig.deck->stack().syncModifier(); }
    bool onlyListener() const
    {
        return rig.deck->eventManager()->onlyAudioListener(&sync(), &SyncModifier::syncAsMaster);
    }

    DeckRig rig;
    bool loaded = false;
    SyncSends sends { rig.deck->eventManager() };
    std::optional<MasterStepListener> extra;
    // The stage's state after each master step.
    std::vector<std::vector<double>> states;
};

// `n` master steps, each one's outcome kept.
void masterSteps(SyncRig& r, int n)
{
    const ulvo::refptr<ulvo::SyncInfo> info(new ulvo::SyncInfo);
    info->setBeatsPerMinute(120.0);
    for (int i = 0; i < n; ++i) {
        r.rig.deck->sync(info, true, static_cast<int>(kBlock));
        r.states.push_back(syncState(r.sync()));
    }
}

template <class E> void sendTo(DeckRig& rig, E& e)
{
    rig.deck->eventManager()->executeEventInAudio(&e);
}
// A slave step against a master `ahead` beats ahead of the deck at `bpm`.
void slaveStep(DeckRig& rig, ulvo::SyncDefinitions::Mode mode, double ahead, double bpm = 120.0)
{
    const ulvo::refptr<ulvo::SyncInfo> info(new ulvo::SyncInfo);
    info->setBeatsPerMinute(bpm);
    info->setCurrentBeat(rig.deck->stack().syncModifier()->beatToSyncTo() + ahead);
    rig.deck->setSyncMode(mode);
    rig.deck->sync(info, false, static_cast<int>(kBlock));
}
void play(DeckRig& rig)
{
    PlaybackEvents::Play e(true);
    sendTo(rig, e);
}
void othersPlaying(DeckRig& rig, bool on)
{
    SyncEvents::AnyOtherSyncedDeckPlaying e;
    e.anyOtherDeckSynced = on;
    sendTo(rig, e);
}
void activationMode(DeckRig& rig, ulvo::SyncDefinitions::Mode mode)
{
    SyncEvents::SyncModeOnActivationChanged e;
    e.syncMode = mode;
    sendTo(rig, e);
}

// Leading its own group, an unsynced deck repeats the same master step every
// block, and the deck leaves out a step that would change nothing. Whatever
// came before, the bare deck (which may leave steps out) and the same deck
// with a second listener of the step (which sends every step) end alike.
TEST(TrackDeckSync, ALeftOutMasterStepEndsAsTheSentOne)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = plainSine(folder, 2.0);
    ASSERT_FALSE(path.isEmpty());

    struct Case {
        const char* name;
        std::function<void(SyncRig&)> steps;
    };
    const Case cases[] = {
        { "steady master steps", [](SyncRig& r) { masterSteps(r, 4); } },
        { "play and stop",
            [](SyncRig& r) {
                masterSteps(r, 2);
                play(r.rig);
                masterSteps(r, 2);
                PlaybackEvents::Stop stop;
                sendTo(r.rig, stop);
                masterSteps(r, 2);
            } },
        { "a pending beat-grid tempo sync",
            [](SyncRig& r) {
                othersPlaying(r.rig, true);
                play(r.rig);
                masterSteps(r, 2);
                const double length = 2.0 * kRate;
                std::unique_ptr<BeatGridEvents::BeatGridUpdated> e = BeatGridEvents::BeatGridUpdated::create(
                    ulvo::refptr<BeatGrid>(new BeatGrid(kRate, length, 0.0, 120.0, true)), 1.0,
                    BeatGridEvents::BeatGridUpdated::kUserEdit, static_cast<unsigned int>(r.rig.deck->deckIndex()));
                ASSERT_TRUE(e);
                sendTo(r.rig, *e);
                masterSteps(r, 2);
            } },
        { "a slave correction, then master steps",
            [](SyncRig& r) {
                play(r.rig);
                slaveStep(r.rig, ulvo::SyncDefinitions::Tempo, 0.0);
                slaveStep(r.rig, ulvo::SyncDefinitions::Beat, 0.0);
                slaveStep(r.rig, ulvo::SyncDefinitions::Beat, 0.1);
                ASSERT_NE(r.sync().speedCorrectionFactor(), 1.0);
                masterSteps(r, 3);
            } },
        { "a tempo-only step, then master steps",
            [](SyncRig& r) {
                play(r.rig);
                masterSteps(r, 2);
                slaveStep(r.rig, ulvo::SyncDefinitions::Tempo, 0.0, 126.0);
                ASSERT_TRUE(r.sync().lastSyncWasTempoSync());
                masterSteps(r, 2);
            } },
        { "a reset and a load",
            [&path](SyncRig& r) {
                activationMode(r.rig, ulvo::SyncDefinitions::Beat);
                masterSteps(r, 2);
                ASSERT_TRUE(r.rig.deck->reset(&r.rig.stream));
                masterSteps(r, 2);
                activationMode(r.rig, ulvo::SyncDefinitions::Bar);
                masterSteps(r, 2);
                ASSERT_TRUE(r.rig.load(trackOf(path, r.rig.formats)));
                masterSteps(r, 2);
            } },
        { "each activation mode",
            [](SyncRig& r) {
                masterSteps(r, 2);
                for (const auto mode : { ulvo::SyncDefinitions::Beat, ulvo::SyncDefinitions::Tempo,
                         ulvo::SyncDefinitions::Bar, ulvo::SyncDefinitions::Unset, ulvo::SyncDefinitions::Bar }) {
                    activationMode(r.rig, mode);
                    masterSteps(r, 2);
                }
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncRig bare(trackOf(path, std::make_shared<ulvoFileFormats>()), false);
        SyncRig forced(trackOf(path, std::make_shared<ulvoFileFormats>()), true);
        ASSERT_TRUE(bare.loaded && forced.loaded);
        EXPECT_TRUE(bare.onlyListener());
        EXPECT_FALSE(forced.onlyListener());
        c.steps(bare);
        c.steps(forced);
        EXPECT_GT(forced.extra->steps, 0);
        EXPECT_TRUE(bare.sync().syncAsMasterChangesNothing());
        EXPECT_EQ(bare.states, forced.states);
        EXPECT_EQ(syncState(bare.sync()), syncState(forced.sync()));
        EXPECT_EQ(bare.sends.sent, forced.sends.sent);

        // Without its second listener the forced deck leaves steps out too.
        forced.extra.reset();
        EXPECT_TRUE(forced.onlyListener());
        masterSteps(bare, 2);
        masterSteps(forced, 2);
        EXPECT_EQ(bare.states, forced.states);
        EXPECT_EQ(syncState(bare.sync()), syncState(forced.sync()));
        EXPECT_EQ(bare.sends.sent, forced.sends.sent);
    }
}

// A master-phase reset raised while the deck renders waits for the step
// after the mixer and uses the slip-mode position; raised outside the
// render it is made at once at the beat to sync to.
TEST(TrackDeckSync, APhaseResetDuringTheRenderWaitsForPostAudioSync)
{
    DeckRig rig;
    StackListener heard(rig.deck->eventManager());
    ASSERT_TRUE(rig.queue(std::make_unique<SyncEvents::ResetMasterPhase>()));
    rig.block();
    EXPECT_TRUE(heard.phaseResets.empty());
    EXPECT_EQ(rig.deck->phaseResetsDeferred(), 1);
    rig.deck->postAudioSync({}, false, 512);
    ASSERT_EQ(heard.phaseResets.size(), 1u);
    EXPECT_EQ(heard.phaseResets[0], rig.deck->stack().slipModeBeat());
    rig.deck->postAudioSync({}, false, 512);
    EXPECT_EQ(heard.phaseResets.size(), 1u) << "served once";

    SyncEvents::ResetMasterPhase now;
    rig.deck->eventManager()->executeEventInAudio(&now);
    ASSERT_EQ(heard.phaseResets.size(), 2u);
    EXPECT_EQ(heard.phaseResets[1], rig.deck->stack().beatToSyncTo());

    // A stream reset drops a pending one.
    ASSERT_TRUE(rig.queue(std::make_unique<SyncEvents::ResetMasterPhase>()));
    rig.block();
    (void)rig.deck->reset(&rig.stream);
    rig.deck->postAudioSync({}, false, 512);
    EXPECT_EQ(heard.phaseResets.size(), 2u);
}

TEST(TrackDeckSync, APhaseResetRequestReachesTheSyncGroup)
{
    DeckRig rig;
    const ulvo::refptr<ulvo::SyncGroup> group(new ulvo::SyncGroup);
    rig.deck->setParentGroup(group);
    group->setMaster(ulvo::refptr<ulvo::Syncable>(rig.deck.get()));
    StackListener heard(rig.deck->eventManager());
    SyncEvents::RequestPhaseReset request(6.0);
    rig.deck->eventManager()->executeEventInAudio(&request);
    group->updateSync(512, static_cast<float>(kRate));
    EXPECT_EQ(heard.resetTo, std::vector<double> { 6.0 }) << "the group resets its master";
    group->removeMasterIfIsMaster(ulvo::refptr<ulvo::Syncable>(rig.deck.get()));
}

TEST(TrackDeckSync, LoopLengthsSuitTheirSyncModes)
{
    using M = ulvo::SyncDefinitions::Mode;
    struct Row {
        double length;
        bool bar;
        bool beat;
    };
    const Row rows[] = {
        { 4.0, true, true },
        { 2.0, false, true },
        { 2.5, false, false },
        { 8.0, true, true },
        { 3.9999999999999, true, true },
        { 3.9999, false, false },
        { 1.0, false, true },
        { 0.5, false, false },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.length);
        EXPECT_EQ(TrackDeck::loopLengthSuitsMode(r.length, ulvo::SyncDefinitions::Bar), r.bar);
        EXPECT_EQ(TrackDeck::loopLengthSuitsMode(r.length, ulvo::SyncDefinitions::Beat), r.beat);
        EXPECT_TRUE(TrackDeck::loopLengthSuitsMode(r.length, ulvo::SyncDefinitions::Tempo));
    }
    bool valid = true;
    EXPECT_FALSE(TrackDeck::loopLengthSuitsMode(4.0, static_cast<M>(7), &valid));
    EXPECT_FALSE(valid);
    // Without an active loop every mode is valid.
    DeckRig rig;
    for (M m : { ulvo::SyncDefinitions::Bar, ulvo::SyncDefinitions::Beat, ulvo::SyncDefinitions::Tempo })
        EXPECT_TRUE(rig.deck->isCurrentLoopLengthValidForSyncMode(m));
}

TEST(TrackDeckSync, TheActiveLoopDecidesWhichModesAreValid)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = makeFile(folder, "loop.wav", 2, 10.0, { "sine", "440", "sine", "440" });
    ASSERT_FALSE(path.isEmpty());
    DeckRig rig;
    ASSERT_TRUE(rig.load(trackOf(path, rig.formats)));
    ASSERT_TRUE(rig.play());
    std::unique_ptr<LoopEvents::CreateLoopAt> loop = LoopEvents::CreateLoopAt::create(2.0, 4.0);
    ASSERT_TRUE(loop);
    loop->jump = true;
    ASSERT_TRUE(rig.queue(std::move(loop)));
    rig.blocks(4);
    ASSERT_TRUE(rig.deck->stack().loopModifier()->active());
    EXPECT_FALSE(rig.deck->isCurrentLoopLengthValidForSyncMode(ulvo::SyncDefinitions::Bar));
    EXPECT_TRUE(rig.deck->isCurrentLoopLengthValidForSyncMode(ulvo::SyncDefinitions::Beat));
    EXPECT_TRUE(rig.deck->isCurrentLoopLengthValidForSyncMode(ulvo::SyncDefinitions::Tempo));
    // Refused with a warning, never thrown.
    const testsupport::LogCapture log;
    EXPECT_FALSE(rig.deck->isCurrentLoopLengthValidForSyncMode(static_cast<ulvo::SyncDefinitions::Mode>(3)));
    const std::vector<testsupport::LogCapture::Entry> entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, QtWarningMsg);
    EXPECT_EQ(entries[0].text, "Got invalid sync mode!");
}

// A Play that waits for its first streamed frames runs the transport, but
// the deck's beat stands: as a master it leaves its group to count on by
// itself (the group asks after the master step, on the audio thread, which
// takes no allocation, lock or log), until a Play with its frames there
// rolls and the phase is the deck's again.
TEST(TrackDeckSync, APlayWaitingForItsFramesLeadsAStoppedPhaseUntilTheDeckRolls)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = plainSine(folder, 4.0);
    ASSERT_FALSE(path.isEmpty());
    DeckRig rig;
    const ulvo::refptr<ulvo::SyncInfo> info(new ulvo::SyncInfo);
    const auto stoppedAfterMasterStep = [&] {
        ulvo::RealtimeScope scope;
        rig.deck->requestMasterSyncInfo(info);
        const bool stopped = rig.deck->masterPhaseStopped();
        const ulvo::RealtimeScope::Counts counts = scope.counts();
        if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
            EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits, "
                                        << counts.logCalls << " log calls";
        }
        return stopped;
    };

    // Nothing loaded, so nothing streamed: the Play waits.
    ASSERT_TRUE(rig.queue(std::make_unique<PlaybackEvents::Play>(false)));
    rig.block();
    ASSERT_TRUE(rig.deck->stack().playbackModifier()->waitingForBuffer());
    EXPECT_FALSE(rig.deck->ulvo::Syncable::masterPhaseStopped()) << "the transport runs";
    EXPECT_TRUE(stoppedAfterMasterStep()) << "the group counts on while the Play waits";

    ASSERT_TRUE(rig.load(trackOf(path, rig.formats)));
    ASSERT_TRUE(rig.queue(std::make_unique<PlaybackEvents::Play>(false)));
    rig.block();
    ASSERT_TRUE(rig.deck->isPlaying());
    EXPECT_FALSE(stoppedAfterMasterStep()) << "the rolling deck's phase leads";
}

TEST(TrackDeckSync, TheBarPhaseIsTheNormalisedPlatterAngle)
{
    // One turn lasts 1.8 s: 3.6 beats at 120 BPM.
    struct Row {
        double beat;
        double cue;
        double tempo;
        double phase;
    };
    const Row rows[] = {
        { 0.0, 0.0, 120.0, 30.0 / 360.0 },
        { 3.6, 0.0, 120.0, 30.0 / 360.0 },
        { 1.8, 0.0, 120.0, 210.0 / 360.0 },
        { -0.3, 0.0, 120.0, 0.0 },
        { -0.6, 0.0, 120.0, 330.0 / 360.0 },
        { 2.0, 2.0, 120.0, 30.0 / 360.0 },
        { 4.8, 0.0, 160.0, 30.0 / 360.0 },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.beat);
        const double x = TrackDeck::normalisedAngle(r.beat, r.cue, r.tempo);
        EXPECT_NEAR(x, r.phase, 1e-12);
        EXPECT_GE(x, 0.0);
        EXPECT_LT(x, 1.0);
    }
    // Without a track (no grid) the tempo is 120 BPM and the cue 0.
    DeckRig rig;
    rig.deck->updateBarPhase();
    EXPECT_NEAR(rig.deck->barPhase(), 30.0 / 360.0, 1e-12);
    EXPECT_NEAR(rig.deck->slipModeAngle(), 30.0 / 360.0, 1e-12);
}

TEST(TrackDeckSync, RequestsFromTheStackReachTheSyncControl)
{
    struct Row {
        const char* name;
        bool anyOtherPlaying;
        int event; // 0 switch to tempo sync, 1 disable master false, 2 disable master true
        int switches;
        std::vector<bool> disables;
    };
    const Row rows[] = {
        { "tempo sync alone", false, 0, 1, {} },
        { "tempo sync with another deck playing", true, 0, 1, { false } },
        { "disable master, false, alone", false, 1, 0, {} },
        { "disable master, false, with another deck playing", true, 1, 0, { false } },
        { "disable master, true", false, 2, 0, { true } },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DeckRig rig;
        const ulvo::refptr<CountingSyncControl> sync(new CountingSyncControl);
        ASSERT_TRUE(rig.deck->setDeckSyncControlInjection(sync));
        ASSERT_TRUE(rig.deck->setAnyOtherSyncedDeckPlaying(r.anyOtherPlaying));
        rig.block();
        if (r.event == 0) {
            SyncEvents::RequestSwitchToTempoSync e;
            rig.deck->eventManager()->executeEventInAudio(&e);
        } else {
            SyncEvents::RequestDisableMaster e(r.event == 2);
            rig.deck->eventManager()->executeEventInAudio(&e);
        }
        EXPECT_EQ(sync->switches, r.switches);
        EXPECT_EQ(sync->disables, r.disables);
    }
}

TEST(TrackDeckSync, WithoutASyncControlNothingIsAsked)
{
    DeckRig rig;
    SyncEvents::RequestSwitchToTempoSync e;
    rig.deck->eventManager()->executeEventInAudio(&e);
    rig.deck->startScratching();
    rig.deck->stopScratching();
    rig.deck->idle();
    SUCCEED();
}

// Scratching tells the sync control on the audio side and the idle
// listeners at the next idle step, once for two starts.
TEST(TrackDeckSync, ScratchingReachesTheSyncControlAndTheIdleSide)
{
    DeckRig rig;
    StackListener heard(rig.deck->eventManager());
    const ulvo::refptr<CountingSyncControl> sync(new CountingSyncControl);
    ASSERT_TRUE(rig.deck->setDeckSyncControlInjection(sync));
    rig.block();
    rig.deck->startScratching();
    rig.deck->startScratching();
    EXPECT_EQ(sync->disables, (std::vector<bool> { false, false })) << "slip mode is off";
    EXPECT_EQ(heard.idleScratchStarts, 0);
    rig.deck->idle();
    EXPECT_EQ(heard.idleScratchStarts, 1);
    rig.deck->stopScratching();
    EXPECT_EQ(sync->scratchStops, 1);
    rig.deck->idle();
    EXPECT_EQ(heard.idleScratchStarts, 1);
}

// With slip mode on the deck keeps its mastership while scratched.
TEST(TrackDeckSync, ScratchingInSlipModeKeepsTheMastership)
{
    DeckRig rig;
    const ulvo::refptr<CountingSyncControl> sync(new CountingSyncControl);
    ASSERT_TRUE(rig.deck->setDeckSyncControlInjection(sync));
    ASSERT_TRUE(rig.deck->ulvo_setSlipMode(true));
    rig.block();
    rig.deck->startScratching();
    EXPECT_TRUE(sync->disables.empty());
    rig.deck->stopScratching();
    EXPECT_EQ(sync->scratchStops, 1);
}

TEST(TrackDeckSync, TheScratchInterfaceFollowsTempoKeyLockAndPlayState)
{
    DeckRig rig;
    const ulvo::refptr<RecordingScratch> scratch(new RecordingScratch);
    ASSERT_TRUE(rig.deck->setScratchControlAudioInterface(scratch));
    ASSERT_TRUE(rig.queue(PlaybackEvents::TempoChange::create(124.0)));
    rig.block();
    rig.block();
    EXPECT_EQ(scratch->blocks, 2);
    EXPECT_EQ(scratch->stored, 124.0);
    EXPECT_EQ(scratch->tempoSets, 1) << "given only when it changed";
    ASSERT_TRUE(rig.deck->setKeyLock(true));
    rig.block();
    EXPECT_EQ(scratch->stretching, std::vector<bool> { true });
    rig.deck->setPlayState(PlayState { 4 });
    EXPECT_FALSE(scratch->playing) << "told on the audio thread";
    rig.block();
    EXPECT_TRUE(scratch->playing);
    rig.deck->idle();
    EXPECT_EQ(scratch->idles, 1);
    ASSERT_TRUE(rig.queue(std::make_unique<SyncEvents::TransportRunningChanged>(true)));
    rig.block();
    EXPECT_FALSE(rig.deck->masterPhaseStopped());
}

TEST(TrackDeckSync, LongBlocksReachTheScratchInterfaceWholeInPartsAndEveryStopAtOnceIsTold)
{
    DeckRig rig;
    const unsigned int frames = 2 * TrackDeck::kMaxPartFrames + 100;
    rig.stream.setMaxFrames(static_cast<int>(frames));
    (void)rig.deck->reset(&rig.stream);
    rig.left.resize(frames);
    rig.right.resize(frames);
    const ulvo::refptr<RecordingScratch> scratch(new RecordingScratch);
    ASSERT_TRUE(rig.deck->setScratchControlAudioInterface(scratch));
    rig.block(frames);
    EXPECT_EQ(scratch->framesSeen, frames) << "every frame of the block is covered";
    EXPECT_EQ(scratch->longestBlock, TrackDeck::kMaxPartFrames);
    EXPECT_EQ(scratch->blocks, 3);
    // Two stops at once and a play within one block: each stop is told.
    scratch->codes.clear();
    rig.deck->setPlayStateCode(1);
    rig.deck->setPlayStateCode(4);
    rig.deck->setPlayStateCode(1);
    rig.deck->setPlayStateCode(0);
    rig.block(512);
    EXPECT_EQ(scratch->codes, (std::vector<int> { 1, 1, 0 }));
    rig.block(512);
    EXPECT_EQ(scratch->codes.size(), 3u) << "nothing new, nothing told";
}

TEST(TrackDeckSync, TheQuantisationReachesTheAudioSideByEvent)
{
    DeckRig rig;
    ASSERT_TRUE(rig.deck->setNumberOf32ndToQuantizeTo(8));
    EXPECT_EQ(rig.deck->stack().beatQuantizer().quantizeSizeInBeats(), 0.0) << "not before the next block";
    rig.block();
    EXPECT_EQ(rig.deck->stack().beatQuantizer().quantizeSizeInBeats(), 1.0);
    EXPECT_EQ(rig.deck->numberOf16thToQuantizeTo(), 8);
}

TEST(TrackDeckSync, NudgesAreQueuedForTheAudioSide)
{
    DeckRig rig;
    const EventManager::Counts before = rig.deck->eventManager()->counts();
    EXPECT_TRUE(rig.deck->startNudging());
    EXPECT_TRUE(rig.deck->nudge(1.02));
    EXPECT_FALSE(rig.deck->nudge(std::nan(""))) << "a value that is not finite is refused";
    EXPECT_TRUE(rig.deck->stopNudging());
    EXPECT_EQ(rig.deck->eventManager()->counts().queued - before.queued, 3);
    rig.block();
    rig.deck->idle();
    EXPECT_EQ(rig.deck->eventManager()->counts().deliveredToIdle - before.deliveredToIdle, 3)
        << "applied on the audio side, then handed to the idle side";
}

// The sync controls read a playing deck's tempo on the main thread while a
// real-time thread renders it and takes the fader's tempo changes: each
// change is seen there as it is taken, and the render neither allocates,
// locks nor logs. Nothing else passes between the threads meanwhile (no idle
// step), so a read that races the audio thread's write is never hidden.
TEST(TrackDeckSync, TheTempoIsReadOnTheMainThreadWhileTheAudioThreadChangesIt)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = plainSine(folder, 4.0);
    ASSERT_FALSE(path.isEmpty());
    DeckRig rig;
    ASSERT_TRUE(rig.load(trackOf(path, rig.formats)));
    ASSERT_TRUE(rig.play());
    rig.blocks(8);
    ASSERT_EQ(rig.deck->tempo(), 120.0);

    RealtimeRender audio(rig);
    std::vector<double> seen;
    for (const double bpm : { 124.0, 96.5, 133.0, 120.0 }) {
        if (!rig.queue(PlaybackEvents::TempoChange::create(bpm)))
            break;
        if (testsupport::waitUntil([&] { return rig.deck->tempo() == bpm; }))
            seen.push_back(bpm);
    }
    const ulvo::RealtimeScope::Counts counts = audio.stop();
    rig.deck->idle();
    EXPECT_EQ(seen, (std::vector<double> { 124.0, 96.5, 133.0, 120.0 }));
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks in this build";
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
}

} // namespace

namespace
{

// A file's track that takes part in sync, as an analysed library track does
// (a bare file's track never leads a sync group).
class SyncableFileTrack : public FileTrackData
{
public:
    using FileTrackData::FileTrackData;
    bool canBeSynchronized() const override { return true; }
};

ulvo::refptr<ITrackData> syncableTrackOf(
    const QString& path, const std::shared_ptr<ulvoFileFormats>& formats, double bpm)
{
    ulvo::refptr<ITrackData> track(new SyncableFileTrack(path, formats));
    if (!track->audioFormatReader())
        return {};
    const double length = static_cast<double>(track->lengthInSamples());
    track->setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(track->sampleRate(), length, 0.0, bpm, true)), false);
    return track;
}

// Counts the jumps a deck's stack makes (audio side).
struct JumpCounter {
    explicit JumpCounter(EventManager* m)
        : manager(m)
    {
        m->subscribe(this, &JumpCounter::onJump, EventManager::Side::Audio);
    }
    ~JumpCounter() { manager->unsubscribe(this, &JumpCounter::onJump, EventManager::Side::Audio); }
    JumpCounter(const JumpCounter&) = delete;
    JumpCounter& operator=(const JumpCounter&) = delete;
    void onJump(StackEvents::Jump*) { ++jumps; }
    EventManager* manager;
    int jumps = 0;
};

// Two track decks in one sync group, the master at 120 BPM, the slave at 125
// BPM starting `offset` beats ahead: a block of tempo sync, then the phase
// sync of the mode. Within |d| <= 0.5 beat of its quantum the slave is pulled
// in by a speed factor of 0.9 to 1.1 without a jump; beyond, it jumps once.
// In beat sync 0.7 wraps to -0.3 and is pulled in. At most 10 % faster or
// slower, 0.3 beat at 2 beats a second takes 1.5 s, so 1 s is out of reach:
// the bound is 2 s (the figure is recorded).
TEST(TrackDeckSync, TwoTrackDecksInOneGroupReachTheMastersTempoAndPhase)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = plainSine(folder, 8.0);
    ASSERT_FALSE(path.isEmpty());
    using ulvo::SyncDefinitions::Mode;
    struct Case {
        const char* name;
        Mode mode;
        double offset;
        double expectedError; // the phase error the algorithm finds
        int jumps;
    };
    const Case cases[] = {
        { "bar sync, 0.3 beat", ulvo::SyncDefinitions::Bar, 0.3, -0.3, 0 },
        { "bar sync, 0.7 beat", ulvo::SyncDefinitions::Bar, 0.7, -0.7, 1 },
        { "beat sync, 0.7 wraps to -0.3", ulvo::SyncDefinitions::Beat, 0.7, 0.3, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRig master(0, 2);
        DeckRig slave(1, 2);
        ASSERT_TRUE(master.load(syncableTrackOf(path, master.formats, 120.0)));
        ASSERT_TRUE(slave.load(syncableTrackOf(path, slave.formats, 125.0)));
        ASSERT_TRUE(slave.queue(std::make_unique<JumpEvents::Jump>(c.offset)));
        // What the decks' sync controls tell them: the other synced deck plays.
        ASSERT_TRUE(master.deck->setAnyOtherSyncedDeckPlaying(true));
        ASSERT_TRUE(slave.deck->setAnyOtherSyncedDeckPlaying(true));
        ASSERT_TRUE(master.play(120.0));
        ASSERT_TRUE(slave.play(125.0));
        const ulvo::refptr<ulvo::SyncGroup> group(new ulvo::SyncGroup);
        const ulvo::refptr<ulvo::Syncable> m(master.deck.get());
        const ulvo::refptr<ulvo::Syncable> s(slave.deck.get());
        master.deck->setParentGroup(group);
        slave.deck->setParentGroup(group);
        master.deck->setSyncMode(c.mode);
        slave.deck->setSyncMode(ulvo::SyncDefinitions::Tempo);
        group->setMaster(m);
        group->addSlave(s);
        const JumpCounter jumps(slave.deck->eventManager());
        const SyncModifier& slaveSync = *slave.deck->stack().syncModifier();

        // Both decks play in tempo sync for a while (a just-started slave
        // jumps into phase), then the slave turns to the mode's phase sync.
        constexpr int kSwitch = 16;
        const int blocks = kSwitch + static_cast<int>(3.0 * kRate / kBlock);
        const double q = c.mode == ulvo::SyncDefinitions::Bar ? 4.0 : 1.0;
        int settledAt = -1;
        int jumpsBefore = 0;
        double error = 0.0;
        double minFactor = 1.0;
        double maxFactor = 1.0;
        for (int b = 0; b < blocks; ++b) {
            if (b == kSwitch) {
                slave.deck->setSyncMode(c.mode);
                jumpsBefore = jumps.jumps;
                const double d = SyncModifier::phaseError(master.deck->beatToSyncTo(), slave.deck->beatToSyncTo(), q);
                // The tempo-sync block at 125 BPM moved the slave a little further.
                EXPECT_NEAR(d, c.expectedError, 0.002) << "the error the phase sync starts from";
            }
            group->updateSync(static_cast<int>(kBlock), static_cast<float>(kRate));
            master.block();
            slave.block();
            group->updatePostAudioSync(static_cast<int>(kBlock));
            if (b % 4 == 3) {
                master.deck->idle();
                slave.deck->idle();
            }
            if (b < kSwitch)
                continue;
            minFactor = std::min(minFactor, slaveSync.speedCorrectionFactor());
            maxFactor = std::max(maxFactor, slaveSync.speedCorrectionFactor());
            error = SyncModifier::phaseError(master.deck->beatToSyncTo(), slave.deck->beatToSyncTo(), q);
            if (settledAt < 0 && std::fabs(error) <= SyncModifier::kInPhase)
                settledAt = b - kSwitch;
        }
        const int phaseJumps = jumps.jumps - jumpsBefore;
        EXPECT_DOUBLE_EQ(slave.deck->tempo(), 120.0);
        EXPECT_LE(std::fabs(error), SyncModifier::kInPhase);
        ASSERT_GE(settledAt, 0);
        EXPECT_EQ(phaseJumps, c.jumps);
        EXPECT_GE(minFactor, SyncModifier::kMinCorrection);
        EXPECT_LE(maxFactor, SyncModifier::kMaxCorrection);
        const double seconds = (settledAt + 1) * kBlock / kRate;
        if (c.jumps == 0) {
            // A slave ahead (error below 0) slows down, one behind speeds up.
            if (c.expectedError < 0.0)
                EXPECT_LT(minFactor, 1.0);
            else
                EXPECT_GT(maxFactor, 1.0);
            EXPECT_LT(seconds, 2.0);
        }
        RecordProperty(std::string("secondsToPhase ") + c.name, std::to_string(seconds));
        std::printf("%s: in phase after %.3f s, factors %.4f..%.4f, %d jumps\n", c.name, seconds, minFactor, maxFactor,
            phaseJumps);
        group->removeSlave(s);
        group->removeMasterIfIsMaster(m);
    }
}

} // namespace
