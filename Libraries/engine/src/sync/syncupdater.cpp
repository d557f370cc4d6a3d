#include "engine/sync/syncupdater.h"

#include <QLoggingCategory>

#include <array>
#include <optional>

namespace ulvo
{

namespace
{
Q_LOGGING_CATEGORY(lcSyncUpdater, "ulvo.vantor.engine.sync")
}

namespace
{
std::vector<refptr<SyncGroup>> makeGroups(unsigned long count)
{
    std::vector<refptr<SyncGroup>> groups;
    for (unsigned long i = 0; i < count; ++i)
        groups.emplace_back(new SyncGroup);
    return groups;
}

// Holds open the groups one membership change touches: the one s joins and
// every other one that holds it. Each publishes once, when the change is
// whole, so the audio side sees a group before or after it, never between.
// The groups open in index order, whatever the change, so two changes never
// take two groups' locks in opposite orders; the groups s leaves publish
// first, the one it joins last. Only the open groups are changed: a group
// that does not hold s has nothing to lose, and locking it while others are
// open would take locks out of order again. Each group with a master or
// members is marked occupied while its section is still open, before it is
// published; for the same reason as above the flags that may clear are
// stored only once every section closed, one group's lock at a time.
class MembershipChange
{
public:
    MembershipChange(const std::vector<refptr<SyncGroup>>& groups, unsigned long joined, const refptr<Syncable>& s)
        : m_groups(groups)
        , m_joined(joined)
    {
        for (unsigned long g = 0; g < groups.size() && g < m_open.size(); ++g) {
            m_opened[g] = g == joined || groups[g]->holds(s);
            if (m_opened[g])
                m_open[g].emplace(*groups[g], SyncGroup::Change::Occupancy::LeftToOwner);
        }
    }

    ~MembershipChange()
    {
        for (unsigned long g = 0; g < m_open.size(); ++g) {
            if (g != m_joined)
                m_open[g].reset();
        }
        if (m_joined < m_open.size())
            m_open[m_joined].reset();
        for (unsigned long g = 0; g < m_groups.size() && g < m_opened.size(); ++g) {
            if (m_opened[g])
                m_groups[g]->publishOccupancy();
        }
    }

    bool isOpen(unsigned long g) const { return g < m_open.size() && m_open[g].has_value(); }

    MembershipChange(const MembershipChange&) = delete;
    MembershipChange& operator=(const MembershipChange&) = delete;

private:
    const std::vector<refptr<SyncGroup>>& m_groups;
    const unsigned long m_joined;
    std::array<bool, SyncUpdater::kNumberOfGroups> m_opened {};
    std::array<std::optional<SyncGroup::Change>, SyncUpdater::kNumberOfGroups> m_open;
};
} // namespace

SyncUpdater::SyncUpdater()
    : m_groups(makeGroups(kNumberOfGroups))
{
    for (unsigned long i = 0; i < kNumberOfGroups; ++i)
        m_audioGroups[i] = m_groups[i].get();
}

SyncUpdater::~SyncUpdater() = default;

SyncGroup* SyncUpdater::group(unsigned long index) const
{
    return index < m_groups.size() ? m_groups[index].get() : nullptr;
}

bool SyncUpdater::valid(unsigned long index, const refptr<Syncable>& s, const char* operation) const
{
    if (index >= kNumberOfGroups) {
        qCWarning(lcSyncUpdater) << operation << "refused: there is no sync group" << index;
        return false;
    }
    if (!s) {
        qCWarning(lcSyncUpdater) << operation << "refused: no syncable was given";
        return false;
    }
    return true;
}

bool SyncUpdater::moveSlaveToSyncGroup(unsigned long index, const refptr<Syncable>& s)
{
    if (!valid(index, s, "Moving to a sync group"))
        return false;
    const std::lock_guard<std::recursive_mutex> lock(m_membershipMutex);
    const MembershipChange change(m_groups, index, s);
    for (unsigned long g = 0; g < kNumberOfGroups; ++g) {
        if (!change.isOpen(g))
            continue;
        if (g != index)
            m_groups[g]->removeMasterIfIsMaster(s);
        m_groups[g]->removeSlave(s);
    }
    m_groups[index]->addSlave(s);
    return true;
}

bool SyncUpdater::setMasterInSyncGroup(unsigned long index, const refptr<Syncable>& s)
{
    if (!valid(index, s, "Setting a sync master"))
        return false;
    if (!s->canBeMaster()) {
        qCWarning(lcSyncUpdater) << "Setting a sync master refused: this syncable cannot lead a group";
        return false;
    }
    const std::lock_guard<std::recursive_mutex> lock(m_membershipMutex);
    const MembershipChange change(m_groups, index, s);
    for (unsigned long g = 0; g < kNumberOfGroups; ++g) {
        if (!change.isOpen(g))
            continue;
        m_groups[g]->removeMasterIfIsMaster(s);
        m_groups[g]->removeSlave(s);
    }
    m_groups[index]->setMaster(s);
    m_groups[index]->addSlave(s);
    return true;
}

bool SyncUpdater::removeSlaveFromSyncGroup(unsigned long index, const refptr<Syncable>& s)
{
    if (!valid(index, s, "Removing from a sync group"))
        return false;
    const std::lock_guard<std::recursive_mutex> lock(m_membershipMutex);
    m_groups[index]->removeSlave(s);
    return true;
}

bool SyncUpdater::removeMasterIfIsMasterFromSyncGroup(unsigned long index, const refptr<Syncable>& s)
{
    if (!valid(index, s, "Removing a sync master"))
        return false;
    const std::lock_guard<std::recursive_mutex> lock(m_membershipMutex);
    m_groups[index]->removeMasterIfIsMaster(s);
    return true;
}

void SyncUpdater::updateSync(int numSamples, float sampleRate) noexcept
{
    if (sampleRate != m_rateSeen) {
        m_rateSeen = sampleRate;
        m_beatsPerSampleAndBpm = SyncGroup::BlockStep::beatsPerSampleAndBpmAt(sampleRate);
    }
    const SyncGroup::BlockStep step { numSamples, static_cast<double>(numSamples), m_beatsPerSampleAndBpm };
    for (SyncGroup* g : m_audioGroups)
        g->updateSync(step, &m_sharedSum);
}

void SyncUpdater::settleDeferredBlocks() noexcept
{
    for (SyncGroup* g : m_audioGroups)
        g->settleDeferredBlocks(&m_sharedSum);
}

void SyncUpdater::postAudioSync(int numSamples) noexcept
{
    for (SyncGroup* g : m_audioGroups)
        g->updatePostAudioSync(numSamples);
}

void SyncUpdater::reportProblems()
{
    for (const refptr<SyncGroup>& g : m_groups) {
        // The record as it stands: blocks counted alone never refuse a beat.
        if (g->syncInfo()->hasProblems())
            g->syncInfo()->reportProblems();
    }
}

} // namespace ulvo
