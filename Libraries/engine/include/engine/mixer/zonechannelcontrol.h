#pragma once
// The zone output, the node "Zone" under "/Engine/Mixer": it puts the zone
// player into slot 0 of the mixer's zone channel and switches it with
// "Active" (off at start). "SendMainMixToZoneOut" (on) is published for the
// zone-player controller.

#include "engine/mixer/mixerchannels.h"
#include "playback/mixer/blocks/zoneplayer.h"

#include "state/statenode.h"

class ZoneChannelControl : public RefcountedStateNode
{
public:
    // The node "Zone" under `parent`; the caller adds it to its children.
    ZoneChannelControl(RefcountedStateNode* parent, StateMap* map, ZoneChannel* channel);
    ~ZoneChannelControl() override;

    // Main thread: the player into slot 0 (empty: the slot is emptied),
    // active as "Active" says.
    void setZonePlayer(const ulvo::refptr<ZonePlayer>& player);
    // Any thread: "Active" switches the DSP in slot 0.
    void stateChanged(Property* property) override;
    void idle() { }

private:
    void applyActive();

    const ulvo::refptr<ZoneChannel> m_channel;
    ulvo::refptr<Property> m_active;
};
