#pragma once
// The cue (headphone) channel's first block: blends its input (the main
// mix, or the device's cue input) with the channels' cue sends, which
// arrive as side-chain input 0. Blend 0 is cue only, 1 main only; split,
// the left ear carries the cue and the right the main mix. Each further
// sender in a block lowers the cue by 3 dB. Gain changes glide, also those
// of a sender joining or leaving.
//
// setBlend and setSplitCue run on the control's thread and only write
// atomics; audio() takes them at block start.

#include "playback/dsp/sidechaindsp.h"

#include <atomic>

class CueMix : public ulvo::SideChainDsp
{
public:
    struct Gains {
        float mainLeft = 0.0f;
        float mainRight = 0.0f;
        float cueLeft = 1.0f;
        float cueRight = 1.0f;
    };

    explicit CueMix(unsigned int count = 1);
    ~CueMix() override;

    // Clamped to 0..1; a value that is not finite is refused.
    void setBlend(float blend);
    float blend() const noexcept { return m_blend.load(std::memory_order_relaxed); }
    void setSplitCue(bool split);
    bool splitCue() const noexcept { return m_split.load(std::memory_order_relaxed); }
    // The target gains for a blend: equal power, or the split ears.
    static Gains targetsFor(float blend, bool split) noexcept;
    // The cue factor for n senders in a block: 10^((n - 1) * -3 / 20).
    static float cueFactor(float senders) noexcept;

    // Targets taken, every gain at its target, no ramp.
    bool reset(qkStreamInfo* info) override;
    void sidechainAudio(unsigned int numIn, float** in, unsigned int frames, unsigned int index, long& status,
        long offset) noexcept override;
    // Overwrites its output (from the offset); needs two channels in and out.
    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() final { }
    bool hasIdleWork() const noexcept final { return false; }

    // Rendering thread. The current cue gains include the senders' factor,
    // the targets are the blend's alone.
    const Gains& currentGains() const noexcept { return m_current; }
    const Gains& targetGains() const noexcept { return m_target; }
    bool rampPending() const noexcept { return m_ramping || m_changed.load(std::memory_order_relaxed); }

private:
    void takeTargets() noexcept;

    std::atomic<bool> m_split { false };
    std::atomic<float> m_blend { 0.0f };
    std::atomic<bool> m_changed { true };
    float m_senders = 0.0f;
    float m_appliedFactor = 1.0f;
    Gains m_target;
    Gains m_current;
    bool m_ramping = false;
};
