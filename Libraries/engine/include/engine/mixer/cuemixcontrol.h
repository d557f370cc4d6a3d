#pragma once
// The cue mix of the headphone channel, the node "CueMix": "Blend" between
// the channels' cue sends (0) and the cue channel's own input (1), equal
// power, shown -100 to 100 %; "Split" puts the two on separate ears.

#include "playback/mixer/blocks/cuemix.h"

#include "state/statenode.h"

class CueMixControl : public RefcountedStateNode
{
public:
    // The node "CueMix" under `parent`; the caller adds it to its children.
    CueMixControl(RefcountedStateNode* parent, StateMap* map, CueMix* mix);
    ~CueMixControl() override;

    // Any thread: "Split" and "Blend" to the block.
    void stateChanged(Property* property) override;

private:
    const ulvo::refptr<CueMix> m_mix;
    ulvo::refptr<Property> m_split;
    ulvo::refptr<Property> m_blend;
};
