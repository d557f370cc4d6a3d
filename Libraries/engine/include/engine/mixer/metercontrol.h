#pragma once
// The level meter of a channel, the node "Meter": on every idle call it
// reads the peak levels of a ChannelMeter, maps them onto a 40 dB scale and
// publishes them ("VolumeMeter": the louder side with left and right,
// "VolumeMeterCombined": the louder side) with a clip indicator
// ("VolumeClipped", at -0.5 dB and above).

#include "engine/mixer/blocks/channelmeter.h"

#include "state/statenode.h"

class MeterControl : public RefcountedStateNode
{
public:
    // dbToLin(-40): at and below it the meter shows 0.
    static constexpr float kMeterLowerBound = 0.01f;

    // The node "Meter" under `parent`; the caller adds it to its children.
    MeterControl(RefcountedStateNode* parent, StateMap* map, ChannelMeter* meter);
    ~MeterControl() override;

    // Idle thread.
    void idle();
    void updateMeters();
    void updateClipping();
    // 0 at or below -40 dB, 1 at and above 0 dB, linear in dB between.
    static float calculateMeterValue(float level);

    void stateChanged(Property*) override { }

    float lastLeft() const noexcept { return m_lastLeft; }
    float lastRight() const noexcept { return m_lastRight; }

private:
    const ulvo::refptr<ChannelMeter> m_meter;
    ulvo::refptr<Property> m_clipped;
    ulvo::refptr<Property> m_combined;
    ulvo::refptr<Property> m_levels;
    const float m_clipThreshold;
    bool m_isClipped = false;
    float m_lastLeft = 0.0f;
    float m_lastRight = 0.0f;
};
