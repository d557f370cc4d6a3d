#pragma once
// The stereo pan-trim: re-pans the two input channels separately, each with
// a level, a position between the two outputs (a linear law) and a polarity
// switch per output. Buffers 0 and 1 only.
//
// Threads. setParameter stores the four gain targets as relaxed atomics and
// raises the glide request; render glides towards them with the base's
// smoothing step. render and reset allocate, lock and log nothing.

#include "soundengine/framework/zqeffect.h"

#include <atomic>

class StereoPanTrim : public ZqEffect
{
public:
    enum Parameter : int { kLevelL = 0, kPanL, kPhaseLL, kPhaseLR, kLevelR, kPanR, kPhaseRL, kPhaseRR, kParameters };
    // Left to left, left to right, right to left, right to right.
    enum Gain : int { kLL = 0, kLR, kRL, kRR, kGains };

    StereoPanTrim(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~StereoPanTrim() override;

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    float target(Gain g) const noexcept { return m_target[g].load(std::memory_order_relaxed); }
    float current(Gain g) const noexcept { return m_current[g]; }

private:
    void updateGroup(bool right) noexcept;

    std::atomic<float> m_target[kGains] {};
    std::atomic<bool> m_glide { false };
    float m_current[kGains] {};
    float m_step[kGains] {};
};
