#pragma once
// One riser effect of the main channel: a sound-engine instance run as a
// block of the channel's DSP chain. The riser adds its patch's sound to the
// channel passing through.

#include "engine/paddecks/zqvantorinstance.h"

// Its side-chain sender side is the block put into the main channel, its
// syncable side the one the effect sync moves between groups.
class RiserFXDSP : public ZqVantorInstance
{
public:
    RiserFXDSP(const ZqStreamInfo& streamInfo, int instanceNumber, LocationControl* locations, StateMap* map,
        const ZqPartFactory* factory = nullptr);
    ~RiserFXDSP() override;

    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    // The block takes the chain's stream (rate, dezip step).
    bool resetBlock(qkStreamInfo* info) override;
    // The patches' idle steps (the chain block's idle and the engine instance's are one).
    void idle() override;
};
