#pragma once
// The surround downmix: folds a 5.1 stream towards stereo. The rear pair,
// the centre and the LFE are each mixed into L and R or kept on their own
// buffers, with a level for every channel, a width for the front and for the
// rear pair and an output trim. A folded group's buffers are silenced and its
// layout bit cleared, so later parts see the reduced layout.
//
// Threads. setParameter stores targets as relaxed atomics and raises the
// glide request; render glides the gains towards them with the base's
// smoothing step. render and reset allocate, lock and log nothing.

#include "soundengine/framework/zqeffect.h"

#include <atomic>

class SurroundDownmix : public ZqEffect
{
public:
    enum Parameter : int {
        kLevelL = 0,
        kLevelR,
        kWidthLR,
        kLevelLs,
        kLevelRs,
        kWidthLsRs,
        kDownmixLsRs,
        kLevelC,
        kDownmixC,
        kLevelLFE,
        kDownmixLFE,
        kOutput,
        kParameters, // 12
    };
    // The glided values: six channel gains and two width factors.
    enum Value : int {
        kFrontLeft = 0,
        kFrontRight,
        kRearLeft,
        kRearRight,
        kCentre,
        kLfe,
        kFrontWidth,
        kRearWidth,
        kValues
    };

    SurroundDownmix(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~SurroundDownmix() override;

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    float target(Value v) const noexcept { return m_target[v].load(std::memory_order_relaxed); }
    // Rendering side (and tests).
    float current(Value v) const noexcept { return m_current[v]; }

private:
    void updateLevels() noexcept;
    // One block's per-frame increments; false when every value has settled.
    bool startGlide(long frames) noexcept;

    std::atomic<float> m_target[kValues] {};
    std::atomic<float> m_outputGain { 1.0f };
    std::atomic<bool> m_foldRear { true };
    std::atomic<bool> m_foldCentre { true };
    std::atomic<bool> m_foldLfe { true };
    std::atomic<bool> m_glide { false };

    // Rendering side.
    float m_current[kValues] {};
    float m_step[kValues] {};
};
