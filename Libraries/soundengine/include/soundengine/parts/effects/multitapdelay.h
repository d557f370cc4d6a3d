#pragma once
// The five-tap delay part on one mono line. Each tap sits at a share of a
// master delay (milliseconds, or beats with Sync on) with its own level and
// pan. The feedback is read at one tap (From) and written back at the input
// or another tap (To) through the input's high and low cut. Seventeen tap
// patterns are kept as presets a host fetches (id 28) and applies itself.
// Tap changes crossfade; a feedback route change crossfades both positions.
// Taps at or before the write-back point read a clean copy of the input.
//
// The line, its taps and their threads are MultiTapEffect's; this part feeds
// the line with the sum of its two inputs and places each tap between left
// and right.

#include "soundengine/parts/effects/multitapeffect.h"

class MultiTapDelay : public MultiTapEffect<2>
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
        kMix,
        kTap1, // then Tap1Delay, Tap1Level, Tap1Pan, Tap2, ...
        kPreset = 28,
        kParameters, // 29
    };
    static constexpr int kPresets = 17;
    static constexpr long kPresetRecordId = 28;
    static constexpr long kLoopId = 30;
    static constexpr long kHalvedId = 31;
    // The preset records: the normalised values of parameters 8 to 27.
    static const float preset[kPresets][20];

    MultiTapDelay(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~MultiTapDelay() override;

    const char* getData(long id, long& size) override;

    // Derived values (control side, for checks).
    float tapLeftTarget(int tap) const noexcept { return gainTarget(tap, 0); }
    float tapRightTarget(int tap) const noexcept { return gainTarget(tap, 1); }

private:
    void spreadTap(long tapParameter, float left, float right, Gains& gains) const noexcept override;
    void renderPiece(float** in, float** out, long at, long n, long flags) noexcept override;

    float m_record[20] {};
};
