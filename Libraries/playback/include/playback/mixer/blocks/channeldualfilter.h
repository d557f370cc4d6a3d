#pragma once
// The channel's one-knob low-pass / high-pass filter. The knob values go
// to the kernel as they come (control thread; the kernel hands them to the
// audio thread whole); reset() prepares it for the stream's rate and gives
// it again the values set so far.

#include "playback/djfx/dualfilter.h"
#include "playback/dsp/dsp.h"

#include <atomic>

class ChannelDualFilter : public ulvo::Dsp
{
public:
    ChannelDualFilter();
    ~ChannelDualFilter() override;

    void setCutoff(float knob);
    void setResonance(float resonance);
    void setExtremeType(unsigned int type);

    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() final { }
    bool hasIdleWork() const noexcept final { return false; }
    void resync(long, double) override { }
    bool isSilentOnSilence() const noexcept override { return true; }
    bool reset(qkStreamInfo* info) override;

private:
    // The values given so far (NaN / kUnsetType: none yet).
    static constexpr unsigned int kUnsetType = ~0u;
    std::atomic<float> m_cutoff;
    std::atomic<float> m_resonance;
    std::atomic<unsigned int> m_extremeType { kUnsetType };
    djfx::DualFilter m_filter;
};
