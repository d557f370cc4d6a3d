#pragma once
// A mixer channel's three-band equaliser, the node "Equalizer" under the
// channel: the knobs "EqHigh", "EqMid" and "EqLow" (-15 to +6 dB, the block
// takes the knob position 0 to 1) and, shared by every channel, the
// preferences EqType, EqHighCrossover and EqLowCrossover.
//
// Changes are handled on the thread that made them; the block takes plain
// values through its atomic setters, so nothing here locks.

#include "playback/mixer/blocks/channelequalizer.h"

#include "state/statenode.h"

#include <atomic>

class EnginePreferences;

class EqualizerControl : public RefcountedStateNode
{
public:
    static constexpr float kMinimumDb = -15.0f;
    static constexpr float kMaximumDb = 6.0f;
    static constexpr float kStepDb = 0.1f;

    // The node "Equalizer" under `parent`; the caller adds it to its children.
    // Sends nothing to the block: the first announcement of the knobs does.
    EqualizerControl(
        RefcountedStateNode* parent, StateMap* map, const EnginePreferences& preferences, ChannelEqualizer* equalizer);
    ~EqualizerControl() override;

    void stateChanged(Property* property) override;

    // These act on the sound only: the knobs and their texts stay.
    void setEqHighGain(float gain);
    void setEqMediumGain(float gain);
    void setEqLowGain(float gain);
    void setEqType(bool normal);
    void setHighFrequency(float value);
    void setLowFrequency(float value);

    ChannelEqualizer* equalizer() const { return m_equalizer.get(); }
    // The gains last sent to the block (any thread).
    float lastHighGain() const noexcept { return m_lastHighGain.load(std::memory_order_relaxed); }
    float lastMidGain() const noexcept { return m_lastMidGain.load(std::memory_order_relaxed); }
    float lastLowGain() const noexcept { return m_lastLowGain.load(std::memory_order_relaxed); }

private:
    const ulvo::refptr<ChannelEqualizer> m_equalizer;
    ulvo::refptr<Property> m_high;
    ulvo::refptr<Property> m_mid;
    ulvo::refptr<Property> m_low;
    ulvo::refptr<Property> m_eqType;
    ulvo::refptr<Property> m_highCrossover;
    ulvo::refptr<Property> m_lowCrossover;
    // Written by whichever thread turns a knob.
    std::atomic<float> m_lastLowGain { 0.0f };
    std::atomic<float> m_lastMidGain { 0.0f };
    std::atomic<float> m_lastHighGain { 0.0f };
};
