#pragma once
// The pumper part: ducks its input in time with the beat, the pumping of a
// side-chained compressor without a side chain. A countdown runs to the next
// trigger on the stream's beat grid (Speed triggers per beat, anchored at the
// reference beat, restarting every bar, moved by the Shift offset in ms). At
// a trigger the gain falls from where it is towards the floor (1 - Depth)²
// over the attack, holds and recovers to 1 over the release on a curve of
// exponent 100^ReleaseShape, evaluated every 20 frames and interpolated.
//
// Threads. Parameters come from the control side and are kept as relaxed
// atomics; what touches more than one render field (a manual trigger, the
// countdown re-armed by AutoOn) goes through the part's command queue, which
// the next block drains first. render, reset and resync allocate, lock and
// log nothing.

#include "soundengine/framework/zqeffect.h"

#include "ulvo/lockfreequeue.h"

#include <array>
#include <atomic>
#include <cstdint>

class Pumper : public ZqEffect
{
public:
    enum Parameter : int {
        kDepth = 0,
        kAttackTime,
        kHoldTime,
        kReleaseTime,
        kReleaseShape,
        kAutoOn,
        kShift,
        kSpeed,
        kTrigger,
        kParameters, // 9
    };
    enum Stage : int { kAttack = 0, kHold, kRelease, kIdle };
    // Data ids (getData only).
    static constexpr long kCurveChanges = 10;
    static constexpr long kSecondsSinceTrigger = 11;
    // No trigger pending.
    static constexpr std::int64_t kNoTrigger = -1;

    static constexpr std::array<float, 11> triggersPerBeat { 0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f,
        8.0f, 12.0f };
    // 0.9^kCurveScale = 0.01, both as the float the envelope computes with.
    static constexpr float kCurveScale = 43.708691f;
    static constexpr float kLogBase = -0.10536052f;
    static constexpr float kHoldLevel = 0.01f;
    // 0.9^kCurveScale in float: where the release starts (not kHoldLevel).
    static constexpr float kReleaseStartLevel = 0.0099999886f;

    Pumper(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Pumper() override;

    const char* getData(long id, long& size) override;
    void setParameter(long index, float value) override;

    void reset(qkStreamInfo* info) noexcept override;
    // Updates the frames per beat; a jump (or a transport change) re-aligns
    // the countdown, a tempo change alone leaves it running.
    void resync(long flags, double beatJump) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Frames from the stream's block position (plus `frameInBlock` frames) to
    // the next grid trigger, at least 1; kNoTrigger while the stream has no
    // positive, finite tempo and bar.
    std::int64_t getNextTriggerFrames(long frameInBlock = 0) const noexcept;

    // Rendering side (and tests): the envelope's state.
    std::int64_t countdown() const noexcept { return m_countdown; }
    int stage() const noexcept { return m_stage; }
    float gain() const noexcept { return m_gain; }
    float framesPerBeat() const noexcept { return m_framesPerBeat; }

    // Either side: the converted settings.
    float depthGain() const noexcept { return m_floorTarget.load(std::memory_order_relaxed); }
    float attackSeconds() const noexcept { return (getParameter(kAttackTime) + 0.01f) * 0.1f; }
    float holdSeconds() const noexcept
    {
        const float v = getParameter(kHoldTime);
        return (v * v + 0.001f) * 0.5f;
    }
    float releaseSeconds() const noexcept
    {
        const float v = getParameter(kReleaseTime);
        return v * v + 0.01f;
    }
    float shiftMs() const noexcept { return m_shiftMs.load(std::memory_order_relaxed); }
    float speed() const noexcept { return m_triggersPerBeat.load(std::memory_order_relaxed); }

private:
    enum class Command : int { Trigger, Rearm };

    void apply(long index, float value) noexcept;
    void drainCommands() noexcept;
    void trigger() noexcept;
    // The countdown after the trigger that fired at `frameInBlock`: to the
    // grid point after the one it served.
    std::int64_t framesAfterTrigger(long frameInBlock) const noexcept;
    float envelopeValue() noexcept;
    void advance() noexcept;
    void takeFramesPerBeat() noexcept;
    bool gridUsable() const noexcept;

    // Control side → render (single values).
    std::atomic<float> m_floorTarget { 0.04f };
    std::array<std::atomic<float>, 4> m_rates {}; // per frame, by stage; idle stays 0
    std::atomic<float> m_exponent { 1.0f };
    std::atomic<bool> m_autoOn { true };
    std::atomic<float> m_shiftMs { 0.0f };
    std::atomic<float> m_triggersPerBeat { 1.0f };
    std::atomic<std::int64_t> m_curveChanges { 0 };
    std::atomic<float> m_secondsSinceTrigger { 0.0f };
    ulvo::thread::BoundedQueue<Command> m_commands { 64 };

    // Rendering side.
    float m_framesPerBeat = 22050.0f;
    std::int64_t m_countdown = 22050;
    int m_stage = kIdle;
    float m_progress = 1.0f;
    float m_gain = 1.0f;
    float m_floor = 0.04f;
    float m_range = 1.0f;
    float m_lastEnvelope = 1.0f;
    float m_previousPoint = kReleaseStartLevel;
    float m_nextPoint = kReleaseStartLevel;
    float m_segmentPhase = 1.0f;

    // The control side's copies for getData.
    std::int32_t m_curveChangesOut = 0;
    float m_secondsOut = 0.0f;
};
