#pragma once
// Slot 10: keeps the deck in tempo and phase with its sync group's master,
// and publishes the deck's beat and tempo when the deck is that master. It
// does nothing per frame: once per block the deck executes the group's
// master-info, master and slave calls as events on its stack, and the deck's
// and sync control's events update the stage's state.
//
// A slave in bar or beat sync takes the master's tempo, then its phase: by a
// speed correction of 0.9 to 1.1 spread over about 100 ms while the error is
// at most half a beat and the deck keeps playing, else by a jump. Reverse
// play, nudging, jumps that do not fit the quantum and, while other synced
// players play, scratching, loops that do not fit and edited grids turn to
// temporary tempo sync, which asks the sync control to switch the deck to
// tempo sync.
//
// Audio thread throughout (the idle side's events are queued); the events it
// sends are built on the handler's stack frame and executed at once. Grid
// updates of the decks it listens to reach it through the beat-grid stage's
// followers, so no thread edits another deck's listener table.

#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/syncevents.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/loopregion.h"
#include "playback/deck/position/playdirection.h"
#include "playback/deck/position/positionmodifierbase.h"
#include "playback/deck/position/stacklisteners.h"
#include "playback/sync/syncdefinitions.h"
#include "playback/sync/syncinfo.h"

#include "ulvo/refcounted.h"

#include <atomic>

class SyncModifier : public PositionModifierBase, public OtherStackListener
{
public:
    // A phase error at most this large (in beats) is left alone.
    static constexpr double kInPhase = 0.0002;
    // The smallest phase distance that is corrected (the beat keeper shows
    // beats closer than this in step with the sync beat).
    static constexpr double kMinDistanceForTempoCorrection = kInPhase;
    // Larger errors are snapped by a jump, smaller ones corrected by speed.
    static constexpr double kMaxSpeedCorrectedError = 0.5;
    static constexpr double kMinCorrection = 0.9;
    static constexpr double kMaxCorrection = 1.1;
    // The correction spreads the error over the whole blocks in this time, plus one.
    static constexpr double kCorrectionSeconds = 0.1;

    SyncModifier(PositionModifierStack* stack, unsigned int deckCount);
    ~SyncModifier() override;

    void process(double const&) override { }
    void reset() override;
    // After every jump of the stack, once the new beat is set.
    void jump(double const& distance, PositionModifierBase* source);
    // The deck's published beat (the slip position during an action,
    // mirrored within its bar in reverse).
    double beatToSyncTo() const noexcept;
    // Another deck's grid updates arrive through the beat-grid stage's
    // followers; nothing is subscribed on the other deck here.
    void registerAudioCallbackToOtherStacks(EventManager*) override { }
    void unregisterAudioCallbackToOtherStacks(EventManager*) override { }

    // Handlers, audio side.
    void syncModeOnActivationChanged(SyncEvents::SyncModeOnActivationChanged* e);
    void syncAsMaster(SyncEvents::SyncAsMaster* e);
    void canHaveSlaves(SyncEvents::CanHaveSlaves* e) { m_slavesAllowed = e->value; }
    void globalTempoLocked(SyncEvents::GlobalTempoLock* e) { m_globalTempoLock = e->value; }
    void syncAsSlave(SyncEvents::SyncAsSlave* e);
    void resetPhaseTo(SyncEvents::ResetPhaseTo* e) { m_syncInfo->setCurrentBeat(e->phase); }
    void requestMasterSyncInfo(SyncEvents::RequestMasterSyncInfo* e);
    void loopChanged(LoopEvents::LoopChanged* e);
    void inSlipModeActionChanged(SlipModeEvents::InActionChanged* e) { m_inSlipModeAction = e->value; }
    void play(PlaybackEvents::Play*);
    void stopEvent(PlaybackEvents::Stop*) { stop(); }
    void playDirectionChanged(PlaybackEvents::DirectionChange* e);
    void stopImmediately(PlaybackEvents::StopImmediately*) { stop(); }
    void beatGridUpdated(BeatGridEvents::BeatGridUpdated* e);
    void anyOtherDeckSynced(SyncEvents::AnyOtherSyncedDeckPlaying* e);
    void onScratchStart(ScratchEvents::Start*);
    void onScratchStop(ScratchEvents::Stop*);
    void onNudgeStart(NudgeEvents::Start*);
    void onNudgeStop(NudgeEvents::Stop*) { m_nudging = false; }
    void onPhaseResetToNextPlaybackPosition(SyncEvents::PhaseResetToNextPlaybackPosition*)
    {
        requestPhaseResetToNextPlaybackPosition();
    }
    void anyOtherDeviceSyncedAndPlayingChanged(SyncEvents::AnyOtherDeviceSyncedAndPlayingChanged* e);
    void onSlipModePause(SlipModeEvents::SlipModePause* e);
    void onQuickCueChanged(CueEvents::StateChanged* e);
    void slipModeJump(SlipModeEvents::LoopJumpEvent* e);
    void onTempoSyncAccepted(SyncEvents::TempoSyncAccepted*) { m_tempoSyncRequestPending = false; }
    void onTempoSyncDiscarded(SyncEvents::TempoSyncDiscarded*) { m_tempoSyncRequestPending = false; }

