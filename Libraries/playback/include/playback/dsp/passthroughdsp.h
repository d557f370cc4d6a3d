#pragma once
// A block that leaves the signal as it is (copies it when input and output
// differ). The channel blocks whose processing is not built yet take their
// slots as pass-through blocks.

#include "playback/dsp/dsp.h"

namespace ulvo
{

class PassThroughDsp : public Dsp
{
public:
    PassThroughDsp() = default;
    ~PassThroughDsp() override;

    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() override { }
    void resync(long, double) override { }
    bool isSilentOnSilence() const noexcept override { return true; }
};

} // namespace ulvo
