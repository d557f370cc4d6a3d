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
    // The deck's sync state: 0 off (beat sync, 2, joins with the sync modes).
    int syncState() const noexcept { return 0; }
    // The sync mode (0 bar, 1 beat, 2 tempo) and the beats a start is
    // quantised to in it: 4, 1 and 0. Another mode is refused.
    int syncMode() const noexcept { return m_syncMode.load(std::memory_order_acquire); }
    [[nodiscard]] bool setSyncMode(int mode);
    double syncQuantization() const noexcept;
    unsigned int deckIndex() const noexcept { return m_deckIndex; }
    ulvoDj::PlayDirection direction() const noexcept { return m_direction; }

private:
    const ulvo::refptr<SyncControl> m_syncControl;
    const unsigned int m_deckIndex;
    std::atomic<bool> m_enabled { false };
    std::atomic<int> m_syncMode { 0 };
    ulvoDj::PlayDirection m_direction = ulvoDj::PlayDirection::Forward;
};
