#pragma once
// The channel's stereo peak meter: each side's absolute samples go through
// a peak follower with a 150 ms release; the block leaves the signal as it is.
// left() and right() are read from the control's thread.

#include "playback/dsp/dsp.h"

#include "soundengine/dsp/envelopes.h"

#include <atomic>

class ChannelMeter : public ulvo::Dsp
{
public:
    static constexpr float kReleaseMs = 150.0f;

    ChannelMeter();
    ~ChannelMeter() override;

    // Linear peak levels (1 = full scale) at the end of the last block.
    float left() noexcept
    {
        const float v = m_left.load(std::memory_order_relaxed);
        m_lastLeft.store(v, std::memory_order_relaxed);
        return v;
    }
    float right() noexcept
    {
        const float v = m_right.load(std::memory_order_relaxed);
        m_lastRight.store(v, std::memory_order_relaxed);
        return v;
    }
    float lastReadLeft() const noexcept { return m_lastLeft.load(std::memory_order_relaxed); }
    float lastReadRight() const noexcept { return m_lastRight.load(std::memory_order_relaxed); }

    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() final { }
    bool hasIdleWork() const noexcept final { return false; }
    void resync(long, double) override { }
    // Skipped on silence, the levels still fall by the release.
    bool isSilentOnSilence() const noexcept override { return true; }
    void silentStep(unsigned int frames) noexcept override;
    // Levels to 0 and the followers made anew for the stream's rate.
    bool reset(qkStreamInfo* info) override;

private:
    std::atomic<float> m_lastLeft { 0.0f };
    std::atomic<float> m_lastRight { 0.0f };
    std::atomic<float> m_left { 0.0f };
    std::atomic<float> m_right { 0.0f };
    ulvoEnvelopes::FirstOrderPeak m_leftPeak;
    ulvoEnvelopes::FirstOrderPeak m_rightPeak;
};
