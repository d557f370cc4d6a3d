#pragma once
// The five-channel reverb cores of the surround reverb: the stereo cores'
// early-reflection stage and late reverb widened to five channels, channel k
// running through line k. The same lines, constants and crossfade (the shared
// stages of dsp/reverbcores.h); memory is allocated at construction for rates
// up to 192 kHz, and render and reset allocate, lock and log nothing. Setters
// come from the control side as in the stereo cores (atomic targets, a
// counted request the renderer takes at a block end).

#include "soundengine/dsp/reverbcores.h"

#include <array>

class ReverbERdelayW5 : public ReverbEarlyStage<5>
{
public:
    // Type 1 as measured; types 2 to 15 are our own (see the source).
    static const RoomTable& room(int type, int channel) noexcept;

    ReverbERdelayW5();

    void render(float* c0, float* c1, float* c2, float* c3, float* c4, float* er0, float* er1, float* er2, float* er3,
        float* er4, long frames) noexcept;
};

class ReverbAlgoW5eco : public ReverbLateLines<5>
{
public:
    static constexpr std::array<int, kLines> kBaseLength { 3407, 3607, 4603, 5179, 5227 };

    ReverbAlgoW5eco();

    void render(float* c0, float* c1, float* c2, float* c3, float* c4, long frames) noexcept;
};
