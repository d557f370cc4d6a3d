#pragma once
// The scratching preferences under "/Client/Preferences/Scratching/": the
// spin stop speeds, the jog wheel's nudge wait and scaling, and the mouse's
// angle per millimetre and spin decay. Each is a normalised float the
// decks' scratch sources observe. Main thread only.

#include "state/statenode.h"

class StateMap;

class ScratchPreferencesControl : public RefcountedStateNode
{
public:
    static constexpr const char* kNodeId = "Scratching";

    // The node "Scratching" under `parent`, not added to it (the parent keeps it).
    ScratchPreferencesControl(RefcountedStateNode* parent, StateMap* map);
};
