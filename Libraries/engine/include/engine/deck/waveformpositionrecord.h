#pragma once
// A deck's position over one audio block, as the deck hands it to the
// waveform views through the lock-free ring of "/Private/Deck%1/SamplePosition".
// The writer and every reader use this one declaration; the ring carries
// whole records.

#include <type_traits>

struct WaveformPositionRecord {
    double fromPosition = 0.0; // play position at the block's start, track samples
    double toPosition = 0.0; // play position at the block's end
    double duration = 0.0; // the block's length in seconds
    double slipFrom = 0.0; // slip position at the block's start
    double slipTo = 0.0; // slip position at the block's end
    double loopRollStart = 0.0;
    double loopRollEnd = 0.0;
    bool loopRollEnabled = false;
    bool slipModeActive = false;
    bool inSliceAction = false;
    double time = 0.0; // host clock at the block's start (CLOCK_MONOTONIC), seconds
};

static_assert(std::is_trivially_copyable_v<WaveformPositionRecord>, "copied through a byte ring");
