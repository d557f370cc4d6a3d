#pragma once
// The channel's one-knob low-pass / high-pass filter. The knob values go
// to the kernel as they come; reset() prepares it for the stream's rate.

#include "engine/dsp/dsp.h"
#include "engine/mixer/djfxchannelkernels.h"

class ChannelDualFilter : public ulvo::Dsp
{
public:
    ChannelDualFilter();
    ~ChannelDualFilter() override;

    void setCutoff(float knob) { m_filter.setFreq(knob); }
    void setResonance(float resonance) { m_filter.setResonance(resonance); }
    void setExtremeType(unsigned int type) { m_filter.setExtremeType(type); }

    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() override { }
    void resync(long, double) override { }
    bool isSilentOnSilence() const noexcept override { return true; }
    bool reset(qkStreamInfo* info) override;

private:
    djfx::DualFilter m_filter;
};
