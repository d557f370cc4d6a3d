#pragma once
// The sync state of one deck for one deck type: off, tempo sync or bar-or-beat
// sync, and whether the deck is the sync master. It mirrors both into the
// deck's "SyncMode", "SyncLEDState" and "DeckIsMaster", reacts to the deck's
// "Sync" button and the profile's sync-mode preference, and moves the deck's
// syncable between the sync updater's groups: group 0 while synced, its own
// group (index + 1) otherwise. Work the audio side asks for (drop to tempo
// sync, give up mastership) only raises flags that idle() acts on.
//
// The three deck types are TrackDeckSyncControl, ClipDeckSyncControl and
// DrumDeckSyncControl. A control built with only a sync root and an index
// stands alone: it keeps its switch and mode but has no deck behind it.

#include "engine/mixer/mixerchannelcontrol.h"
#include "playback/sync/decksynccontrolinjection.h"
#include "engine/sync/synchandover.h"
#include "playback/deck/position/playdirection.h"
#include "playback/sync/syncable.h"
#include "playback/sync/syncdefinitions.h"

#include "state/statenode.h"
#include "ulvo/refcounted.h"

#include <atomic>
#include <mutex>

class Event;
class StateMap;
class SyncControl;
class SyncDeck;
class SyncTrackDeck;
namespace ulvo
{
class Syncable;
class SyncUpdater;
} // namespace ulvo

class DeckSyncControl : public RefcountedStateNode, public MixerChannelControl::Observer
{
public:
    enum SyncState : int { Off = 0, TempoSync = 1, BeatOrBarSync = 2 };

    // A deck's control, made by the sync root.
    DeckSyncControl(int ownSource, StateMap* map, int deckIndex, ulvo::refptr<ulvo::SyncUpdater> updater,
        ulvo::refptr<SyncControl> syncRoot, ulvo::refptr<SyncDeck> deck);
    // A control with no deck behind it.
    DeckSyncControl(ulvo::refptr<SyncControl> syncControl, unsigned int deckIndex);
    ~DeckSyncControl() override;

    // The state a sync mode gives a deck type (pad decks know no tempo sync),
    // and the mode handed to the syncable with it.
    static SyncState stateForMode(MixerChannelControl::DspType type, ulvo::SyncDefinitions::Mode mode) noexcept;
    static ulvo::SyncDefinitions::Mode syncableModeFor(
        MixerChannelControl::DspType type, ulvo::SyncDefinitions::Mode mode) noexcept;
    // The mode switching sync on uses: tempo backwards, else the preference
    // for a track deck and bar for the pad decks.
    static ulvo::SyncDefinitions::Mode modeOnActivation(ulvoDj::PlayDirection direction,
        MixerChannelControl::DspType activeType, ulvo::SyncDefinitions::Mode preferred) noexcept;
    // The beats a start is quantised to in a mode: 4, 1, 0. Another mode is
    // an internal fault and ends the program ("unknown syncmode set: %d").
    static double quantizationForMode(int mode) noexcept;

    // Any thread.
    bool syncEnabled() const noexcept { return syncState() != Off; }
    bool isMaster() const noexcept { return m_master.load(std::memory_order_acquire); }
    SyncState syncState() const noexcept { return m_state.load(std::memory_order_acquire); }

    // Main thread.
    void enableSync();
    void enableSync(ulvo::SyncDefinitions::Mode mode, bool resetPhase);
    void disableSync();
    void setDirection(ulvoDj::PlayDirection direction);
    void switchToBarOrBeatSyncIfInTempoSync();
    void switchToTempoSyncIfInBeatSync();
    void setSyncStateAndPropertyFromSyncableMode(ulvo::SyncDefinitions::Mode mode);
    void disableSyncStateAndProperty();

    bool canBeMaster() const;
    bool deckShouldBecomeMaster() const;
    void requestMaster();
    void requestThisAsMaster();
    void requestAutoMaster();
    // False (nothing changed) when the deck cannot be master.
    bool enableMaster();
    void disableMaster();
    void disableMasterAndRequestAutoMasterIfIsMaster();
    // Tells the network sync that this deck's sync or play state changed
    // (a stand-in ignores it).
    void tellNetworkSync() const;

