#pragma once
// The state tree, client node and user-data locations the engine is built
// over, as the client builds them, and the engine made over them.
#include "engine/preferences/locationcontrol.h"
#include "preferences/PreferencesControl.h"
#include "engine/vantorengine.h"
#include "state/statenode.h"
#include "state/statemap.h"

#include <QString>

class VantorTimer;
class ulvoDeviceManager;

namespace enginetool
{

struct EngineHost {
    // The map with "/Configuration/Name", the "Client" node with its
    // locations over `userData` and its preferences at their defaults; the
    // caller registers what else the engine reads first.
    EngineHost(const QString& config, const QString& userData);

    // The engine over these nodes, reading its state files as the program
    // does; `devices` (may be null) names the decks' drives.
    ulvo::refptr<VantorEngine> makeEngine(VantorTimer* timer, ulvoDeviceManager* devices = nullptr) const;

    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<LocationControl> locations;
    ulvo::refptr<PreferencesControl> preferences;
};

} // namespace enginetool
