#pragma once
// The sync root, the node "/Engine/Sync": it decides which source leads the
// tempo (a deck, the global clock or nothing), owns the decks' sync controls
// and the global sync control with its clock, relays a deck's new tempo to
// the master and every synced deck, and serves "SyncAll", "UnSyncAll" and
// the decks' "SetDeckToSyncMaster" and "UnSync".
//
// Its work runs on the idle thread and is serialised there: inputs that a
// controller thread changes (its own, its decks' and the global control's)
// are handed over in one ordered queue and carried out by idle().
// The audio thread reads only the master tempo lock and the global clock.

#include "engine/preferences/enginepreferences.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/globalsynccontrol.h"
#include "engine/sync/masterscore.h"
#include "engine/sync/synccontroldefinitions.h"
#include "engine/sync/synchandover.h"

#include "state/statenode.h"
#include "ulvo/refcounted.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

class DeckAudibleTimeCalculator;
class EffectsSyncControl;
class KeySyncControl;
class MixerControl;
class StateMap;
class SyncDeck;
class VantorTimer;
namespace ulvo
{
class INode;
class SyncUpdater;
} // namespace ulvo
namespace ulvoNetworkExchange
{
class AbstractNetwork;
}
namespace NetworkService
{
class NetworkTimeController;
}

// What the decks' sync controls ask the root.
class SyncControlInjection : public virtual ulvo::Irefcounted
{
public:
    virtual bool isAnyOtherSyncedDeckPlaying(int deckIndex) const = 0;
};

class SyncControl : public RefcountedStateNode, public SyncControlInjection
{
public:
    using SyncSource = SyncControlDefinitions::SyncSource;

    // The caller adds it to `parent`'s children. It and the sync controls it
    // makes follow `preferences`.
    SyncControl(ulvo::INode* parent, StateMap* map, const EnginePreferences& preferences,
        std::vector<ulvo::refptr<SyncDeck>> decks, std::vector<ulvo::refptr<DeckAudibleTimeCalculator>> calculators);
    ~SyncControl() override;

    // Main thread, once after construction.
    void initialize(ulvo::refptr<ulvo::SyncUpdater> updater, VantorTimer* timer, ulvo::refptr<MixerControl> mixer);
    bool isInitialized() const noexcept { return m_updater != nullptr; }
    // Main thread, once after initialize(); both may be null (no network).
    // Installs the network sync control, or its never-connected stand-in.
    // Refused (logged) before the global sync control exists.
    void setupNetworkSyncControl(
        ulvoNetworkExchange::AbstractNetwork* network, NetworkService::NetworkTimeController* timeController);
    // The control installed by setupNetworkSyncControl (the one the global
    // sync control uses); null before.
    ulvo::refptr<NetworkSyncControlBase> networkSyncControl() const;
    // Idle thread, once per idle cycle.
    void idle();
    // Main thread, when the client quits, after every deck prepared its exit.
    void onQuit();
    bool hasQuit() const noexcept;

    // 0..5 convert; anything else throws std::runtime_error.
    static SyncSource intToSyncSource(int value);

    SyncSource masterSource() const noexcept { return m_masterSource; }
    [[nodiscard]] bool setMasterSource(SyncSource source);
    [[nodiscard]] bool setMasterOnDecks(SyncSource source);
    bool automaticallyChooseBestMasterDeck();
    SyncSource getBestMasterDeckFromDeckParameters(SyncSource excluded) const;
    SyncSource determineBestMaster(SyncSource excluded) const;
    // Any thread (the audio side reads it).
    bool masterTempoLock() const noexcept { return m_masterTempoLock.load(std::memory_order_acquire); }
    void toggleMasterTempoLock(bool on);
    bool globalTempoIsMaster() const noexcept { return m_masterSource == SyncControlDefinitions::Global; }
    bool globalTempoIsMasterButUnlocked() const noexcept { return globalTempoIsMaster() && !masterTempoLock(); }
    // The configuration's "ForceGlobalMaster" (read when the root is made):
    // while the global clock leads, a scheduled switch nobody would follow
    // is dropped as it is while a deck leads.
    bool forceGlobalMaster() const noexcept { return m_forceGlobalMaster; }

    // A deck's new tempo: ignored unless it moved by more than 1e-5 of the
    // larger; refused when not finite or not above 0.
    void setDeckTempo(const int& deckIndex, const double& bpm);
    void setBPMInMasterSource(const double& bpm);
    void propagateTempoToSyncedDecks(const double& bpm);
    double masterTempo() const;
    double deckTempo(int deckIndex) const;
    // The tempo the master deck last played (its beat record); 0 when no deck leads.
    double masterDeckTempo() const noexcept;
    // Audio thread: the global clock's beat while the lock is on, else 0.
    double audioThreadSyncBeat() const noexcept;

