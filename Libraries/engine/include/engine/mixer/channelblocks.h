#pragma once
// The channel blocks as the mixer channels hold them. Their own processing
// (gain, tone, metering, limiting, recording, effects,
// the zone player's track) is not built yet: each passes the signal through
// in its slot, and the side-chain blocks route as their slots require.

#include "engine/dsp/passthroughdsp.h"
#include "engine/dsp/sidechaindsp.h"
#include "engine/mixer/crossfader.h"

#include <atomic>

class ChannelVolume : public ulvo::PassThroughDsp
{
};
class ChannelEqualizer : public ulvo::PassThroughDsp
{
};
class ChannelDualFilter : public ulvo::PassThroughDsp
{
};
class ChannelMeter : public ulvo::PassThroughDsp
{
};
class RVM2000ChannelFader : public ulvo::PassThroughDsp
{
};
class ChannelDJFx : public ulvo::PassThroughDsp
{
};
class ChannelLimiter : public ulvo::PassThroughDsp
{
};
class ChannelRecorder : public ulvo::PassThroughDsp
{
};
class ChannelMetronome : public ulvo::PassThroughDsp
{
};
class ZonePlayer : public ulvo::PassThroughDsp
{
};

// Sends the post-fader signal to the main crossfader for the sides the
// channel is assigned to; assigned to none, it leaves the channel as it is.
class ChannelCrossfadeSender : public ulvo::SideChainSenderDsp
{
public:
    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    bool isSilentOnSilence() const noexcept override { return true; }
};

// The cue channel's first block: the input (the main mix) at √blend plus the
// cue sends at √(1 − blend); blend 0 is cue only, 1 main only.
class CueMix : public ulvo::SideChainDsp
{
public:
    explicit CueMix(unsigned int count = 1);
    void setBlend(float blend) noexcept { m_blend.store(blend, std::memory_order_relaxed); }
    float blend() const noexcept { return m_blend.load(std::memory_order_relaxed); }
    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;

private:
    std::atomic<float> m_blend { 0.0f };
};
