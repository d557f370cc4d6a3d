#pragma once
// What network sync asks of the sync root: whether synced decks play, a
// tempo-synced deck switched to beat sync, and the notifications it sends
// back. Main thread.

#include "ulvo/refcounted.h"

class SyncControl;

class NetworkSyncDecks
{
public:
    virtual ~NetworkSyncDecks() = default;
    virtual bool isAnyBarBeatSyncedDeckPlaying() const = 0;
    virtual bool isAnyLocalSyncedDeckPlaying() const = 0;
    // `source` names a deck left out; other values leave none out.
    virtual bool switchLongestPlayingTempoSyncedDeckToBeatSync(int source) = 0;
    virtual void updateSpeedSlidersEditableStatus() = 0;
    virtual void networkSyncStatusChanged() = 0;
};

// The engine's sync root as network sync sees it (held weakly).
class SyncRootNetworkDecks : public NetworkSyncDecks
{
public:
    explicit SyncRootNetworkDecks(SyncControl* root);

    bool isAnyBarBeatSyncedDeckPlaying() const override;
    bool isAnyLocalSyncedDeckPlaying() const override;
    bool switchLongestPlayingTempoSyncedDeckToBeatSync(int source) override;
    void updateSpeedSlidersEditableStatus() override;
    void networkSyncStatusChanged() override;

private:
    const ulvo::weakptr<SyncControl> m_root;
};
