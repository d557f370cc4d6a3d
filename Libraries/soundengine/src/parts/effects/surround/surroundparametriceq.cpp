#include "soundengine/parts/effects/surround/surroundparametriceq.h"

SurroundParametricEQ::SurroundParametricEQ(qkDSP_Parent* parent, qkStreamInfo* info)
    : ParametricEQ(kMainChannels, parent, info)
{
}

const char* SurroundParametricEQ::getData(long id, long& size)
{
    if (id == kCopyCurveId) {
        size = 0;
        return nullptr;
    }
    return ParametricEQ::getData(id, size);
}

void SurroundParametricEQ::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    const bool inputSilent = (flags & kInputSilent) != 0;
    if (!tailContinues(flags, frames) && settled()) {
        // Tail over and no glide left: nothing written.
        flags |= kOutputSilent;
        return;
    }
    flags &= ~kOutputSilent;
    if (inputSilent)
        flags |= kFiveChannelLayout;
    process(in, out, frames, offset);
}
