#pragma once
// Anything that takes part in a sync group: decks, pad-deck instances, the
// global syncable and syncable chains. The group calls it on the audio
// thread: the master first with requestMasterSyncInfo, then every member's
// sync, and after the mixer postAudioSync of every member that is also a
// PostAudioSyncable (found when it joins, so that the others cost no call).

#include "playback/sync/syncdefinitions.h"
#include "playback/sync/syncinfo.h"

#include "ulvo/refcounted.h"

#include <atomic>

namespace ulvo
{

class SyncGroup;

// A syncable's step after the mixer.
class PostAudioSyncable
{
public:
    virtual ~PostAudioSyncable() = default;
    virtual void postAudioSync(const refptr<SyncInfo>& info, bool isMaster, int numSamples) = 0;
};

class Syncable : public virtual Irefcounted
{
public:
    Syncable();
    ~Syncable() override;

    virtual void setParentGroup(const refptr<SyncGroup>& group);
    virtual void setMasterPhaseStopped(bool stopped) { m_masterPhaseStopped.store(stopped, std::memory_order_relaxed); }
    virtual void setSyncMode(SyncDefinitions::Mode mode) { m_mode.store(mode, std::memory_order_relaxed); }
    virtual SyncDefinitions::Mode syncMode() const { return m_mode.load(std::memory_order_relaxed); }
    // The group asks on the audio thread; a track deck's sync control asks
    // on the main thread too.
    virtual double tempo() const = 0;
    virtual void sync(const refptr<SyncInfo>& info, bool isMaster, int numSamples) = 0;
    virtual void requestMasterSyncInfo(const refptr<SyncInfo>& info) = 0;
    virtual void resetPhaseTo(const double& beat) = 0;
    virtual void requestPhaseResetTo(const double& beat);
    // Whether it may lead a group; the updater refuses to make it master otherwise.
    virtual bool canBeMaster() const { return true; }

    // Whether the group counts its beat on by itself while this leads it
    // (the stored flag; a syncable whose phase may stand still for reasons
    // of its own adds them). The group asks after requestMasterSyncInfo.
    virtual bool masterPhaseStopped() const noexcept { return m_masterPhaseStopped.load(std::memory_order_relaxed); }
    refptr<SyncGroup> parentGroup() const;

private:
    weakptr<SyncGroup> m_parentGroup;
    std::atomic<SyncDefinitions::Mode> m_mode { SyncDefinitions::Bar };
    std::atomic<bool> m_masterPhaseStopped { true };
};

} // namespace ulvo
