#include "engine/network/networksyncdecks.h"

#include "engine/sync/synccontrol.h"

SyncRootNetworkDecks::SyncRootNetworkDecks(SyncControl* root)
    : m_root(root)
{
}

bool SyncRootNetworkDecks::isAnyBarBeatSyncedDeckPlaying() const
{
    const ulvo::refptr<SyncControl> root = m_root.lock();
    return root && root->isAnyBarBeatSyncedDeckPlaying();
}

bool SyncRootNetworkDecks::isAnyLocalSyncedDeckPlaying() const
{
    const ulvo::refptr<SyncControl> root = m_root.lock();
    return root && root->isAnyLocalSyncedDeckPlaying();
}

bool SyncRootNetworkDecks::switchLongestPlayingTempoSyncedDeckToBeatSync(int source)
{
    const ulvo::refptr<SyncControl> root = m_root.lock();
    return root && root->switchLongestPlayingTempoSyncedDeckToBeatSync(source);
}

void SyncRootNetworkDecks::updateSpeedSlidersEditableStatus()
{
    if (const ulvo::refptr<SyncControl> root = m_root.lock())
        root->updateSpeedSlidersEditableStatus();
}

void SyncRootNetworkDecks::networkSyncStatusChanged()
{
    if (const ulvo::refptr<SyncControl> root = m_root.lock())
        root->networkSyncStatusChanged();
}