    // Any thread (the audio side through the injection): raise a flag for idle().
    void scheduleSwitchToTempoSyncForIdleCall() noexcept;
    void scheduleSwitchToTempoSyncForIdleCallIfNotMaster() noexcept;
    void scheduleDisableMasterAndRequestAutoMasterIfNeeded(bool urgent) noexcept;
    void scheduleDisableMasterAndSwitchToTempoIfInBeatSync() noexcept;
    // Scratching ended: the next idle() hands the network's lead on when
    // this deck led it (and another device plays beat-synced).
    void stopScratching() noexcept;

    // Main thread, once per sync-root idle pass.
    void idle();
    // Idle thread: an input a controller thread handed over to the root.
    void takeUp(SyncHandOver::Input input, double value);
    void onQuit();
    void setAnyOtherSyncedDeckPlaying(bool playing);

    void stateChanged(Property* property) override;
    // Follows the deck's mixer channel: the deck type it plays places this
    // control's syncable in the sync groups or takes it out of them.
    void observeChannel(MixerChannelControl* channel);
    void notifyDspTypeChange(MixerChannelControl::DspType type) override;

    virtual bool canBeSynchronized() const;
    virtual ulvo::refptr<ulvo::Syncable> syncable() const;
    virtual MixerChannelControl::DspType dspType() const { return MixerChannelControl::Track; }
    virtual bool isCurrentLoopLengthValidForBeatOrBarSync(ulvo::SyncDefinitions::Mode mode) const;
    virtual void requestPhaseResetToNextPlaybackPosition() { }
    bool isTrackDeck() const { return dspType() == MixerChannelControl::Track; }
    bool isActiveDsp() const;

    ulvo::SyncDefinitions::Mode syncModeOnActivation() const;
    ulvo::SyncDefinitions::Mode getCurrentSyncModeOnActivation() const { return syncModeOnActivation(); }
    ulvo::SyncDefinitions::Mode preferredMode() const noexcept { return m_preferred; }
    // The mode of the deck's syncable (or the stand-alone control's own).
    int syncMode() const noexcept;
    [[nodiscard]] bool setSyncMode(int mode);
    double syncQuantization() const noexcept;

    ulvo::refptr<SyncControl> syncControl() const;
    ulvo::refptr<SyncDeck> deck() const;
    ulvo::refptr<SyncTrackDeck> trackDeck() const;
    // The key information of the deck's type: a status above 0 when it has
    // one; `key` and `ratio` are filled (0 and 1 without).
    int getKeyInfo(int& key, double& ratio) const;
    unsigned int deckIndex() const noexcept { return static_cast<unsigned int>(m_deckIndex); }
    // The deck's own sync group while it is not synced (deck index + 1).
    int syncGroupIndexWhenUnsynced() const noexcept { return m_deckIndex + 1; }
    int ownSource() const noexcept { return m_ownSource; }
    ulvoDj::PlayDirection direction() const noexcept { return m_direction.load(std::memory_order_acquire); }
    bool slipModeActive() const noexcept { return m_slipMode.load(std::memory_order_acquire); }
    bool hasQuit() const noexcept;
    // The interface the track deck calls (it forwards here while this lives).
    ulvo::refptr<DeckSyncControlInjection> injection() const { return m_injection; }

protected:
    virtual void setSyncState(SyncState state);

private:
    class Injection;
    void setupProperties(StateMap* map);
    void placeSyncable();
    void makeSyncableSyncToMaster();
    void makeSyncableSyncToItself();
    void makeSyncableTheMaster();
    void stopThisBeingTheMaster();
    void propagateSyncState();
    void propagateTempoToGlobalSyncControl();
    void updateScheduledSyncStateChanges();
    // Whether the root's network sync control knows another device that is
    // synced and playing (false without one).
    static bool anyOtherDeviceSyncedAndPlaying(const SyncControl& root);
    void updateAnyOtherSyncedDeckPlayingIfNeeded();
    void handOverNetworkLeadAfterScratch();
    void onDeckSyncChanged();
    void onSyncModeChanged();
    void onExternalScratchWheelTouch(bool touched);
    void handOver(SyncHandOver::Input input, double value);
    ulvo::SyncDefinitions::Mode getBeatSyncOnActivationFromProperty() const;
    void sendEvent(Event* e) const;
    void writeStateProperties(SyncState state);
    bool onIdleThread() const;

