#pragma once
// One sync group: at most one master and any number of members. Once per
// block (audio thread) the master writes the group's record, the group keeps
// the beat running by itself while the master is missing or stopped, and
// every member follows; after the mixer every member is told again.
// Membership changes on the idle thread and reaches the audio thread through
// a published pair, read without waiting.

#include "playback/sync/publishedpair.h"
#include "playback/sync/syncable.h"
#include "playback/sync/syncinfo.h"

#include "ulvo/refcounted.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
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
    // change. Before it closes, a write copy with a master or members marks
    // the group occupied, so no block passes it by once it is published.
    // Once closed it stores the flag again (taking the group's lock again,
    // where an empty group becomes passable), unless its owner holds other
    // groups open and does that itself once every section closed
    // (publishOccupancy), so that no group's lock is taken while a later
    // group's is held.
    class Change
    {
    public:
        enum class Occupancy { PublishOnClose, LeftToOwner };
        explicit Change(SyncGroup& group, Occupancy occupancy = Occupancy::PublishOnClose)
            : m_group(group)
            , m_occupancy(occupancy)
            , m_section(std::in_place, group.m_data)
        {
            ++m_group.m_openChanges;
        }
        ~Change()
        {
            --m_group.m_openChanges;
            m_group.markOccupiedIfHeld(m_section->data());
            m_section.reset();
            if (m_occupancy == Occupancy::PublishOnClose)
                m_group.publishOccupancy();
        }
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

    private:
        SyncGroup& m_group;
        const Occupancy m_occupancy;
        std::optional<PublishedPair<SyncGroupData>::WriteSection> m_section;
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
        static BlockStep of(int numSamples, float sampleRate) noexcept
        {
            return BlockStep { numSamples, static_cast<double>(numSamples), beatsPerSampleAndBpmAt(sampleRate) };
        }
    };
    // Groups counting alone from the same beat by the same steps come to the
    // same beat: the last such sum, kept by the caller of updateSync (the
    // audio thread alone), is taken instead of adding up again.
    struct SharedSum {
        std::uint64_t startBits = 0;
        std::uint64_t advanceBits = 0;
        std::uint32_t count = 0;
        double beat = 0.0;
    };
    // Audio thread.
    void updateSync(int numSamples, float sampleRate, SharedSum* shared = nullptr) noexcept;
    void updateSync(const BlockStep& step, SharedSum* shared = nullptr) noexcept;
    void updatePostAudioSync(int numSamples) noexcept;
    // Any thread: served in the first block that has a master.
    void requestPhaseResetTo(double beat) noexcept;

    // The group's record (the same object in both copies) and the beat
    // after the last block. Neither takes up the blocks the group counted
    // alone: read the beat only after settleDeferredBlocks() on the
    // rendering thread, or with the stream stopped.
    const refptr<SyncInfo>& syncInfo() const noexcept { return m_syncInfo; }
    double groupBeat() const noexcept { return m_groupBeat; }
    // Audio thread, or while the stream is stopped: adds up every block the
    // group counted alone, so the record's beat and groupBeat() are current.
    void settleDeferredBlocks(SharedSum* shared = nullptr) noexcept
    {
        if (m_deferred.count != 0)
            addUpDeferredBlocks(shared);
    }
    // Idle thread, with no other group's write section open: stores whether
    // the latest publication has a master or members, for the audio side to
    // pass an empty group by without reading it. Stored under the pair's
    // lock, from its latest copy, after the section closed; a group with a
    // master or members was already marked occupied before it was published
    // (markOccupiedIfHeld), so the flag never says empty for a group
    // published with them. A no-op while a Change is open on the group.
    void publishOccupancy();
    // The most blocks a group nobody leads or follows leaves to be counted
    // later: taking them up is one addition each, within one block.
    static constexpr std::uint32_t kMaxDeferredBlocks = 256;

