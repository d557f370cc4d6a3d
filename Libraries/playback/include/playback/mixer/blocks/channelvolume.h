#pragma once
// The channel's smoothed stereo gain (trim, main, cue and sub-mix volumes)
// and the channel fader that follows the hardware mixer's fader law.
//
// Setters run on the control's thread and only write the target; audio()
// takes it once per block and ramps to it over that block.

#include "playback/dsp/dsp.h"
#include "playback/mixer/fadercurves.h"

#include <atomic>

class ChannelVolume : public ulvo::Dsp
{
public:
    ChannelVolume() = default;
    ~ChannelVolume() override;

    // Linear gain (1 = unity); a value that is not finite is refused.
    virtual void setTargetVolume(float gain);
    virtual float targetVolume() const;
    // Whether setTargetVolume takes a fader position that the block turns
    // into a gain itself, rather than the gain.
    virtual bool takesFaderPosition() const noexcept { return false; }

    // From the offset: a per-frame ramp from the current gain to the target
    // (frame i gets current + i * (target - current) / frames), a bit-exact
    // copy at unity, else a constant gain.
    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() final { }
    bool hasIdleWork() const noexcept final { return false; }
    void resync(long, double) override { }
    bool isSilentOnSilence() const noexcept override { return true; }

    // Rendering thread: the gain the last block ended on.
    float currentVolume() const noexcept { return m_current; }

private:
    float m_current = 1.0f;
    std::atomic<float> m_target { 1.0f };
};

class RVM2000ChannelFader : public ChannelVolume
{
public:
    RVM2000ChannelFader();
    ~RVM2000ChannelFader() override;

    // The fader position 0..1 (control thread); the gain glides to the
    // fader law's value.
    void setTargetVolume(float position) override;
    float targetVolume() const override;
    bool takesFaderPosition() const noexcept override { return true; }
    // Before the first block, also takes the position given so far at once.
    bool reset(qkStreamInfo* info) override;
    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;

private:
    // The position the fader was last given.
    std::atomic<float> m_position;
    std::atomic<bool> m_rendered { false };
    djfx::ChannelFader m_fader;
};
