#pragma once
// The idle side of the global clock, the node "/Engine/Sync/GlobalSync": it
// keeps "/Engine/Master/MasterTempo", its mirror "MasterTempoProxy" and the
// clock's tempo in step, steps the tempo by whole BPM while
// "IncrementMasterTempo" or "DecrementMasterTempo" is held (at once, after
// 1 s, then every 0.05 s of engine time), shows the clock's beat in the bar
// in "MasterPhase", and makes the clock the master of sync group 0 (telling
// every deck through a GlobalTempoLock event) or not.

#include "engine/sync/globalsyncable.h"
#include "engine/sync/synchandover.h"

#include "state/statenode.h"
#include "ulvo/refcounted.h"
#include "ulvo/timedrepeater.h"

#include <atomic>
#include <cstdint>
#include <memory>

class NetworkSyncControlBase;
class SyncControl;
class VantorTimer;
namespace ulvo
{
class SyncUpdater;
class TimeService;
} // namespace ulvo

class GlobalSyncControl : public RefcountedStateNode
{
public:
    // The range of tempos, in beats per minute, a user may set.
    static const double kMinUserEditableTempo;
    static const double kMaxUserEditableTempo;
    // Stepping up stops above this tempo, down below kLowestStepTempo.
    static constexpr double kHighestStepTempo = 250.0;
    static constexpr double kLowestStepTempo = 30.0;
    static constexpr double kStepPeriod = 0.05;
    static constexpr double kStepDelay = 1.0;
    static constexpr float kTempoRangeMaximum = 1000.0f;

    // The node "GlobalSync" under the sync root; the root adds it to its children.
    GlobalSyncControl(SyncControl* parent, StateMap* map, ulvo::refptr<ulvo::SyncUpdater> updater,
        ulvo::TimeService* timer, unsigned deckCount);
    ~GlobalSyncControl() override;

    // Any thread: the clock is made at construction and never replaced.
    const ulvo::refptr<GlobalSyncable>& globalSyncable() const noexcept { return m_syncable; }

    double masterTempo() const noexcept { return m_masterTempo; }
    // Main thread. Tempi that are not finite or not above 0 are refused.
    void setMasterTempo(double bpm);
    void setPhase(double beat);
    void enableMaster();
    void disableMaster();
    bool isMaster() const noexcept { return m_master; }
    void idle();
    // Idle thread: an input a controller thread handed over to the root,
    // with the value it had then.
    void takeUp(SyncHandOver::Input input, double value);
    void updateTempoFromSyncable();
    void setNetworkSyncControl(const ulvo::refptr<NetworkSyncControlBase>& network);
    // Whether a network sync control is attached and follows another device.
    bool followsNetwork() const { return m_network && m_network->isSlave(); }
    // The network sync handed in; null without a network.
    ulvo::refptr<NetworkSyncControlBase> networkSyncControl() const { return m_network; }

    void stateChanged(Property* property) override;

    // One step of a held button: round to whole BPM, then one up or down.
    void incDecMasterTempo(bool up);
    // The beat in the bar last shown in "MasterPhase" (1..4; 0 before).
    int pulseIndex() const noexcept { return m_pulseIndex; }

private:
    void onMasterTempoChanged(double bpm);
    void updateMasterTempoFromProxy(double bpm);
    void updateProxyFromMasterTempo();
    void updateMasterTempoFromProperty();
    void setMasterTempoInSyncable();
    void onMasterTempoInc(bool held);
    void onMasterTempoDec(bool held);
    void updateEditableFields();
    void updatePulseBeat();
    void sendGlobalTempoLockEvent(bool locked);
    bool onIdleThread() const;

    const ulvo::refptr<GlobalSyncable> m_syncable { new GlobalSyncable };
    const ulvo::weakptr<SyncControl> m_syncRoot;
    const ulvo::refptr<ulvo::SyncUpdater> m_updater;
    ulvo::refptr<NetworkSyncControlBase> m_network;
    ulvo::refptr<Property> m_pMasterTempo;
    ulvo::refptr<Property> m_pIncrement;
    ulvo::refptr<Property> m_pDecrement;
    ulvo::refptr<Property> m_pProxy;
    ulvo::refptr<Property> m_pMasterPhase;
    ulvo::refptr<Property> m_pMidiSyncActive;
    ulvo::refptr<Property> m_pNetworkMasterStatus;
    ulvo::refptr<Property> m_pSyncToExternal;
    int m_pulseIndex = 0;
    double m_masterTempo = 0.0;
    // How many blocks after a tempo change the clock may wait for the master deck.
    static constexpr std::uint64_t kClockLagLimitSteps = 64;
    // The clock's step count when the master tempo last changed here. Until
    // two more steps have passed, a clock that follows a master deck may
    // still show the group's tempo from before: it is not taken up then.
    std::uint64_t m_clockStepsAtChange = 0;
    bool m_clockMayLag = false;
    bool m_master = false;
    std::atomic<bool> m_listening { false };
    bool m_editableUpdate = false;
    bool m_propagating = false;
    std::unique_ptr<Vantor::Utils::TimedRepeater> m_stepUp;
    std::unique_ptr<Vantor::Utils::TimedRepeater> m_stepDown;
    const unsigned m_deckCount;
};
