#pragma once
// The four kinds of mixer channel. Each is a chain; what makes a channel is
// which block sits in which slot (see channellayout.h).

#include "playback/dsp/dspchain.h"

#include <atomic>

// One deck input of the mixer.
class MixerChannel : public ulvo::DspChain
{
public:
    enum Slot : unsigned int {
        kSourceSlot = 0,
        kTrimSlot = 1,
        kEqualizerSlot = 2,
        kDualFilterSlot = 3,
        kFxPreFaderSlot = 4,
        kCueSendSlot = 5,
        kMeterSlot = 6,
        kFaderSlot = 7,
        kDJFxSlot = 8,
        kFxPostFaderSlot = 9,
        kFxBypassReceiverSlot = 10,
        kCrossfadeSenderSlot = 11,
    };

    MixerChannel() = default;
    ~MixerChannel() override;

    // Whether the channel plays its line input (kept for its control).
    bool lineIn() const noexcept { return m_lineIn.load(std::memory_order_relaxed); }
    void setLineIn(bool on) noexcept { m_lineIn.store(on, std::memory_order_relaxed); }

private:
    std::atomic<bool> m_lineIn { false };
};

// The main output: the mixer channels' taps, then its own blocks.
class MainChannel : public ulvo::DspChain
{
public:
    enum Slot : unsigned int {
        kCrossfaderSlot = 1,
        kFirstRiserSlot = 2,
        kSecondRiserSlot = 3,
        kVolumeSlot = 4,
        kLimiterSlot = 5,
        kRecorderSlot = 6,
        kMeterSlot = 7,
    };
    ~MainChannel() override;
};

// The headphone output: the main mix blended with the cue sends.
class CueChannel : public ulvo::DspChain
{
public:
    enum Slot : unsigned int {
        kCueMixSlot = 0,
        kCrossfaderSlot = 1,
        kSideChainSlot = 2,
        kMetronomeSlot = 3,
        kVolumeSlot = 4,
        kLimiterSlot = 5,
        kMeterSlot = 6,
    };
    ~CueChannel() override;
};

// The separate zone output, played by the zone player.
class ZoneChannel : public ulvo::DspChain
{
public:
    enum Slot : unsigned int { kZonePlayerSlot = 0 };
    ~ZoneChannel() override;
};
