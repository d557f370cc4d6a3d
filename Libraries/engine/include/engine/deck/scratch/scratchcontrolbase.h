#pragma once
// Base of every scratch source of a deck (jog wheel, mouse, motorised
// platter): its state with the receiver calls each change makes, the
// receiver while it holds the deck's connection, one block of per-sample
// platter angle increments in degrees, and the measured turns per minute.
//
// The sources are state nodes with an empty name under the deck's scratch
// hub, so their properties lie directly under the deck's path.
//
// Threads: state changes, receiver calls and the block work run on the
// audio thread; input threads only ask for the connection, publish flags
// and queue events.

#include "state/statenode.h"

#include <array>
#include <atomic>
#include <string>
#include <vector>

class ScratchControl;
class ScratchReceiver;
class StateMap;
struct PlayState;

class ScratchControlBase : public RefcountedStateNode
{
public:
    enum State : int {
        Idle = 0,
        Nudging = 1,
        PausedMove = 2,
        PhaseMove = 3,
        Scratching = 4,
        BackSpin = 5,
        ForwardSpin = 6,
        RampUp = 7,
        RampDown = 8,
        BackSpinRampDown = 9,
        ForwardSpinRampDown = 10,
    };
    // The largest block the angle buffer holds.
    static constexpr unsigned kMaxFrames = 2048;

    ScratchControlBase(ScratchControl* owner, const std::string& name, StateMap* map);
    ~ScratchControlBase() override;

    // Idle thread: the source's idle work.
    virtual void idle() { }
    // Audio thread (the hub applies rate changes there): the output rate.
    virtual void setSamplerate(float rate);
    // Audio thread, once per block while connected (the motorised source always).
    virtual void audio(float** outputs, unsigned frames, double beat);
    virtual void setPlaying(bool playing);
    virtual void setSpeedMultiplier(const double&) { }
    virtual void reset();
    virtual void setPlayState(const PlayState&) { }
    virtual void startScratching() { setState(Scratching); }
    // Idle thread: the hub's receiver changed (null when the deck exits).
    virtual void receiverChanged(ScratchReceiver*) { }

    // Asks the state change; see the .cpp for what the receiver is told.
    void setState(State s);
    void stopScratching() { setState(Idle); }
    void startRampUp() { setState(RampUp); }
    void stopRampUp() { setState(Idle); }
    void startRampDown() { setState(RampDown); }
    void stopRampDown() { setState(Idle); }
    void startNudging() { setState(Nudging); }
    void stopNudging() { setState(Idle); }
    void startPausedMove() { setState(PausedMove); }
    void stopPausedMove() { setState(Idle); }
    void startPhaseMove() { setState(PhaseMove); }
    void stopPhaseMove() { setState(Idle); }
    void setInForwardSpin(bool on) { setState(on ? ForwardSpin : Idle); }
    void setInBackwardSpin(bool on) { setState(on ? BackSpin : Idle); }
    void setInForwardSpinRampDown(bool on) { setState(on ? ForwardSpinRampDown : Idle); }
    void setInBackwardSpinRampDown(bool on) { setState(on ? BackSpinRampDown : Idle); }

    State state() const noexcept { return static_cast<State>(m_state.load(std::memory_order_acquire)); }
    bool nudging() const noexcept { return state() == Nudging; }
    bool pausedMove() const noexcept { return state() == PausedMove; }
    bool inPhaseMove() const noexcept { return state() == PhaseMove; }
    bool scratching() const noexcept { return state() == Scratching; }
    bool inBackSpin() const noexcept { return state() == BackSpin; }
    bool inForwardSpin() const noexcept { return state() == ForwardSpin; }
    bool inSpin() const noexcept { return inBackSpin() || inForwardSpin(); }
    bool inRampUp() const noexcept { return state() == RampUp; }
    bool inRampDown() const noexcept { return state() == RampDown; }
    bool inSpinRampDown() const noexcept { return state() == BackSpinRampDown || state() == ForwardSpinRampDown; }

