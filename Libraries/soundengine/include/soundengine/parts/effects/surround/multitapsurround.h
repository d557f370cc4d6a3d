#pragma once
// The five-tap surround delay: one mono line fed with the sum of the five
// main channels; each tap sits at a share of a master delay (time, or
// sixteenths with Sync on) and is placed between left and right (Pan) and
// between front and rear (Rear). The feedback is read at one tap (From) and
// written back at the input or another tap (To) through the input's low and
// high cut. Six tap patterns are kept as presets a host fetches (id 34) and
// applies itself. Tap and route changes crossfade; taps at or before the
// write-back point read a clean copy of the input. The centre output never
// receives tap signal ("Center Output" is stored and re-applies the pans).
//
// Channels: six buffers in surround order (L, R, Ls, Rs, C, LFE); the LFE is
// never written. A stream whose layout has fewer than four channels gets the
// dry signal on L and R only, the tap signal on all four of L, R, Ls and Rs
// (the patch hands every part eight buffers), and the five-channel layout bits
// afterwards.
//
// The line, its taps and their threads are MultiTapEffect's.

#include "soundengine/parts/effects/multitapeffect.h"

class MultiTapSurround : public MultiTapEffect<5>
{
public:
    enum Parameter : int {
        kSync = 0,
        kDelay,
        kFeedback,
        kFrom,
        kTo,
        kLowCut,
        kHighCut,
        kCentreOutput,
        kMix,
        kTap1, // then Tap1Delay, Tap1Level, Tap1Pan, Tap1Rear, Tap2, ...
        kPreset = 34,
        kParameters, // 35
    };
    static constexpr int kOutputs = 5; // L, R, Ls, Rs, C
    static constexpr int kPresets = 6;
    static constexpr long kPresetRecordId = 34;
    static constexpr long kLoopId = 36;
    static constexpr long kFitsId = 37;
    static constexpr long kFiveChannelLayout = 0x300000;
    // The preset records: the normalised values of parameters 9 to 33.
    static const float preset[kPresets][25];

    MultiTapSurround(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~MultiTapSurround() override;

    void setParameter(long index, float value) override;
    const char* getData(long id, long& size) override;

    // Derived values (control side, for checks).
    float tapGainTarget(int tap, int output) const noexcept { return gainTarget(tap, output); }

private:
    void spreadTap(long tapParameter, float left, float right, Gains& gains) const noexcept override;
    void renderPiece(float** in, float** out, long at, long n, long flags) noexcept override;

    float m_record[25] {};
};
