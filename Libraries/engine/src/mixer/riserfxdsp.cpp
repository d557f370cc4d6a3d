#include "engine/mixer/riserfxdsp.h"

#include "soundengine/framework/zqpatch.h"

#include <algorithm>
#include <cstring>

RiserFXDSP::RiserFXDSP(const ZqStreamInfo& streamInfo, int instanceNumber, LocationControl* locations, StateMap* map,
    const ZqPartFactory* factory)
    : ZqVantorInstance(streamInfo, instanceNumber, locations, map, factory)
{
}

RiserFXDSP::~RiserFXDSP() = default;

void RiserFXDSP::audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames,
    long& status, long offset) noexcept
{
    // The channel passes through; the patch's sound is added to it.
    if (in && out) {
        const unsigned int channels = std::min(numIn, numOut);
        for (unsigned int c = 0; c < channels; ++c) {
            if (in[c] && out[c] && in[c] != out[c])
                std::memcpy(out[c] + offset, in[c] + offset, sizeof(float) * frames);
        }
    }
    // An inactive riser (its part muted) adds nothing; its part still takes
    // its MIDI and keeps its time.
    if (const ZqPatch* patch = zqPatch(); patch && patch->partMuted(0)) {
        renderPatches(static_cast<int>(frames));
        return;
    }
    ZqVantorInstance::audio(numIn, in, numOut, out, frames, status, offset);
}

bool RiserFXDSP::resetBlock(qkStreamInfo* info)
{
    return ZqVantorInstance::resetBlock(info);
}

void RiserFXDSP::idle()
{
    ZqVantorInstance::idle();
}
