#pragma once
// The ducking echo part: the echo of `StereoEcho` with an envelope follower
// on the input scaling the wet level and the feedback. At the defaults the
// echoes duck while the input plays and come up when it pauses; positive
// settings let them through only while the input is loud; at 0 % it is
// `Delay`. setData 'DVCC' switches its own tempo sync off.
//
// Threads: as `StereoEcho`; the follower's laws are atomics.

#include "soundengine/parts/effects/stereoecho.h"

class DynamicDelay : public StereoEcho
{
public:
    enum Parameter : int {
        kEnvFbk = kHighCut + 1,
        kEnvMix,
        kEnvRate,
        kMix,
        kParameters, // 12
    };
    static constexpr long kSyncOffId = qkFourCC("DVCC");

    DynamicDelay(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~DynamicDelay() override;

    void setParameter(long index, float value) override;
    bool setData(long id, const void* data, long size) override;

    // The follower's time constant in seconds for an EnvRate value: exp(4v - 5).
    static float envelopeSeconds(float v) noexcept;

private:
    void derive(long index) noexcept override;
};