    // Any thread: true when this source holds the connection or is given it.
    // Nothing is claimed while the output rate is unusable (0).
    bool requestReceiverConnection();
    // The same, with the connection's generation for the input it goes with:
    // read before the check, so an input that races a release carries the
    // generation that release ended.
    bool requestReceiverConnection(unsigned& generation);
    // Bumped each time the source gives the connection back: inputs queued
    // under an earlier generation are stale.
    unsigned connectionGeneration() const noexcept { return m_generation.load(std::memory_order_acquire); }
    // The hub only, when the connection is given back.
    void endConnectionGeneration() noexcept { m_generation.fetch_add(1, std::memory_order_acq_rel); }
    // When idle: gives the connection back and resets.
    void checkReleaseReceiverConnectionAndReset();
    // The hub's receiver while this source holds the connection, else null;
    // fetched at use, so a receiver change or release never leaves a stale copy.
    ScratchReceiver* receiver() const noexcept;

    float sampleRate() const noexcept { return m_sampleRate; }
    double turnsPerMinute() const noexcept { return m_turnsPerMinute; }
    // The accumulated platter angle, degrees.
    double angle() const noexcept { return m_angle; }
    const double* angleBuffer() const noexcept { return m_angles.data(); }
    bool isPlaying() const noexcept { return m_playing.load(std::memory_order_acquire); }
    ScratchControl* owner() const noexcept { return m_owner; }
    // Inputs dropped as unusable (not finite) since the last call; any thread.
    long takeDroppedInputs() noexcept { return m_droppedInputs.exchange(0, std::memory_order_relaxed); }

protected:
    // The property at `path`, observed; its current value is not taken (the
    // report made while observing comes before the caller stores the handle).
    ulvo::refptr<Property> getAndObserveProperty(const std::string& path);
    // The same for a property handed in (a preference); null without a map.
    ulvo::refptr<Property> observeProperty(ulvo::refptr<Property> property);
    // True while the state tree re-tells every observer its current state:
    // a move or a touch is an action then, not news, and is not taken.
    bool isObserverPass() const;
    void noteDroppedInput() noexcept { m_droppedInputs.fetch_add(1, std::memory_order_relaxed); }
    float elapsedMs() const noexcept { return m_elapsedMs.load(std::memory_order_relaxed); }
    // Audio thread only (the one writer of the elapsed time).
    void setElapsedMs(float ms) noexcept { m_elapsedMs.store(ms, std::memory_order_relaxed); }
    // Audio thread: the elapsed time grows by `ms`, starting from 0 when an
    // input thread noted a move since the last block.
    void advanceElapsedMs(float ms) noexcept
    {
        // Loaded before it is cleared: most blocks see no move.
        const bool moved = m_movedSinceBlock.load(std::memory_order_acquire)
            && m_movedSinceBlock.exchange(false, std::memory_order_acq_rel);
        const float base = moved ? 0.0f : elapsedMs();
        setElapsedMs(base + ms);
    }
    // Input threads: a move restarts the elapsed time at the next block.
    void noteMoved() noexcept { m_movedSinceBlock.store(true, std::memory_order_release); }
    bool movePending() const noexcept { return m_movedSinceBlock.load(std::memory_order_acquire); }

    ScratchControl* const m_owner;
    float m_inverseSampleRate = 1.0f / 44100.0f;
    float m_sampleRate = 44100.0f;
    // Cache-line aligned: the block is filled in vector-wide steps.
    alignas(64) std::array<double, kMaxFrames> m_angles {};
    double m_angle = 0.0;
    double m_previousAngle = 0.0;
    double m_turnsPerMinute = 0.0;

private:
    void leave(ScratchReceiver& r, State from, State to);
    static void enter(ScratchReceiver& r, State from, State to);

    // Milliseconds since the last touch, move or reset; the input threads read it.
    std::atomic<float> m_elapsedMs { 0.0f };
    std::atomic<bool> m_movedSinceBlock { false };
    std::atomic<unsigned> m_generation { 0 };
    std::atomic<bool> m_rateUsable { true };
    std::atomic<bool> m_playing { false };
    std::atomic<int> m_state { Idle };
    std::atomic<long> m_droppedInputs { 0 };
    std::vector<ulvo::refptr<Property>> m_observed;
};