    const int m_ownSource;
    const int m_deckIndex;
    const ulvo::weakptr<SyncDeck> m_deck;
    const ulvo::weakptr<ulvo::SyncUpdater> m_updater;
    const ulvo::weakptr<SyncControl> m_syncRoot;
    ulvo::weakptr<SyncTrackDeck> m_trackDeck;
    ulvo::weakptr<MixerChannelControl> m_channel;
    const ulvo::refptr<DeckSyncControlInjection> m_injection;

    ulvo::refptr<Property> m_pMaster;
    ulvo::refptr<Property> m_pSync;
    ulvo::refptr<Property> m_pSyncLED;
    ulvo::refptr<Property> m_pSyncMode;
    ulvo::refptr<Property> m_pModePreference;
    ulvo::refptr<Property> m_pScratchWheelTouch;
    ulvo::refptr<Property> m_pMotorizedPlatter;
    ulvo::refptr<Property> m_pSlipMode;

    ulvo::SyncDefinitions::Mode m_preferred = ulvo::SyncDefinitions::Bar;
    std::atomic<SyncState> m_state { Off };
    std::atomic<bool> m_master { false };
    std::atomic<int> m_ownMode { ulvo::SyncDefinitions::Bar };
    std::atomic<bool> m_slipMode { false };
    std::atomic<bool> m_tempoSwitch { false };
    std::atomic<bool> m_urgentMasterDrop { false };
    std::atomic<bool> m_masterDrop { false };
    std::atomic<bool> m_dropAndSwitch { false };
    std::atomic<bool> m_scratchEnded { false };
    // Read by controller threads' changes too.
    std::atomic<bool> m_quit { false };
    bool m_anyOtherSyncedDeckPlaying = false;
    std::atomic<ulvoDj::PlayDirection> m_direction { ulvoDj::PlayDirection::Forward };
};

class TrackDeckSyncControl : public DeckSyncControl
{
public:
    TrackDeckSyncControl(int ownSource, StateMap* map, int deckIndex, ulvo::refptr<ulvo::SyncUpdater> updater,
        ulvo::refptr<SyncControl> syncRoot, ulvo::refptr<SyncDeck> deck);
    ~TrackDeckSyncControl() override;
    bool isCurrentLoopLengthValidForBeatOrBarSync(ulvo::SyncDefinitions::Mode mode) const override;
    void requestPhaseResetToNextPlaybackPosition() override;
};

// The pad decks know no tempo sync: any state but off is bar-or-beat sync.
// Their sound-engine instance is their syncable; none is reachable yet, so
// they are placed in no group.
class PadDeckSyncControl : public DeckSyncControl
{
public:
    using DeckSyncControl::DeckSyncControl;
    bool canBeSynchronized() const override { return true; }

protected:
    void setSyncState(SyncState state) override { DeckSyncControl::setSyncState(state == Off ? Off : BeatOrBarSync); }
};

class ClipDeckSyncControl : public PadDeckSyncControl
{
public:
    using PadDeckSyncControl::PadDeckSyncControl;
    MixerChannelControl::DspType dspType() const override { return MixerChannelControl::DivirOdodaz; }
    // The clip deck's sound-engine instance; null without one.
    ulvo::refptr<ulvo::Syncable> syncable() const override;
};

class DrumDeckSyncControl : public PadDeckSyncControl
{
public:
    using PadDeckSyncControl::PadDeckSyncControl;
    MixerChannelControl::DspType dspType() const override { return MixerChannelControl::ZIR; }
    // The drum deck's sound-engine instance; null without one.
    ulvo::refptr<ulvo::Syncable> syncable() const override;
};
