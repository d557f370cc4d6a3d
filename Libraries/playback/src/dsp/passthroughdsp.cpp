#include "playback/dsp/passthroughdsp.h"

#include <algorithm>
#include <cstring>

namespace ulvo
{

PassThroughDsp::~PassThroughDsp() = default;

void PassThroughDsp::audio(
    unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long&, long offset) noexcept
{
    if (in == out || !in || !out) // in place: nothing to do
        return;
    const unsigned int channels = std::min(numIn, numOut);
    for (unsigned int c = 0; c < channels; ++c) {
        if (in[c] && out[c] && in[c] != out[c])
            std::memmove(out[c] + offset, in[c] + offset, sizeof(float) * frames);
    }
}

} // namespace ulvo
