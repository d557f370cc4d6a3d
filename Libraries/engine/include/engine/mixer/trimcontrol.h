#pragma once
// A mixer channel's input gain, the node "Trim" with the knob "Knob" (0 to
// 127 through the channel trim table), and the automatic gain that sets the
// knob from the loaded track's loudest RMS when the preference AutoGain is
// on.

#include "playback/mixer/blocks/channelvolume.h"
#include "playback/mixer/fadercurves.h"

#include "state/statenode.h"

class EnginePreferences;

class TrimControl : public RefcountedStateNode
{
public:
    static constexpr int kDefaultKnob = 64;
    static constexpr int kTopKnob = 127;

    // The node "Trim" under `parent` over the trim block; the caller adds it
    // to its children. The block keeps its gain until the knob moves.
    TrimControl(
        RefcountedStateNode* parent, StateMap* map, const EnginePreferences& preferences, ChannelVolume* volume);
    ~TrimControl() override;

    // The highest knob whose gain does not exceed `gain` (0 below the
    // table, 127 above it).
    static int knobForGain(float gain);
    static float gainOfKnob(int knob);

    // Any thread: with auto gain on and a loudness above 0, sets "Knob" so the
    // track's loudest RMS reaches the default loudness.
    void setMaxRMS(float maxRms);

    // Any thread, from every change type: a new "Knob" sets the block's gain.
    void stateChanged(Property* property) override;
    ulvo::refptr<Property> knob() const { return m_knob; }

private:
    const ulvo::refptr<ChannelVolume> m_volume;
    ulvo::refptr<Property> m_knob;
    ulvo::refptr<Property> m_autoGain;
};
