#include "engine/mixer/riserfxdsp.h"

#include <cstring>

RiserFXDSP::RiserFXDSP(const ZqStreamInfo& streamInfo, int instanceNumber, LocationControl* locations, StateMap* map,
    const ZqPartFactory* factory)
    : ZqVantorInstance(streamInfo, instanceNumber, locations, map, factory)
{
}

RiserFXDSP::~RiserFXDSP() = default;

void RiserFXDSP::audio(float** inputs, float** outputs, int channels, int frames) noexcept
{
    renderPatches(frames);
    if (!inputs || !outputs || frames <= 0)
        return;
    for (int c = 0; c < channels; ++c) {
        if (inputs[c] && outputs[c] && inputs[c] != outputs[c])
            std::memcpy(outputs[c], inputs[c], sizeof(float) * static_cast<size_t>(frames));
    }
}

void RiserFXDSP::reset()
{
    ulvo::Dsp::reset();
}

void RiserFXDSP::idle()
{
    idlePatches();
}
