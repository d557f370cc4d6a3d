#include "playback/sync/syncgroup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace ulvo
{

SyncGroup::SyncGroup()
    : m_syncInfo(new SyncInfo)
    , m_data(SyncGroupData { m_syncInfo, {}, {}, {} })
{
}

SyncGroup::~SyncGroup() = default;

void SyncGroup::normalise(SyncGroupData& data)
{
    auto& members = data.members;
    std::sort(members.begin(), members.end(),
        [](const refptr<Syncable>& a, const refptr<Syncable>& b) { return std::less<Syncable*>()(a.get(), b.get()); });
    members.erase(std::unique(members.begin(), members.end()), members.end());
    if (data.master) {
        members.erase(std::remove(members.begin(), members.end(), data.master), members.end());
        members.insert(members.begin(), data.master);
    }
    data.postMembers.clear();
    for (const refptr<Syncable>& s : members) {
        if (auto* post = dynamic_cast<PostAudioSyncable*>(s.get()))
            data.postMembers.emplace_back(post, s == data.master);
    }
}

bool SyncGroup::isSlaveInGroup(const refptr<Syncable>& s, const SyncGroupData& data)
{
    return std::find(data.members.begin(), data.members.end(), s) != data.members.end();
}

void SyncGroup::setMaster(const refptr<Syncable>& s)
{
    if (!s)
        return;
    OccupancyWriteSection section(*this);
    section.data().master = s;
    s->setParentGroup(refptr<SyncGroup>(this));
    m_hasMaster.store(1, std::memory_order_seq_cst);
    normalise(section.data());
}

void SyncGroup::removeMasterIfIsMaster(const refptr<Syncable>& s)
{
    OccupancyWriteSection section(*this);
    if (!s || section.data().master != s)
        return;
    section.data().master = {};
    m_hasMaster.store(0, std::memory_order_seq_cst);
    normalise(section.data());
    forgetIfLeft(s, section.data());
}

void SyncGroup::addSlave(const refptr<Syncable>& s)
{
    OccupancyWriteSection section(*this);
    if (!s || isSlaveInGroup(s, section.data()))
        return;
    section.data().members.push_back(s);
    s->setParentGroup(refptr<SyncGroup>(this));
    normalise(section.data());
}

void SyncGroup::removeSlave(const refptr<Syncable>& s)
{
    OccupancyWriteSection section(*this);
    if (!s)
        return;
    auto& members = section.data().members;
    members.erase(std::remove(members.begin(), members.end(), s), members.end());
    normalise(section.data());
    forgetIfLeft(s, section.data());
}

void SyncGroup::publishOccupancy()
{
    m_data.inspect([this](const SyncGroupData& data) {
        if (m_openChanges == 0)
            m_occupied.store(data.master || !data.members.empty(), std::memory_order_release);
        return 0;
    });
}

void SyncGroup::forgetIfLeft(const refptr<Syncable>& s, const SyncGroupData& data)
{
    if (data.master == s || isSlaveInGroup(s, data))
        return;
    if (s->parentGroup().get() == this)
        s->setParentGroup({});
}

bool SyncGroup::holds(const refptr<Syncable>& s)
{
    return m_data.inspect([&s](const SyncGroupData& data) { return data.master == s || isSlaveInGroup(s, data); });
}

unsigned long SyncGroup::numberOfSlaves()
{
    PublishedPair<SyncGroupData>::WriteSection section(m_data);
    return static_cast<unsigned long>(section.data().members.size());
}

bool SyncGroup::hasSyncables()
{
    PublishedPair<SyncGroupData>::WriteSection section(m_data);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return !section.data().members.empty() || m_hasMaster.load(std::memory_order_relaxed) == 1;
}

bool SyncGroup::deferBlock(const SyncInfo& info, const BlockStep& step, SharedSum* shared) noexcept
{
    DeferredBlocks& d = m_deferred;
    if (d.count != 0)
        addUpDeferredBlocks(shared);
    const double advance = info.getBeatsPerMinute() * step.beatsPerSampleAndBpm * step.samples;
    // At most kMaxDeferredBlocks + 1 of these summed stay finite and below
    // the magnitude where the record works a phase out at once.
    if (!(std::fabs(advance) < kDeferrableMagnitude) || !(std::fabs(m_groupBeat) < kDeferrableMagnitude)
        || !info.barGivesFinitePhase())
        return false;
    d.count = 1;
    d.numSamples = step.numSamples;
    d.beatsPerSampleAndBpm = step.beatsPerSampleAndBpm;
    d.bpm = info.getBeatsPerMinute();
    d.advance = advance;
    return true;
}

void SyncGroup::advanceAlone(SyncInfo& info, const BlockStep& step, SharedSum* shared) noexcept
{
    if (deferBlock(info, step, shared))
        return;
    const double advance = info.getBeatsPerMinute() * step.beatsPerSampleAndBpm * step.samples;
    info.setCurrentBeatPhaseOnDemand(advance + m_groupBeat);
    m_groupBeat = info.getCurrentBeat();
}

namespace
{
std::uint64_t bitsOf(double value) noexcept
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
} // namespace

void SyncGroup::addUpDeferredBlocks(SharedSum* shared) noexcept
{
    // What each deferred block would have done, in order: the record keeps
    // only the last beat, its phase worked out on demand. The same start,
    // step and count (to the bit) give the same sum.
    const double advance = m_deferred.advance;
    const std::uint32_t count = m_deferred.count;
    const std::uint64_t startBits = bitsOf(m_groupBeat);
    const std::uint64_t advanceBits = bitsOf(advance);
    double beat = m_groupBeat;
    if (shared && shared->count == count && shared->startBits == startBits && shared->advanceBits == advanceBits) {
        beat = shared->beat;
    } else {
        for (std::uint32_t i = 0; i < count; ++i)
            beat = advance + beat;
        if (shared)
            *shared = SharedSum { startBits, advanceBits, count, beat };
    }
    m_deferred.count = 0;
    m_syncInfo->setCurrentBeatPhaseOnDemand(beat);
    m_groupBeat = m_syncInfo->getCurrentBeat();
}

void SyncGroup::requestPhaseResetTo(double beat) noexcept
{
    m_phaseResetTarget.store(beat, std::memory_order_relaxed);
    m_phaseResetRequested.store(true, std::memory_order_release);
}

} // namespace ulvo
