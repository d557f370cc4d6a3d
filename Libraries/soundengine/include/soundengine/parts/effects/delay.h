#pragma once
// The stereo echo part: the echo of `StereoEcho` with nine parameters (Mix
// last) and no envelope follower.

#include "soundengine/parts/effects/stereoecho.h"

class Delay : public StereoEcho
{
public:
    enum Parameter : int {
        kMix = kHighCut + 1,
        kParameters, // 9
    };

    Delay(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Delay() override;

    void setParameter(long index, float value) override;
};
