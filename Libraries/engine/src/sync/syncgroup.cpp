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
    section.data().master = {};
    m_hasMaster.store(0, std::memory_order_seq_cst);
    normalise(section.data());
    forgetIfLeft(s, section.data());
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
    normalise(section.data());
    forgetIfLeft(s, section.data());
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

void SyncGroup::requestPhaseResetTo(double beat) noexcept
{
    m_phaseResetTarget.store(beat, std::memory_order_relaxed);
    m_phaseResetRequested.store(true, std::memory_order_release);
}

} // namespace ulvo
