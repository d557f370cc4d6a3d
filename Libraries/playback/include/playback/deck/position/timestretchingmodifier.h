#pragma once
// Slot 13: drives the deck's stretch fader without ever moving the play
// position. It computes the speed the fader plays at (tempo / the grid's
// tempo at the beat x nudge x sync's correction, at least 0.001), hands
// over the key change's pitch, locks the stretcher's speed to 1 while the
// key is not locked (the fader then only resamples), decides when to fade
// to stretched or unstretched play (key lock, scratching, a platter moved
// while paused, loops of at most 31.25 ms of playback), gives the fader
// the effective play direction and asks it to crossfade jumps longer than
// three frames at the current speed; inside a loop it tells the fader the
// wrap ahead, so the stretcher primes it before it comes. On the idle side
// it asks the reader to keep the audio around a point the deck may jump to
// resident, and the fader to build what priming ahead needs.
//
// Audio thread: process, the jump calls, reset, setElastique once the deck
// renders, and every handler but createPreBufferAt (idle side, or the cue
// stage's direct call on the audio thread). No lock, no allocation.

#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/timestretchingevents.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/loopregion.h"
#include "playback/deck/position/playdirection.h"
#include "playback/deck/position/positionmodifierbase.h"
#include "playback/deck/position/stacklisteners.h"

#include "trackdata/beatgrid/beatgrid.h"

#include "ulvo/refcounted.h"

#include <atomic>
#include <limits>
#include <memory>

class ElastiqueFader;

class TimeStretchingModifier : public PositionModifierBase
{
public:
    static constexpr double kMinimumSpeed = 0.001;
    // A loop that lasts at most this long at the applied speed plays unstretched.
    static constexpr double kShortLoopSeconds = 0.03125;
    // Jumps of at most this many frames at the applied speed are played through.
    static constexpr double kJumpFadeFrames = 3.0;

    explicit TimeStretchingModifier(PositionModifierStack* stack);
    ~TimeStretchingModifier() override;

    void process(double const& beat) override;
    // Only a speed not yet handed to the fader reaches outside the stage.
    bool processTouchesOnlyTheStack() const noexcept override { return m_speed == m_appliedSpeed || !m_fader; }
    bool followsTheBeat() const noexcept override { return true; }
    void followRun(const double* beats, unsigned int count) noexcept override;
    // Idle thread: logs what the stretcher logged on the audio thread.
    void idle() override;
    void reset() override;
    // The deck's fader (empty without stretching); takes the pitch and the
    // direction at once.
    void setElastique(std::shared_ptr<ElastiqueFader> const& fader);
    // A stage's quantised jump armed to `beat` (NaN: fired or dropped), which
    // the fader then primes ahead.
    void foreseeQuantisedJump(double beat) noexcept;
    // Every jump of the stack, twice (around the loop stage's call).
    void jumpTo(double const& target, PositionModifierBase* origin);
    // Audio thread (the cue stage): keeps the audio around the beat resident,
    // through the stack's reader.
    void createPreBufferAt(double const& beat, ElastiqueUtils::PreBufferPurpose purpose) noexcept;
    // Idle thread: the reader the idle side's pre-buffers go to (the stack's
    // own reader changes on the audio thread). The stack's owner and the
    // idle side of a stack start set it; a deck that starts the stack inside
    // an event of its own runs that start's idle side, or calls this.
    void setIdleSideReader(std::shared_ptr<BeatAudioReaderBase> reader);
    const std::shared_ptr<BeatAudioReaderBase>& idleSideReader() const noexcept { return m_idleReader; }
    // Idle thread: the grid of the idle-side reader's track, which turns the
    // idle side's pre-buffer beats into frames (null: none are made there).
    void setIdleSideGrid(ulvo::refptr<BeatGrid> grid) { m_idleGrid = std::move(grid); }

    // Handlers.
    void onCreatePreBufferAt(TimeStretchingEvents::CreatePreBufferAt* e);
    // Idle side of a track start: its reader and grid become the idle side's.
    void onStartIdle(StackEvents::Start* e)
    {
        setIdleSideReader(e->installed);
        setIdleSideGrid(e->installedGrid);
    }
    void tempoChange(PlaybackEvents::TempoChange* e);
    void loopChanged(LoopEvents::LoopChanged* e);
    void playStateChanged(PlaybackEvents::PlayStateChanged* e);
    void cueStateChanged(CueEvents::StateChanged* e);
    void scratchStart(ScratchEvents::Start*) { startScratch(); }
    void scratchStop(ScratchEvents::Stop*) { stopScratch(); }
    void keyLockActive(TimeStretchingEvents::KeyLockActive* e);
    void nudge(NudgeEvents::Nudge* e);
    void tempoCorrection(PlaybackEvents::TempoCorrection* e);
    void jumpEvent(JumpEvents::Jump* e);
    void nudgeStop(NudgeEvents::Stop*);
    void pitchChanged(TimeStretchingEvents::PitchChanged* e);
    void sampleRateChanged(TimeStretchingEvents::SampleRateChanged* e);
    void beatGridDiscontinuityOccured(BeatGridEvents::BeatGridDiscontinuity*);
    void directionChange(PlaybackEvents::DirectionChange* e);
    void scratchDirectionChange(ScratchEvents::DirectionChange* e);
    void onStartMovePaused(ScratchEvents::StartMovePaused*);
    void onStopMovePaused(ScratchEvents::StopMovePaused*) { m_movePaused = false; }
    void slipModeActiveChanged(SlipModeEvents::ActiveChangeEvent* e) { m_slipModeActive = e->value; }

