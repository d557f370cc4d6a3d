#pragma once
// The engine's 16 sync groups. Membership changes on the idle thread; the
// audio thread runs every group before the mixer (updateSync) and after it
// (postAudioSync), without waiting.

#include "engine/sync/publishedpair.h"
#include "engine/sync/syncgroup.h"

#include "ulvo/refcounted.h"

#include <vector>

namespace ulvo
{

class SyncUpdater : public refcounted
{
public:
    static constexpr unsigned long kNumberOfGroups = 16;

    SyncUpdater();
    ~SyncUpdater() override;

    // Idle thread. An index outside 0..15 or a null syncable is refused
    // with a warning (false).
    [[nodiscard]] bool moveSlaveToSyncGroup(unsigned long index, const refptr<Syncable>& s);
    // Also refuses a syncable that cannot lead a group.
    [[nodiscard]] bool setMasterInSyncGroup(unsigned long index, const refptr<Syncable>& s);
    [[nodiscard]] bool removeSlaveFromSyncGroup(unsigned long index, const refptr<Syncable>& s);
    [[nodiscard]] bool removeMasterIfIsMasterFromSyncGroup(unsigned long index, const refptr<Syncable>& s);
    // Null beyond the last group.
    SyncGroup* group(unsigned long index) const;

    // Audio thread, every block.
    void updateSync(int numSamples, float sampleRate) noexcept;
    void postAudioSync(int numSamples) noexcept;

    // Idle side: logs the beats the groups refused since the last call.
    void reportProblems();

private:
    bool valid(unsigned long index, const refptr<Syncable>& s, const char* operation) const;

    std::vector<refptr<SyncGroup>> m_groups;
    PublishedPair<std::vector<refptr<SyncGroup>>> m_published;
};

} // namespace ulvo
