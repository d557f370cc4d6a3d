#include "engine/sync/decksynccontrol.h"

#include "engine/sync/synccontrol.h"

#include <utility>

DeckSyncControl::DeckSyncControl(ulvo::refptr<SyncControl> syncControl, unsigned int deckIndex)
    : m_syncControl(std::move(syncControl))
    , m_deckIndex(deckIndex)
{
}

DeckSyncControl::~DeckSyncControl() = default;

void DeckSyncControl::enableSync()
{
    m_enabled.store(true, std::memory_order_release);
}

void DeckSyncControl::disableSync()
{
    m_enabled.store(false, std::memory_order_release);
}

void DeckSyncControl::setDirection(ulvoDj::PlayDirection direction)
{
    m_direction = direction;
}

ulvo::refptr<SyncControl> DeckSyncControl::syncControl() const
{
    return m_syncControl;
}

bool DeckSyncControl::setSyncMode(int mode)
{
    if (mode < 0 || mode > 2)
        return false;
    m_syncMode.store(mode, std::memory_order_release);
    return true;
}

double DeckSyncControl::syncQuantization() const noexcept
{
    switch (syncMode()) {
    case 0:
        return 4.0;
    case 1:
        return 1.0;
    default:
        return 0.0;
    }
}
