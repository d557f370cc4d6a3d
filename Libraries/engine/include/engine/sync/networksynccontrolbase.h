#pragma once
// What the global clock exchanges with the network sync: it reports its bar
// phase every block and, while the network follows another device, takes
// that device's tempo and the bar-phase difference to it.

#include "ulvo/refcounted.h"

#include <QUuid>

class NetworkSyncControlBase : public virtual ulvo::Irefcounted
{
public:
    // Audio thread, every block while the clock is master.
    virtual bool setBarPhaseInAudio(double barPhase) noexcept = 0;
    virtual double getMasterBarPhaseDifference() const noexcept = 0;
    // A phase reset of the clock to `beat`, `delta` beats from where it was.
    virtual void phaseResetAppliedToMaster(double beat, double delta) noexcept = 0;
    // Any thread.
    virtual bool isSlave() const noexcept = 0;
    virtual double tempo() const noexcept = 0;
    // Whether this device leads the network, or knows another device that does.
    virtual bool isMaster() const noexcept { return false; }
    virtual bool isAnyOtherDeviceMaster() const noexcept { return false; }
    // Whether another device on the network is synced and playing.
    virtual bool isAnyOtherDeviceSyncedAndPlaying() const noexcept = 0;
    virtual bool isAnyOtherDeviceBeatOrBarSyncedAndPlaying() const noexcept { return false; }
    // The device that leads the network; null when none is known.
    virtual QUuid masterUuid() const { return {}; }
    // Main thread: the clock's new tempo.
    virtual void setTempoInBpm(double bpm) = 0;
    // Main thread: a deck's sync or play state changed.
    virtual void syncStateChanged() { }
    // Main thread: take (when beat-synced) or give up the lead of the network.
    virtual void setMasterStatus(bool) { }
    // Main thread: hands the lead to the peer synced longest, if any.
    virtual void delegateMasterIfNeeded(bool) { }
    // A stand-in that is never connected, which a real control may replace.
    virtual bool isStandIn() const noexcept { return false; }
};
