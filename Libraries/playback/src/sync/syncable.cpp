#include "playback/sync/syncable.h"

#include "playback/sync/syncgroup.h"

namespace ulvo
{

Syncable::Syncable() = default;

Syncable::~Syncable() = default;

void Syncable::setParentGroup(const refptr<SyncGroup>& group)
{
    m_parentGroup = group ? weakptr<SyncGroup>(group) : weakptr<SyncGroup>();
}

refptr<SyncGroup> Syncable::parentGroup() const
{
    return m_parentGroup.lock();
}

void Syncable::requestPhaseResetTo(const double& beat)
{
    if (const refptr<SyncGroup> group = m_parentGroup.lock())
        group->requestPhaseResetTo(beat);
}

} // namespace ulvo
