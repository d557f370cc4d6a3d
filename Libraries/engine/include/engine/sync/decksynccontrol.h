#pragma once
// The sync control of one deck: whether the deck follows its sync group.
// Today it keeps the switch and the deck's direction; the sync modes, the
// master election and the network side join it later.

#include "engine/deck/position/playdirection.h"

#include "ulvo/refcounted.h"

#include <atomic>

class SyncControl;

class DeckSyncControl : public ulvo::refcounted
{
public:
    DeckSyncControl(ulvo::refptr<SyncControl> syncControl, unsigned int deckIndex);
    ~DeckSyncControl() override;

    // Any thread.
    bool syncEnabled() const noexcept { return m_enabled.load(std::memory_order_acquire); }
    // Main thread.
    void enableSync();
    void disableSync();
    void setDirection(ulvoDj::PlayDirection direction);

    ulvo::refptr<SyncControl> syncControl() const;
    unsigned int deckIndex() const noexcept { return m_deckIndex; }
    ulvoDj::PlayDirection direction() const noexcept { return m_direction; }

private:
    const ulvo::refptr<SyncControl> m_syncControl;
    const unsigned int m_deckIndex;
    std::atomic<bool> m_enabled { false };
    ulvoDj::PlayDirection m_direction = ulvoDj::PlayDirection::Forward;
};
