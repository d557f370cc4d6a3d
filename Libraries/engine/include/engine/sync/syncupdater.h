#pragma once
// The engine's 16 sync groups. Membership changes on the idle thread and
// reaches the audio side through each group's published pair; the audio
// thread runs every group before the mixer (updateSync) and after it
// (postAudioSync), without waiting. The groups themselves are made once and
// never replaced, so the audio side walks a fixed list of them.
//
// Each membership call publishes every group it touches once, with the call
// complete: the audio side sees a group as it was before the call or after
// it. Across groups the publications are separate: while a syncable moves
// from one group to another, one block may run it in the old group, the new
// one, both or neither.

#include "playback/sync/syncgroup.h"

#include "ulvo/refcounted.h"

#include <array>
#include <mutex>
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
    // Audio thread, or while the stream is stopped: brings every group's
    // beat up to date (groups nobody leads or follows count their blocks
    // and add them up later), before a group's beat is read.
    void settleDeferredBlocks() noexcept;

    // Idle side: logs the beats the groups refused since the last call.
    void reportProblems();

private:
    bool valid(unsigned long index, const refptr<Syncable>& s, const char* operation) const;

    const std::vector<refptr<SyncGroup>> m_groups;
    // The same groups for the audio side, without the reference counts.
    std::array<SyncGroup*, kNumberOfGroups> m_audioGroups {};
    // Rendering thread: 1 / (60 · rate) for the last rate seen, so that a
    // block multiplies instead of dividing.
    float m_rateSeen = 0.0f;
    double m_beatsPerSampleAndBpm = 0.0;
    // Audio thread: the last sum of blocks a group counted alone, shared by
    // the groups that count alike.
    SyncGroup::SharedSum m_sharedSum;
    // Serialises the membership calls; the audio side never takes it.
    std::recursive_mutex m_membershipMutex;
};

} // namespace ulvo