    // State, for the deck and tests.
    bool wasPlaying() const noexcept { return m_phaseWasAdvancing; }
    void setPhaseWasAdvancing(bool on) noexcept { m_phaseWasAdvancing = on; }
    bool playing() const noexcept { return m_playing; }
    bool lastSyncWasTempoSync() const noexcept { return m_lastSyncTempoOnly; }
    bool lastSyncWasMasterInGroup() const noexcept { return m_lastSyncAsMaster; }
    // Audio thread: whether syncAsMaster would leave every member as it is
    // (it ran last and nothing it sets or sends has changed since).
    bool syncAsMasterChangesNothing() const noexcept;
    bool temporaryTempoSync() const noexcept { return m_temporaryTempoSync; }
    bool tempoSyncRequestPending() const noexcept { return m_tempoSyncRequestPending; }
    bool transportRunning() const noexcept { return m_transportRunning; }
    bool anyOtherDeviceSyncedAndPlaying() const noexcept { return m_anyOtherDeviceSyncedAndPlaying; }
    bool loopAffectsSlavePlayback() const noexcept { return m_loopAffectsSlavePlayback; }
    double syncQuantization() const noexcept { return m_syncQuantization; }
    double speedCorrectionFactor() const noexcept { return m_speedCorrectionFactor; }
    // The jumps the phase sync made (any thread).
    long phaseJumps() const noexcept { return m_phaseJumps.load(std::memory_order_relaxed); }
    double lastSpeedCorrectionFactor() const noexcept { return m_lastSpeedCorrectionFactor; }
    const ulvo::SyncInfo& syncInfo() const noexcept { return *m_syncInfo; }
    // The stack's last jump call (its call step and distance).
    const StageCall& lastCall() const noexcept { return m_lastCall; }

    // The published beat b mirrored within its 4-beat bar: b - 2 fmod(b, 4) + 4.
    static double mirrorInBar(double beat) noexcept;
    // The phase error of `own` against `master` within the quantum q, from
    // -q/2 to q/2 (q > 0).
    static double phaseError(double master, double own, double q) noexcept;
    // The speed factor that plays `errorSamples` extra track samples over the
    // whole blocks of about 100 ms, clamped to 0.9..1.1 (NaN gives 1.1).
    static double correctionFactor(double errorSamples, double sampleRate, unsigned int blockFrames) noexcept;

private:
    static double quantizationFor(ulvo::SyncDefinitions::Mode mode) noexcept
    {
        return mode == ulvo::SyncDefinitions::Bar ? 4.0 : mode == ulvo::SyncDefinitions::Beat ? 1.0 : 0.0;
    }
    void updateSyncQuantization(ulvo::SyncDefinitions::Mode mode);
    bool loopRegionAffectsContinuousSlavePlayback(const ulvoDj::LoopRegion& region, double beat) const;
    void updateLoopStatus(const ulvoDj::LoopRegion& region, double beat);
    void performTempoSync(const ulvo::SyncInfo& group);
    void performBeatOrBarSync(const ulvo::SyncInfo& group, unsigned int frames);
    void updateTemporaryTempoSync();
    void requestSwitchToTempoSyncIfNeeded();
    void requestPhaseResetToNextPlaybackPosition();
    void requestDisableMasterIfNeeded(bool flag);
    void updateTransportRunning();
    void stop();
    bool masterPhaseResetNeeded() const noexcept;
    bool anyOtherPlaying() const noexcept { return m_anyOtherSyncedDeckPlaying || m_anyOtherDeviceSyncedAndPlaying; }
    void sendCorrectionIfChanged();
    void sendResetMasterPhase();
    void sendTransportRunning();
    void disableTempoSyncFromBeatGridUpdating();
    template <class E> void execute(E& e);

    bool m_phaseWasAdvancing = false;
    bool m_playing = false;
    bool m_lastSyncTempoOnly = false;
    bool m_lastSyncAsMaster = false;
    bool m_slavesAllowed = false;
    bool m_globalTempoLock = false;
    const ulvo::refptr<ulvo::SyncInfo> m_syncInfo;
    ulvo::SyncDefinitions::Mode m_syncModeOnActivation = ulvo::SyncDefinitions::Unset;
    double m_syncQuantization = 4.0;
    bool m_inSlipModeAction = false;
    double m_speedCorrectionFactor = 1.0;
    std::atomic<long> m_phaseJumps { 0 };
    double m_lastSpeedCorrectionFactor = 1.0;
    bool m_anyOtherSyncedDeckPlaying = false;
    bool m_temporaryTempoSync = false;
    bool m_loopAffectsSlavePlayback = false;
    bool m_scratching = false;
    bool m_nudging = false;
    bool m_tempoSyncFromBeatGridUpdating = false;
    ulvoDj::PlayDirection m_playDirection = ulvoDj::PlayDirection::Forward;
    bool m_anyOtherDeviceSyncedAndPlaying = false;
    bool m_jumpOutsideSyncQuantization = false;
    bool m_slipModePaused = false;
    bool m_cueing = false;
    bool m_transportRunning = false;
    bool m_tempoSyncRequestPending = false;
    StageCall m_lastCall;
};
