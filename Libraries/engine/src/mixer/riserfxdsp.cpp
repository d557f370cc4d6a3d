#include "engine/mixer/riserfxdsp.h"

#include <algorithm>
#include <cstring>

RiserFXDSP::RiserFXDSP(const ZqStreamInfo& streamInfo, int instanceNumber, LocationControl* locations, StateMap* map,
    const ZqPartFactory* factory)
    : ZqVantorInstance(streamInfo, instanceNumber, locations, map, factory)
{
}

RiserFXDSP::~RiserFXDSP() = default;

void RiserFXDSP::audio(
    unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long&, long offset) noexcept
{
    renderPatches(static_cast<int>(frames));
    if (!in || !out)
        return;
    const unsigned int channels = std::min(numIn, numOut);
    for (unsigned int c = 0; c < channels; ++c) {
        if (in[c] && out[c] && in[c] != out[c])
            std::memcpy(out[c] + offset, in[c] + offset, sizeof(float) * frames);
    }
}

void RiserFXDSP::silentStep(unsigned int frames) noexcept
{
    renderPatches(static_cast<int>(frames));
}

bool RiserFXDSP::resetBlock(qkStreamInfo* info)
{
    return ZqVantorInstance::resetBlock(info);
}

void RiserFXDSP::idle()
{
    ZqInstance::idle();
}