    double speed() const noexcept { return m_speed; }
    double appliedSpeed() const noexcept { return m_appliedSpeed; }
    double baseSpeed() const noexcept { return m_baseSpeed; }
    double pitch() const noexcept { return m_pitch; }
    double appliedPitch() const noexcept { return m_appliedPitch; }
    bool keyLock() const noexcept { return m_keyLock; }
    bool speedLocked() const noexcept { return m_speedLocked; }
    bool shortLoop() const noexcept { return m_shortLoop; }
    bool belowSpeedThreshold() const noexcept { return m_belowSpeedThreshold; }
    bool scratching() const noexcept { return m_scratching; }
    ulvoDj::PlayDirection stretcherDirection() const noexcept { return m_stretcherDirection; }
    const std::shared_ptr<ElastiqueFader>& fader() const noexcept { return m_fader; }

    // The stack's last jump call (its call step and target) and the step of
    // the first of the two calls of that jump, to follow the order of a
    // jump's notifications.
    const StageCall& lastCall() const noexcept { return m_lastCall; }
    long firstCallStep() const noexcept { return m_firstCallStep; }
    // The last pre-buffer asked for, and how many so far.
    struct PreBuffer {
        double beat = 0.0;
        int purpose = 0;
    };
    PreBuffer lastPreBuffer() const noexcept
    {
        return { m_lastPreBufferBeat.load(std::memory_order_relaxed),
            m_lastPreBufferPurpose.load(std::memory_order_relaxed) };
    }
    long preBuffers() const noexcept { return m_preBuffers.load(std::memory_order_relaxed); }

private:
    void processSpeedChange(double beat);
    void processPitchChange();
    void updateTempoAndBaseSpeed(double tempo, double beat);
    void calculateSpeed() noexcept;
    void evaluateCurrentLoopRegion(double beat);
    void performElastiqueJumpToBeat(double beat, PositionModifierBase* origin);
    void updateDirectionInElastique(bool first, bool second);
    void requestFadeToStretchedIfNeeded();
    void lockSpeed(bool on);
    // Reports a change of "below the threshold"; returns whether it is below.
    bool checkSpeedThreshold(double speed);
    void startScratch();
    void stopScratch();
    void noteJumpCall(double target) noexcept;
    // Tells the fader the jump a loop will make next (or that none is foreseen).
    void foreseeLoopWrap() noexcept;

    std::shared_ptr<ElastiqueFader> m_fader;
    double m_speed = 1.0;
    double m_appliedSpeed = 1.0;
    double m_baseSpeed = 1.0;
    double m_nudgeFactor = 1.0;
    double m_tempoCorrection = 1.0;
    double m_appliedPitch = 1.0;
    double m_pitch = 1.0;
    double m_lastBeat = -1.0;
    bool m_speedLocked = false;
    bool m_keyLock = true;
    bool m_scratching = false;
    double m_tempo = 0.0; // set from the playback stage
    ulvoDj::PlayDirection m_playDirection = ulvoDj::PlayDirection::Forward;
    ulvoDj::PlayDirection m_scratchDirection = ulvoDj::PlayDirection::Forward;
    ulvoDj::PlayDirection m_stretcherDirection = ulvoDj::PlayDirection::Forward;
    ulvoDj::LoopRegion m_loopRegion;
    bool m_playing = false;
    bool m_cueing = false;
    bool m_shortLoop = false;
    bool m_slipModeActive = false;
    bool m_belowSpeedThreshold = false;
    bool m_movePaused = false;
    double m_armedJumpBeat = std::numeric_limits<double>::quiet_NaN();
    std::unique_ptr<PlayDirectionObserver> m_directionObserver;
    TimeStretchingEvents::BelowSpeedThresholdChanged m_belowEvent;

    StageCall m_lastCall;
    long m_firstCallStep = 0;
    void notePreBuffer(double beat, int purpose) noexcept;
    void prepareRateChange(const std::shared_ptr<ElastiqueFader>& fader);
    std::shared_ptr<BeatAudioReaderBase> m_idleReader;
    ulvo::refptr<BeatGrid> m_idleGrid;
    // A key change that came without a stretcher for the stage's fader: the
    // idle step builds one (the audio thread never reconfigures the pitch).
    // The count of key changes tells a stale second try from a current one.
    long m_pitchChanges = 0;
    std::atomic<double> m_pitchToPrepare { 0.0 };
    std::atomic<long> m_pitchToPrepareOf { -1 };
    // Idle side: the rate change sent last and the fader it was for (compared
    // only), so that one pending change is prepared once.
    const ElastiqueFader* m_rateChangeFader = nullptr;
    double m_rateChangeRate = 0.0;
    // Written by either side.
    std::atomic<double> m_lastPreBufferBeat { 0.0 };
    std::atomic<int> m_lastPreBufferPurpose { 0 };
    std::atomic<long> m_preBuffers { 0 };
};
