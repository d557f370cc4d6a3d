#pragma once
// Effect sync, the node "DeckSync" under the sync root: which sync group the
// beat-synced effects follow. While a synced deck plays, or nothing plays,
// every effect follows the common group 0. While decks play unsynced, the
// channel effects follow the own group of one deck that plays with an effect
// bank on, and the risers that of one playing deck; when that deck stops,
// the one heard longest takes over.
//
// One slot per deck and effect bank (slot = deck * banks + bank); both slots
// of a deck hold the deck's channel effect chain. Reports made while the
// state tree announces every property once (the end of the engine's
// build-up) are ignored: they restate the starting states.

#include "engine/sync/synccontroldefinitions.h"

#include "state/statenode.h"
#include "ulvo/refcounted.h"

#include <vector>

class MixerControl;
class Property;
class StateMap;
class SyncControl;
class SyncDeck;
namespace ulvo
{
class Syncable;
class SyncUpdater;
} // namespace ulvo

// One effect (chain) that moves between sync groups. A slot without a
// syncable records its group but moves nothing.
class EffectSyncSlot : public ulvo::refcounted
{
public:
    EffectSyncSlot(ulvo::refptr<ulvo::Syncable> syncable, ulvo::refptr<ulvo::SyncUpdater> updater);
    ~EffectSyncSlot() override;

    void moveToSyncGroup(SyncControlDefinitions::SyncGroupIndex group);
    void setEnabled(bool on) noexcept { m_enabled = on; }
    bool enabled() const noexcept { return m_enabled; }
    const ulvo::refptr<ulvo::Syncable>& fxChain() const noexcept { return m_syncable; }
    SyncControlDefinitions::SyncGroupIndex currentSyncGroupIndex() const noexcept { return m_group; }

private:
    bool m_enabled = false;
    const ulvo::refptr<ulvo::Syncable> m_syncable;
    SyncControlDefinitions::SyncGroupIndex m_group = SyncControlDefinitions::MainGroup;
    const ulvo::refptr<ulvo::SyncUpdater> m_updater;
};

class EffectsSyncControl : public RefcountedStateNode
{
public:
    using SyncGroupIndex = SyncControlDefinitions::SyncGroupIndex;
    static constexpr unsigned kBanksPerChannel = 2;

    // Idle thread, from the sync root's initialize(). The caller adds it to
    // the root's children and, once it holds a reference, attaches it.
    EffectsSyncControl(ulvo::refptr<ulvo::SyncUpdater> updater, ulvo::refptr<SyncControl> syncRoot,
        ulvo::refptr<StateMap> map, ulvo::refptr<MixerControl> mixer, std::vector<ulvo::refptr<SyncDeck>> decks);
    ~EffectsSyncControl() override;
    // Hands the control to every channel's bank switchers (they report each
    // bank's on and off).
    void attachToBankSwitchers(const ulvo::refptr<MixerControl>& mixer);

    void stateChanged(Property*) override { }
    virtual void idle() { }

    // Idle thread; a slot past the list is ignored, the update still runs.
    void setFxBankState(unsigned channelIndex, unsigned bankIndex, bool on);
    void updateEffectSync();
    void putAllFxToSyncGroup(SyncGroupIndex group);
    void putAllRisersToSyncGroup(SyncGroupIndex group);
    SyncGroupIndex determineNewUnsyncedMaster() const;
    bool isDeckPlaying(unsigned long deckIndex) const;
    bool isDeckPlayingAndHasActiveEffect(unsigned long deckIndex) const;

    unsigned slotCount() const noexcept { return static_cast<unsigned>(m_slots.size()); }
    bool slotEnabled(unsigned slot) const noexcept { return slot < m_slots.size() && m_slots[slot]->enabled(); }
    const std::vector<ulvo::refptr<EffectSyncSlot>>& channelSlots() const noexcept { return m_slots; }
    // Null without risers.
    EffectSyncSlot* riserSlot(unsigned index) const noexcept;
    SyncGroupIndex effectGroup() const noexcept { return m_effectGroup; }
    SyncGroupIndex riserGroup() const noexcept { return m_riserGroup; }
    // How often the groups were chosen.
    unsigned evaluations() const noexcept { return m_evaluations; }

private:
    std::vector<ulvo::refptr<EffectSyncSlot>> m_slots;
    ulvo::refptr<EffectSyncSlot> m_riserA;
    ulvo::refptr<EffectSyncSlot> m_riserB;
    const ulvo::refptr<StateMap> m_map;
    const ulvo::weakptr<SyncControl> m_syncRoot;
    std::vector<ulvo::weakptr<SyncDeck>> m_decks;
    SyncGroupIndex m_effectGroup = SyncControlDefinitions::MainGroup;
    SyncGroupIndex m_riserGroup = SyncControlDefinitions::MainGroup;
    unsigned m_deckCount = 0;
    unsigned m_evaluations = 0;
};
