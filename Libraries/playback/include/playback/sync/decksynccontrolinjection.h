#pragma once
// The deck's sync control as the track deck's audio side calls it. The
// scheduling calls come from the audio thread and only set flags that the
// control acts on in its idle step.

#include "ulvo/refcounted.h"

class DeckSyncControlInjection : public ulvo::refcounted
{
public:
    virtual void scheduleSwitchToTempoSyncForIdleCall() = 0;
    virtual void scheduleSwitchToTempoSyncForIdleCallIfNotMaster() = 0;
    virtual void scheduleDisableMasterAndRequestAutoMasterIfNeeded(bool requestAutoMaster) = 0;
    virtual void scheduleDisableMasterAndSwitchToTempoIfInBeatSync() = 0;
    virtual bool syncEnabled() const = 0;
    virtual bool isMaster() const = 0;
    virtual void stopScratching() = 0;
};
