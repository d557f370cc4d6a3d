#pragma once
// The headphone metronome, the node "Metronome": "On", "Level", "Decay",
// "Pitch" (shown 250 to 4000), "AccentPitch" and "Accent", each passed
// straight to the ChannelMetronome when it changes. Only "Level" is listed;
// the block keeps its own defaults until a property changes.

#include "engine/sync/syncupdater.h"
#include "playback/mixer/blocks/channelmetronome.h"

#include "state/statenode.h"

class CueMetronomeControl : public RefcountedStateNode
{
public:
    // The node "Metronome" under `parent`; the caller adds it to its children.
    CueMetronomeControl(RefcountedStateNode* parent, StateMap* map, ChannelMetronome* metronome);
    ~CueMetronomeControl() override;

    // Main thread: the metronome as a slave of sync group 0; false when the
    // updater refused it.
    bool setupSync(const ulvo::refptr<ulvo::SyncUpdater>& updater);
    // Any thread: a setting to the block.
    void stateChanged(Property* property) override;

private:
    const ulvo::refptr<ChannelMetronome> m_metronome;
    ulvo::refptr<Property> m_on;
    ulvo::refptr<Property> m_level;
    ulvo::refptr<Property> m_decay;
    ulvo::refptr<Property> m_pitch;
    ulvo::refptr<Property> m_accentPitch;
    ulvo::refptr<Property> m_accent;
};
