#pragma once
// Key sync, the node "/Engine/Sync/KeySync": chooses the key master deck,
// automatically ("Auto": the deck with key information heard longest) or by
// hand ("Deck 1" .. "Deck 4"), shows it in "CurrentKeyMasterDeck" and hands
// its key to the main channel's two risers on every idle pass.

#include "state/statenode.h"
#include "ulvo/refcounted.h"

#include <atomic>
#include <vector>

class MixerControl;
class Property;
class StateMap;
class SyncControl;
class SyncDeck;
class ZqVantorInstance;

class KeySyncControl : public RefcountedStateNode
{
public:
    // What the automatic choice weighs of one deck.
    struct Candidate {
        double audibleSeconds = 0.0;
        bool hasKey = false;
    };
    static constexpr double kCurrentMasterBonus = 0.009999999776482582;
    static constexpr double kKeyBonus = 1000000.0;

    // The caller adds it to the sync root's children.
    KeySyncControl(ulvo::refptr<SyncControl> syncRoot, ulvo::refptr<StateMap> map, ulvo::refptr<MixerControl> mixer,
        const std::vector<ulvo::refptr<SyncDeck>>& decks);
    ~KeySyncControl() override;

    void stateChanged(Property* property) override;
    // Idle thread, from the sync root's idle pass.
    virtual void idle();

    // The 0-based deck with the best score: audible seconds, a small bonus
    // for the current master and a large one for key information; ties go
    // to the lower index, and 0 when no score exceeds 0.
    static int bestMaster(const std::vector<Candidate>& decks, int currentMaster);
    int determineBestMaster(int currentMaster) const;
    bool isDeckPlaying(int) const { return true; }
    // -1 until the first idle pass.
    int keyMaster() const noexcept { return m_keyMaster; }

private:
    int keyStatus(int deckIndex, int& key, double& ratio) const;

    ulvo::refptr<Property> m_pManual;
    ulvo::refptr<Property> m_pCurrent;
    const ulvo::refptr<StateMap> m_map;
    const ulvo::weakptr<SyncControl> m_syncRoot;
    ZqVantorInstance* const m_firstRiser;
    ZqVantorInstance* const m_secondRiser;
    // Written from whichever thread sets the property, read on idle.
    std::atomic<int> m_manualChoice { 0 };
    int m_keyMaster = -1;
    const unsigned m_deckCount;
};
