#include "engine/sync/networksynccontroldummy.h"

#include "engine/sync/synccontrol.h"
#include "state/statemap.h"

NetworkSyncControlDummy::NetworkSyncControlDummy(
    ulvoNetworkExchange::AbstractNetwork*, SyncControl* syncRoot, StateMap* map, NetworkService::NetworkTimeController*)
    : RefcountedStateNode(syncRoot, "NetworkSync", map, false)
{
}

NetworkSyncControlDummy::~NetworkSyncControlDummy() = default;
