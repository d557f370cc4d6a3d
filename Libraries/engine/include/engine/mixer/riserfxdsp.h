#pragma once
// One riser effect of the main channel: a sound-engine instance run as a
// block of the channel's DSP chain. The riser adds its sound to the channel;
// it has none of its own yet, so the channel passes through unchanged while
// its parts take their MIDI.

#include "engine/dsp/dsp.h"
#include "engine/paddecks/zqvantorinstance.h"

class RiserFXDSP : public ZqVantorInstance, public ulvo::Dsp
{
public:
    RiserFXDSP(const ZqStreamInfo& streamInfo, int instanceNumber, LocationControl* locations, StateMap* map,
        const ZqPartFactory* factory = nullptr);
    ~RiserFXDSP() override;

    void audio(float** inputs, float** outputs, int channels, int frames) noexcept override;
    void reset() override;
    void idle() override;
};