private:
    static void normalise(SyncGroupData& data);
    // Idle thread, under the pair's lock with the write section still open:
    // marks the group occupied when the copy about to be published has a
    // master or members. Never clears the flag: that waits for the close.
    void markOccupiedIfHeld(const SyncGroupData& written) noexcept
    {
        if (written.master || !written.members.empty())
            m_occupied.store(true, std::memory_order_seq_cst);
    }
    // One change of the group's write copy: marks the group occupied before
    // the section closes when the copy has a master or members, and stores
    // the flag from the latest copy once it closed.
    class OccupancyWriteSection
    {
    public:
        explicit OccupancyWriteSection(SyncGroup& group)
            : m_group(group)
            , m_section(std::in_place, group.m_data)
        {
        }
        ~OccupancyWriteSection()
        {
            m_group.markOccupiedIfHeld(m_section->data());
            m_section.reset();
            m_group.publishOccupancy();
        }
        OccupancyWriteSection(const OccupancyWriteSection&) = delete;
        OccupancyWriteSection& operator=(const OccupancyWriteSection&) = delete;
        SyncGroupData& data() noexcept { return m_section->data(); }

    private:
        SyncGroup& m_group;
        std::optional<PublishedPair<SyncGroupData>::WriteSection> m_section;
    };
    // s's parent is cleared once it holds no role here any more (it may stay
    // a member after losing the lead, or never have been in this group).
    void forgetIfLeft(const refptr<Syncable>& s, const SyncGroupData& data);
    void processMasterAndDrivePhaseIfNeeded(const SyncGroupData& data, const BlockStep& step) noexcept;
    // A group without master or members: only its beat moves on.
    void advanceAlone(SyncInfo& info, const BlockStep& step, SharedSum* shared) noexcept;
    // The blocks of a group nobody leads or follows are counted, and their
    // beats added up in the same order, with the same values, only when the
    // group is next read or joined, its block or tempo changes, or the
    // count is full. Deferred only where the step could not refuse its beat
    // (finite and far from overflow) nor work its phase out at once.
    struct DeferredBlocks {
        std::uint32_t count = 0;
        int numSamples = 0;
        double beatsPerSampleAndBpm = 0.0;
        double bpm = 0.0;
        double advance = 0.0;
    };
    static constexpr double kDeferrableMagnitude = 1.0e280;
    bool deferBlock(const SyncInfo& info, const BlockStep& step, SharedSum* shared) noexcept;
    void addUpDeferredBlocks(SharedSum* shared) noexcept;

    const refptr<SyncInfo> m_syncInfo;
    PublishedPair<SyncGroupData> m_data;
    std::atomic<int> m_hasMaster { 0 };
    // False while the latest publication has neither master nor members.
    std::atomic<bool> m_occupied { false };
    // Changes open on the group (under the pair's lock).
    int m_openChanges = 0;
    double m_groupBeat = 0.0;
    // Rendering thread (or settleDeferredBlocks() while it is stopped).
    DeferredBlocks m_deferred;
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

inline void SyncGroup::updateSync(int numSamples, float sampleRate, SharedSum* shared) noexcept
{
    updateSync(BlockStep::of(numSamples, sampleRate), shared);
}

inline void SyncGroup::updateSync(const BlockStep& step, SharedSum* shared) noexcept
{
    // Nobody leads or follows: the beat counts on as it would when stopped,
    // and a phase reset waits for a master. A group is marked occupied before
    // it is published with a master or members, so once published it is
    // never passed by.
    const bool occupied = m_occupied.load(std::memory_order_acquire);
    const SyncGroupData* data = occupied ? &m_data.read() : nullptr;
    if (!data || (!data->master && data->members.empty())) {
        // The same step as the blocks before it: one more to add later.
        DeferredBlocks& d = m_deferred;
        if (d.count != 0 && d.count < kMaxDeferredBlocks && step.numSamples == d.numSamples
            && step.beatsPerSampleAndBpm == d.beatsPerSampleAndBpm && m_syncInfo->getBeatsPerMinute() == d.bpm) {
            ++d.count;
            return;
        }
        advanceAlone(*m_syncInfo, step, shared);
        return;
    }
    settleDeferredBlocks(shared);
    processMasterAndDrivePhaseIfNeeded(*data, step);
    for (const refptr<Syncable>& s : data->members)
        s->sync(data->syncInfo, s == data->master, step.numSamples);
}

inline void SyncGroup::updatePostAudioSync(int numSamples) noexcept
{
    // An empty group has nobody to tell.
    if (!m_occupied.load(std::memory_order_acquire))
        return;
    const SyncGroupData& data = m_data.read();
    for (const auto& [s, isMaster] : data.postMembers)
        s->postAudioSync(data.syncInfo, isMaster, numSamples);
}

} // namespace ulvo
