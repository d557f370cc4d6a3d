#include "engine/mixer/channelblocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void ChannelCrossfadeSender::audio(unsigned int, float**, unsigned int, float**, unsigned int, long&, long) noexcept { }

CueMix::CueMix(unsigned int count)
    : ulvo::SideChainDsp(count)
{
}

void CueMix::audio(
    unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long&, long) noexcept
{
    if (numIn != 2 || numOut != 2 || !in || !out || numSidechains() == 0)
        return;
    const float b = std::clamp(blend(), 0.0f, 1.0f);
    const float mainGain = std::sqrt(b);
    const float cueGain = std::sqrt(1.0f - b);
    float** side = sidechainBuffer(0)->data();
    const bool cue = received(0);
    for (int c = 0; c < 2; ++c) {
        const float* x = in[c];
        const float* s = side[c];
        float* o = out[c];
        if (cue) {
            for (unsigned int i = 0; i < frames; ++i)
                o[i] = mainGain * x[i] + cueGain * s[i];
        } else if (mainGain == 0.0f) {
            std::memset(o, 0, sizeof(float) * frames);
        } else {
            for (unsigned int i = 0; i < frames; ++i)
                o[i] = mainGain * x[i];
        }
    }
    consume(0, frames);
}
