#pragma once
// One sync group: at most one master and any number of members. Once per
// block (audio thread) the master writes the group's record, the group keeps
// the beat running by itself while the master is missing or stopped, and
// every member follows; after the mixer every member is told again.
// Membership changes on the idle thread and reaches the audio thread through
// a published pair, read without waiting.

#include "engine/sync/publishedpair.h"
#include "engine/sync/syncable.h"
#include "engine/sync/syncinfo.h"

#include "ulvo/refcounted.h"

#include <atomic>
#include <utility>
#include <vector>

namespace ulvo
{

class SyncGroup : public refcounted
{
public:
    struct SyncGroupData {
        refptr<SyncInfo> syncInfo;
        refptr<Syncable> master;
        // Each once, the master first.
        std::vector<refptr<Syncable>> members;
        // The members with a step after the mixer, with whether each is the
        // master, so that the audio side calls only those.
        std::vector<std::pair<PostAudioSyncable*, bool>> postMembers;
    };

    // Idle thread: keeps the group's write copy open while it lives, so the
    // calls made meanwhile reach the audio side in one publication, as one
    // change.
    class Change
    {
    public:
        explicit Change(SyncGroup& group)
            : m_section(group.m_data)
        {
        }

    private:
        PublishedPair<SyncGroupData>::WriteSection m_section;
    };

    SyncGroup();
    ~SyncGroup() override;

    // Idle thread; the syncable must not be null.
    void setMaster(const refptr<Syncable>& s);
    void removeMasterIfIsMaster(const refptr<Syncable>& s);
    void addSlave(const refptr<Syncable>& s);
    void removeSlave(const refptr<Syncable>& s);
    unsigned long numberOfSlaves();
    // Idle thread: whether s is the master or a member; publishes nothing.
    bool holds(const refptr<Syncable>& s);
    bool hasSyncables();
    static bool isSlaveInGroup(const refptr<Syncable>& s, const SyncGroupData& data);

    // What a block's pass gives every group alike, worked out once for all
    // of them: the block's length, also as a double, and 1 / (60 · rate).
    struct BlockStep {
        int numSamples = 0;
        double samples = 0.0;
        double beatsPerSampleAndBpm = 0.0;

        static double beatsPerSampleAndBpmAt(float sampleRate) noexcept
        {
            return sampleRate > 0.0f ? 1.0 / (static_cast<double>(sampleRate) * 60.0) : 0.0;
        }
    };

    // Audio thread.
    void updateSync(int numSamples, float sampleRate) noexcept;
    void updateSync(const BlockStep& step) noexcept;
    void updatePostAudioSync(int numSamples) noexcept;
    // Any thread: served in the first block that has a master.
    void requestPhaseResetTo(double beat) noexcept;

    // The group's record (the same object in both copies).
    const refptr<SyncInfo>& syncInfo() const noexcept { return m_syncInfo; }
    // Audio thread, or after it stopped: the beat after the last block.
    double groupBeat() const noexcept { return m_groupBeat; }

private:
    static void normalise(SyncGroupData& data);
    // s's parent is cleared once it holds no role here any more (it may stay
    // a member after losing the lead, or never have been in this group).
    void forgetIfLeft(const refptr<Syncable>& s, const SyncGroupData& data);
    void processMasterAndDrivePhaseIfNeeded(const SyncGroupData& data, const BlockStep& step) noexcept;
    // A group without master or members: only its beat moves on.
    void advanceAlone(SyncInfo& info, const BlockStep& step) noexcept;

    const refptr<SyncInfo> m_syncInfo;
    PublishedPair<SyncGroupData> m_data;
    std::atomic<int> m_hasMaster { 0 };
    double m_groupBeat = 0.0;
    std::atomic<double> m_phaseResetTarget { 0.0 };
    std::atomic<bool> m_phaseResetRequested { false };
};

// The audio side, inline: the updater runs it for all 16 groups twice a block.
inline void SyncGroup::processMasterAndDrivePhaseIfNeeded(const SyncGroupData& data, const BlockStep& step) noexcept
{
    SyncInfo& info = *data.syncInfo;
    bool stopped = true;
    if (data.master) {
        data.master->requestMasterSyncInfo(data.syncInfo);
        stopped = data.master->masterPhaseStopped();
    }
    if (stopped) {
        // The group keeps counting from where the last block ended, at the
        // tempo the record last had; its phase is worked out when asked for.
        const double advance = info.getBeatsPerMinute() * step.beatsPerSampleAndBpm * step.samples;
        info.setCurrentBeatPhaseOnDemand(advance + m_groupBeat);
    }
    if (data.master && m_phaseResetRequested.load(std::memory_order_acquire)) {
        data.master->resetPhaseTo(m_phaseResetTarget.load(std::memory_order_relaxed));
        m_phaseResetRequested.store(false, std::memory_order_relaxed);
    }
    m_groupBeat = info.getCurrentBeat();
}

inline void SyncGroup::advanceAlone(SyncInfo& info, const BlockStep& step) noexcept
{
    const double advance = info.getBeatsPerMinute() * step.beatsPerSampleAndBpm * step.samples;
    info.setCurrentBeatPhaseOnDemand(advance + m_groupBeat);
    m_groupBeat = info.getCurrentBeat();
}

inline void SyncGroup::updateSync(int numSamples, float sampleRate) noexcept
{
    updateSync(
        BlockStep { numSamples, static_cast<double>(numSamples), BlockStep::beatsPerSampleAndBpmAt(sampleRate) });
}

inline void SyncGroup::updateSync(const BlockStep& step) noexcept
{
    const SyncGroupData& data = m_data.read();
    // Nobody leads or follows: the beat counts on as it would when stopped,
    // and a phase reset waits for a master.
    if (!data.master && data.members.empty()) {
        advanceAlone(*data.syncInfo, step);
        return;
    }
    processMasterAndDrivePhaseIfNeeded(data, step);
    for (const refptr<Syncable>& s : data.members)
        s->sync(data.syncInfo, s == data.master, step.numSamples);
}

inline void SyncGroup::updatePostAudioSync(int numSamples) noexcept
{
    const SyncGroupData& data = m_data.read();
    for (const auto& [s, isMaster] : data.postMembers)
        s->postAudioSync(data.syncInfo, isMaster, numSamples);
}

} // namespace ulvo
