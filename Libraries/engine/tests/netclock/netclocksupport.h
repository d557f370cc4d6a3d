#pragma once
// What the election reads of the sync root, as a test sets it: whether
// beat- or tempo-synced decks play; switches and notifications counted.

#include "engine/network/networksyncdecks.h"

namespace netclocktest
{

class DeckStates : public NetworkSyncDecks
{
public:
    bool isAnyBarBeatSyncedDeckPlaying() const override { return beatSynced; }
    bool isAnyLocalSyncedDeckPlaying() const override { return beatSynced || tempoSynced; }
    bool switchLongestPlayingTempoSyncedDeckToBeatSync(int) override
    {
        ++switches;
        return false;
    }
    void updateSpeedSlidersEditableStatus() override { ++sliderUpdates; }
    void networkSyncStatusChanged() override { ++statusChanges; }

    bool beatSynced = false;
    bool tempoSynced = false;
    int switches = 0;
    int sliderUpdates = 0;
    int statusChanges = 0;
};

} // namespace netclocktest
