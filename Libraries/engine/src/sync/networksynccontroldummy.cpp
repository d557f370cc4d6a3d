#include "engine/sync/networksynccontroldummy.h"

#include "state/statemap.h"

NetworkSyncControlDummy::NetworkSyncControlDummy(
    ulvo::INode* parent, StateMap* map, ulvoNetworkExchange::AbstractNetwork*, NetworkService::NetworkTimeController*)
    : RefcountedStateNode(parent, "NetworkSync", map, false)
{
}

NetworkSyncControlDummy::~NetworkSyncControlDummy() = default;
