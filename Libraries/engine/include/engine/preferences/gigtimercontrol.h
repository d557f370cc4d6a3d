#pragma once
// The gig timer, the node "GigTimer" under "/Engine". Its timer joins it
// with the preferences.

#include "state/statenode.h"

class GigTimerControl : public RefcountedStateNode
{
public:
    // The caller adds it to `parent`'s children.
    GigTimerControl(ulvo::INode* parent, StateMap* map);
    ~GigTimerControl() override;
};
