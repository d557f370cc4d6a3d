#pragma once
// The network sync of an engine that has no network to sync over: never
// connected, so never master or following, no other device known, tempo 0.
// It ignores every setter and notification. The sync root installs it where
// no network sync control exists, so the master tempo stays editable while
// the global clock leads, and a real control may later take its place.

#include "engine/sync/networksynccontrolbase.h"

#include "state/statenode.h"

namespace ulvoNetworkExchange
{
class AbstractNetwork;
} // namespace ulvoNetworkExchange
namespace NetworkService
{
class NetworkTimeController;
} // namespace NetworkService
class SyncControl;

class NetworkSyncControlDummy : public NetworkSyncControlBase, public RefcountedStateNode
{
public:
    // The node "NetworkSync" under the sync root; the root adds it to its
    // children. It registers no property and keeps none of the arguments
    // (the network is null: there is none).
    NetworkSyncControlDummy(ulvoNetworkExchange::AbstractNetwork* network, SyncControl* syncRoot, StateMap* map,
        NetworkService::NetworkTimeController* timeController);
    ~NetworkSyncControlDummy() override;

    bool setBarPhaseInAudio(double) noexcept override { return false; }
    double getMasterBarPhaseDifference() const noexcept override { return 0.0; }
    void phaseResetAppliedToMaster(double, double) noexcept override { }
    bool isSlave() const noexcept override { return false; }
    double tempo() const noexcept override { return 0.0; }
    bool isMaster() const noexcept override { return false; }
    bool isAnyOtherDeviceMaster() const noexcept override { return false; }
    bool isAnyOtherDeviceSyncedAndPlaying() const noexcept override { return false; }
    void setTempoInBpm(double) override { }
    bool isStandIn() const noexcept override { return true; }
};
