#include "preferences/ScratchPreferencesControl.h"

#include "preferences/PreferencePaths.h"

#include "state/statemap.h"

#include <cstring>

ScratchPreferencesControl::ScratchPreferencesControl(RefcountedStateNode* parent, StateMap* map)
    : RefcountedStateNode(parent, kNodeId, map, false)
{
    // Each by its name in the node, as the engine starts it.
    for (const EnginePreference preference : EnginePreferences::kScratching)
        (void)registerProperty(PreferencePaths::relative(preference) + std::strlen(kNodeId) + 1,
            EnginePreferences::initialState(preference, map), Observe);
}
