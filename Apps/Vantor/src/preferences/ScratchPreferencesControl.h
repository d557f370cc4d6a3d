#pragma once
// The scratching preferences under "/Client/Preferences/Scratching/": fifteen
// normalised floats (linear over their ranges, no grid) that the jog wheel's,
// the mouse's and touch-and-move scratching observe: the spin stop speeds,
// the interpolation times and angles, the mouse's angle per millimetre, diff
// filter and spin decays, and the nudge's wait, limit and scaling. Each
// starts at its default at every start. Main thread only.

#include "state/statenode.h"

#include <array>

class StateMap;

class ScratchPreferencesControl : public RefcountedStateNode
{
public:
    static constexpr const char* kNodeId = "Scratching";

    struct Preference {
        const char* name;
        const char* format;
        float minimum;
        float maximum;
        float normalisedDefault;
    };
    // In registration order.
    static const std::array<Preference, 15> kPreferences;

    // The node "Scratching" under `parent`, not added to it (the parent keeps it).
    ScratchPreferencesControl(RefcountedStateNode* parent, StateMap* map);
};