    void onSyncAll();
    void onUnSyncAll();
    void onSetDeckToMasterChanged(int deckIndex);
    void onUnSync(int deckIndex);
    bool switchLongestPlayingTempoSyncedDeckToBeatSync(int excluded);
    void updateSpeedSlidersEditableStatus();
    void propagateAnyOtherSyncedDeckPlaying();
    // A deck was told to start or stop: the effect sync chooses again at
    // once, and the idle check re-chooses only when the decks change later.
    void deckPlayChanged();
    // Another device's play may have changed: every track deck hears whether
    // another device plays synced, whatever deck type is in force.
    void networkSyncStatusChanged();

    bool isAnyDeckPlaying() const;
    bool isAnyOtherSyncedDeckPlaying(int deckIndex) const override;
    bool isAnySyncedDeckPlaying() const;
    bool isAnyOtherSyncedTrackDeckPlaying(int deckIndex) const;
    bool isAnySyncedTrackDeckPlaying() const;
    bool isAnyLocalSyncedDeckPlaying() const;
    bool isAnyBarBeatSyncedDeckPlaying() const;
    bool isAnyOtherBarBeatSyncedDeckPlaying(int deckIndex) const;
    bool isAnyMasterDeckPlaying() const;
    bool isAnyOtherActiveDeckSynced(unsigned long const& deckIndex) const;
    bool isSyncedToExternalSource() const;

    // The decks sync looks after: the deck list, at most numberOfDecks and four.
    unsigned deckCount() const noexcept { return m_deckCount; }
    GlobalSyncControl* globalSyncControl() const noexcept { return m_global.get(); }
    // Key sync ("KeySync"); null before initialize().
    KeySyncControl* keySyncControl() const noexcept { return m_keySync.get(); }
    // Effect sync ("DeckSync"); null without effect banks or before initialize().
    EffectsSyncControl* effectsSyncControl() const noexcept { return m_effectsSync.get(); }
    ulvo::refptr<DeckSyncControl> deckSyncControl(unsigned long deckIndex, MixerChannelControl::DspType type) const;
    ulvo::refptr<DeckSyncControl> activeDeckSyncControl(unsigned long deckIndex) const;
    const std::vector<ulvo::refptr<DeckAudibleTimeCalculator>>& calculators() const { return m_calculators; }
    const EnginePreferences& preferences() const noexcept { return m_preferences; }
    ulvo::refptr<DeckAudibleTimeCalculator> deckAudibleTimeCalculator(unsigned long deckIndex) const;

    void stateChanged(Property* property) override;

    // Any thread but idle: queue a change of a sync input for idle(), in
    // order. Never allocates, locks or logs; false when it was dropped.
    bool handOver(const SyncHandOver::Change& change) noexcept;

private:
    // The root's own inputs are the first of the hand-over's.
    using Action = SyncHandOver::Input;
    void setupProperties(StateMap* map);
    void onMasterTempoLockChanged(bool lock);
    void handle(Action action, int deck, double value);
    void takeUp(const SyncHandOver::Change& change);
    bool onIdleThread() const;
    bool deckPlays(unsigned i) const;
    void updateEffectSyncOnPlayChanges(bool evenIfUnchanged);

public:
    // Whether a deck plays, as sync counts it.
    static bool deckPlays(const SyncDeck& deck);

private:
    MasterCandidate masterCandidate(unsigned i, bool forHandOver) const;

    const EnginePreferences m_preferences;
    const std::vector<ulvo::refptr<SyncDeck>> m_decks;
    const std::vector<ulvo::refptr<DeckAudibleTimeCalculator>> m_calculators;
    const unsigned m_deckCount;
    ulvo::refptr<Property> m_pSyncAll;
    ulvo::refptr<Property> m_pUnSyncAll;
    ulvo::refptr<Property> m_pMasterTempoLock;
    std::vector<ulvo::refptr<Property>> m_pSetMaster;
    std::vector<ulvo::refptr<Property>> m_pUnSync;
    ulvo::refptr<Property> m_pShowMasterStatus;
    ulvo::refptr<Property> m_pNetworkSyncMode;
    SyncSource m_masterSource = SyncControlDefinitions::None;
    std::vector<ulvo::refptr<DeckSyncControl>> m_deckSyncControls;
    bool m_padDecks = false;
    ulvo::refptr<GlobalSyncControl> m_global;
    // Whether this root set up the network sync control (and observes the
    // network sync mode) already.
    bool m_networkSyncSetUp = false;
    ulvo::refptr<KeySyncControl> m_keySync;
    ulvo::refptr<EffectsSyncControl> m_effectsSync;
    // Which decks played and were synced at the last idle pass (effect sync
    // re-chooses its groups when either changes).
    unsigned m_playingMask = 0;
    unsigned m_syncedMask = 0;
    ulvo::refptr<ulvo::SyncUpdater> m_updater;
    ulvo::refptr<MixerControl> m_mixer;
    VantorTimer* m_timer = nullptr;
    std::atomic<bool> m_masterTempoLock { false };
    std::vector<double> m_deckTempos;
    const bool m_forceGlobalMaster;
    std::atomic<bool> m_quit { false };
    bool m_initializing = false;
    bool m_showMasterStatus = false;

    // Inputs changed on other threads, in order, for idle().
    SyncHandOver m_handOver;
};
