#include "engine/sync/syncgroup.h"

#include <algorithm>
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
    PublishedPair<SyncGroupData>::WriteSection section(m_data);
    section.data().master = s;
    s->setParentGroup(refptr<SyncGroup>(this));
    m_hasMaster.store(1, std::memory_order_seq_cst);
    normalise(section.data());
}

void SyncGroup::removeMasterIfIsMaster(const refptr<Syncable>& s)
{
    PublishedPair<SyncGroupData>::WriteSection section(m_data);
    if (!s || section.data().master != s)
        return;
    s->setParentGroup({});
    section.data().master = {};
    m_hasMaster.store(0, std::memory_order_seq_cst);
    normalise(section.data());
}

void SyncGroup::addSlave(const refptr<Syncable>& s)
{
    PublishedPair<SyncGroupData>::WriteSection section(m_data);
    if (!s || isSlaveInGroup(s, section.data()))
        return;
    section.data().members.push_back(s);
    s->setParentGroup(refptr<SyncGroup>(this));
    normalise(section.data());
}

void SyncGroup::removeSlave(const refptr<Syncable>& s)
{
    PublishedPair<SyncGroupData>::WriteSection section(m_data);
    if (!s)
        return;
    auto& members = section.data().members;
    members.erase(std::remove(members.begin(), members.end(), s), members.end());
    s->setParentGroup({});
    normalise(section.data());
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

void SyncGroup::requestPhaseResetTo(double beat) noexcept
{
    m_phaseResetTarget.store(beat, std::memory_order_relaxed);
    m_phaseResetRequested.store(true, std::memory_order_release);
}

inline void SyncGroup::processMasterAndDrivePhaseIfNeeded(
    const SyncGroupData& data, int numSamples, float sampleRate) noexcept
{
    SyncInfo& info = *data.syncInfo;
    bool stopped = true;
    if (data.master) {
        data.master->requestMasterSyncInfo(data.syncInfo);
        stopped = data.master->masterPhaseStopped();
    }
    if (stopped) {
        // The group keeps counting from where the last block ended, at the
        // tempo the record last had.
        if (sampleRate != m_rateSeen) {
            m_rateSeen = sampleRate;
            m_beatsPerSampleAndBpm = sampleRate > 0.0f ? 1.0 / (static_cast<double>(sampleRate) * 60.0) : 0.0;
        }
        const double advance = info.getBeatsPerMinute() * m_beatsPerSampleAndBpm * numSamples;
        info.setCurrentBeat(advance + m_groupBeat);
    }
    if (data.master && m_phaseResetRequested.load(std::memory_order_acquire)) {
        data.master->resetPhaseTo(m_phaseResetTarget.load(std::memory_order_relaxed));
        m_phaseResetRequested.store(false, std::memory_order_relaxed);
    }
    m_groupBeat = info.getCurrentBeat();
}

void SyncGroup::updateSync(int numSamples, float sampleRate) noexcept
{
    const SyncGroupData& data = m_data.read();
    processMasterAndDrivePhaseIfNeeded(data, numSamples, sampleRate);
    for (const refptr<Syncable>& s : data.members)
        s->sync(data.syncInfo, s == data.master, numSamples);
}

void SyncGroup::updatePostAudioSync(int numSamples) noexcept
{
    const SyncGroupData& data = m_data.read();
    for (const auto& [s, isMaster] : data.postMembers)
        s->postAudioSync(data.syncInfo, isMaster, numSamples);
}

} // namespace ulvo
