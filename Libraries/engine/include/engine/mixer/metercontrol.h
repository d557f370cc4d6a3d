#pragma once
// The level meter of a channel, the node "Meter": on every idle call it
// reads the peak levels of a ChannelMeter, maps them onto a 40 dB scale and
// publishes them ("VolumeMeter" and "VolumeMeterCombined": the louder side,
// then left and right) with a clip indicator ("VolumeClipped": the shown
// meter value at or above dbToLin(-0.5) = 0.944, a level of about -2.2 dB,
// with no hold). While the master's
// "/Engine/Master/MeterMode" is on the meters keep their last values.

#include "playback/mixer/blocks/channelmeter.h"

#include "state/statenode.h"

#include <atomic>

class MeterControl : public RefcountedStateNode
{
public:
    // dbToLin(-40): at and below it the meter shows 0.
    static constexpr float kMeterLowerBound = 0.01f;
    static constexpr const char* kMeterModePath = "/Engine/Master/MeterMode";

    // The node "Meter" under `parent`; the caller adds it to its children.
    MeterControl(RefcountedStateNode* parent, StateMap* map, ChannelMeter* meter);
    ~MeterControl() override;

    // Idle thread.
    void idle();
    void updateMeters();
    void updateClipping();
    // 0 at or below -40 dB, 1 at and above 0 dB, linear in dB between.
    static float calculateMeterValue(float level);

    // Follows "/Engine/Master/MeterMode"; the meter's own properties are outputs.
    void stateChanged(Property* property) override;

    float lastLeft() const noexcept { return m_lastLeft; }
    float lastRight() const noexcept { return m_lastRight; }
    bool frozen() const noexcept { return m_frozen.load(std::memory_order_relaxed); }
    float clipThreshold() const noexcept { return m_clipThreshold; }

private:
    // Maps the raw peaks and writes both meter properties.
    void publishLevels(float rawLeft, float rawRight);

    const ulvo::refptr<ChannelMeter> m_meter;
    ulvo::refptr<Property> m_clipped;
    ulvo::refptr<Property> m_combined;
    ulvo::refptr<Property> m_levels;
    ulvo::refptr<Property> m_meterMode;
    const float m_clipThreshold;
    // Set on the thread that changes the mode, read in idle.
    std::atomic<bool> m_frozen { false };
    bool m_isClipped = false;
    // Set once idle() has written the meters; until then a tick always writes.
    bool m_published = false;
    float m_lastLeft = 0.0f;
    float m_lastRight = 0.0f;
};
