#pragma once
// A channel's volume, the node "Volume" with the observed property "Level":
// a normalised fader position, shown -60 to 0 dB, whose gain (0 at the
// bottom, 1 at the top, linear in dB between) becomes the volume block's
// target.

#include "engine/mixer/blocks/channelvolume.h"

#include "state/statenode.h"

class VolumeControl : public RefcountedStateNode
{
public:
    static constexpr float kRangeDb = 60.0f;

    // The node "Volume" under `parent`, the fader at `initialValue` (0..1);
    // the caller adds it to its children.
    VolumeControl(RefcountedStateNode* parent, StateMap* map, ChannelVolume* volume, float initialValue);
    ~VolumeControl() override;

    // The gain of a fader position (clamped to 0..1; not finite gives 0).
    static float gainOf(float position);

    // Any thread: a new "Level" sets the block's target gain.
    void stateChanged(Property* property) override;
    ulvo::refptr<Property> level() const { return m_level; }

private:
    void apply();

    const ulvo::refptr<ChannelVolume> m_volume;
    ulvo::refptr<Property> m_level;
};
