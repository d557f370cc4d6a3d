#pragma once
// The surround parametric equaliser: the stereo equaliser's gain stage and
// eight sections (low and high cut of 6 to 24 dB per octave, a low and a high
// shelf or bell, two bell mid bands), run identically over the five main
// channels of a 5.1 stream (L, R, Ls, Rs, C); the LFE buffer is never
// written. Settings glide over about 20 ms; id 26 sets the display's point
// count (1 to 512), id 27 answers its response in dB. There is no display
// copy: the stereo part's id 28 is refused.
//
// Threads as the stereo part: setParameter records targets, render starts
// the glides at block ends. render allocates, locks and logs nothing.

#include "soundengine/parts/effects/parametriceq.h"

class SurroundParametricEQ : public ParametricEQ
{
public:
    static constexpr int kMainChannels = 5;
    // The render flags' layout bits of a five-channel stream.
    static constexpr long kFiveChannelLayout = 0x300000;

    SurroundParametricEQ(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);

    const char* getData(long id, long& size) override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
};
