#pragma once
// The control of one deck, the node "Deck<n>" under "/Engine" (n from 1).
// It holds the deck's place in the state tree, its index, its event bus, its
// pitch fader (whose properties lie directly under the deck's path), its
// track deck (and in the pad-deck configuration its clip and drum decks, one
// of the three active), its instant-double control, and the deck-level
// properties that act on whichever deck type is active: play and its state,
// loading and unloading, remote start and stop, the deck colour and its
// volumes.

#include "engine/deck/deck.h"
#include "engine/deck/deckservices.h"
#include "engine/deck/decksubmixcontrol.h"
#include "engine/deck/scratch/scratchcontrol.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/preferences/enginepreferences.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/sync/speedsliderdeck.h"
#include "engine/sync/syncdeck.h"
#include "playback/deck/events/eventmanager.h"

#include "state/statenode.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class AutoPlayControl;
class BeatInfoSenderControl;
class DJSamplerControl;
class DeckPadControl;
class PadDeckHostSettings;
class DeckSyncControl;
class ITrackDataFactory;
class LocationControl;
class QObject;
class SimpleFilter;
class SpeedSliderControl;
class SyncControl;
class StateMap;
class VantorTimer;
class ZIRControl;
class ulvoDeviceManager;
namespace ulvoNetworkExchange
{
class AbstractNetwork;
class HostEnumerator;
} // namespace ulvoNetworkExchange

class DeckControl : public RefcountedStateNode, public SpeedSliderDeck, public SyncDeck
{
public:
    static constexpr const char* kDeckTypeTrackString = "Track Deck";
    static constexpr const char* kDeckTypeClipString = "Clip Deck";
    static constexpr const char* kDeckTypeDrumString = "ZIR Deck";
    // Below this external volume the on-air deck shows grey.
    static constexpr double kOnAirVolumeThreshold = 0.1;

    // `network` (may be null) is followed for the hosts that offer the
    // state-map service: when the last one goes, the external volume resets.
    // The deck and every control it builds follow `preferences`.
    DeckControl(ulvo::INode* parent, StateMap* map, const EnginePreferences& preferences, unsigned index,
        ulvoNetworkExchange::AbstractNetwork* network = nullptr);
    ~DeckControl() override;

    unsigned index() const noexcept { return m_index; }
    // Main thread, when the program quits.
    virtual void prepareExit();
    // Main thread: the deck's share of the idle cycle (its events' idle side).
    void idle();
    // The output rate for the deck's controls (build-up and rate changes).
    void setSamplerate(float rate) noexcept;
    float samplerate() const noexcept { return m_sampleRate.load(std::memory_order_relaxed); }
    // Switches the deck's property filters (on once the build-up is done):
    // the pad decks' filters follow it. The track deck's own filter (its Deck
    // base) is not driven from here yet; wiring it needs the track deck
    // activated first, or its listed properties (TrackName among them) reset
    // and freeze.
    void setPropertyFilterState(bool on);
    bool propertyFilterState() const noexcept { return m_propertyFilters; }
    // Main thread, in the build-up: instant doubling (the node
    // "InstantDouble"), over the network when `services` has one.
    void setupInstantDoubleControl(InstantDoubleControl::Services services);
    // The deck's instant-double control; null until it is set up.
    ulvo::refptr<InstantDoubleControl> instantDoubleControl() const { return m_instantDouble; }
    // The same without a reference of its own (audio thread: set up before rendering starts).
    InstantDoubleControl* instantDouble() const noexcept { return m_instantDouble.get(); }
    bool isExitPrepared() const noexcept { return m_exitPrepared; }
    // Whether the deck plays: for the track deck its transport's state (about
    // to play counts, about to pause does not), for a pad deck "PlayState".
    // Lock-free: the audio thread reads it.
    bool isPlaying() const noexcept override;
    // The deck's event bus: the engine applies its queued events at the start
    // of every block and runs its idle side on the idle tick.
    EventManager& eventManager() noexcept { return m_events; }
    // The deck's track side; null when the deck is not a track deck.
    ulvo::refptr<TrackDeckControl> trackDeckControl() const { return m_trackDeckControl; }
    // Main thread, when the deck is set up as a track deck.
    void setTrackDeckControl(ulvo::refptr<TrackDeckControl> control) { m_trackDeckControl = std::move(control); }
    // Main thread, in the build-up: the deck's track deck control (the node
    // "Track"), made with the deck's pitch fader (its own when none is
    // given), mixer channel (may be null) and track deck settings, and
    // handed auto play. In the pad-deck configuration the clip and drum
    // decks follow, their sound-engine instances registered as the
    // channel's sources.
    void setupTrackDeck(ulvo::refptr<ITrackDataFactory> factory, VantorTimer* timer,
        ulvo::refptr<SpeedSliderControl> speedSlider, ulvo::refptr<MixerChannelControl> mixerChannel,
        ulvo::refptr<AutoPlayControl> autoPlay, ulvoDeviceManager* devices, LocationControl* locations = nullptr,
        TrackDeckSettings settings = {});
    // The clip and drum decks; null outside the pad-deck configuration.
    ulvo::refptr<DJSamplerControl> djSamplerControl() const override;
    ulvo::refptr<ZIRControl> zirControl() const override;
    // Main thread, once the sync root exists: the pad decks get their sync
    // controls (the root hands the track deck its own).
    void setupDeckSyncControls(const ulvo::refptr<SyncControl>& sync);
    // Follows the networked state-map hosts (over a null network, none).
    ulvoNetworkExchange::HostEnumerator* hostEnumerator() const noexcept { return m_hostEnumerator.get(); }
    // Main thread, once every deck exists: each track deck learns the others.
    static void connectTrackDecks(const std::vector<ulvo::refptr<DeckControl>>& decks);
    // The deck's scratch hub; null until the track deck is set up.
    ulvo::refptr<ScratchControl> scratchControl() const { return m_scratch; }
    // The deck's pitch fader.
    ulvo::refptr<SpeedSliderControl> speedSliderControl() const override { return m_speedSlider; }
    // The deck's sub-mix redirects ("SubMix"); null without a state tree.
    ulvo::refptr<DeckSubMixControl> subMixControl() const { return m_subMix; }

    // The deck type in force and the property that selects it ("Type").
    MixerChannelControl::DspType activeDeckType() const noexcept override
    {
        return static_cast<MixerChannelControl::DspType>(m_deckType.load(std::memory_order_acquire));
    }
    ulvo::refptr<Property> deckTypeProperty() const { return m_type; }
    // The sync control of the active deck type: the track deck's while it is
    // active; none for another type, or before the sync root hands it out.
    ulvo::refptr<DeckSyncControl> activeDeckSyncControl() const;
    // The deck's pad banks: "Pads", and "Pads2" in the two-bank configurations.
    const std::vector<ulvo::refptr<DeckPadControl>>& padControls() const noexcept { return m_padControls; }
    // The active deck (null before the track deck is set up). The decks live
    // as long as the container, so the audio thread may read it unguarded.
    Deck* activeDeck() const noexcept { return m_activeDeck.load(std::memory_order_acquire); }
    // The active deck's beat information (audio thread; empty without a deck).
    DeckBeatInfo beatInfo() const noexcept override;
    // SyncDeck: the active deck's tempo, and the track side as sync sees it.
    void setActiveDeckTempo(double bpm) override;
    ulvo::refptr<SyncTrackControl> syncTrackControl() const override;
    // What may be loaded: the client's audio types, and the pad-set types
    // unless the deck type is locked.
    QStringList supportedFileTypes() const;

    void stateChanged(Property* property) override;
    // Switches the deck type; from another thread it is handed to the main thread.
    void onDeckTypeIndexChanged(int type);
    // Makes the deck type play or pause through its play target.
    void toggleDeckPlayProperty(MixerChannelControl::DspType type, bool play) const;
    // Brings the active deck type back in line with "Play" after a routed change.
    void updateGlobalPlayState();
    void onRemoteStart();
    void onRemoteStop();
    // "JogColor": the deck colour, or light grey while on air with the external volume down.
    void updateCurrentDeckColor();
    // "ExternalMixerVolume" back to 1 (no networked host remains).
    void resetExternalVolume();
    // A mixer level's value into one of the deck's volumes.
    void copyVolume(const ulvo::refptr<Property>& from, const ulvo::refptr<Property>& to);

    // SpeedSliderDeck (somethingLoaded answers SyncDeck too), main thread.
    bool somethingLoaded() const override;
    bool hasTrackDeck() const override { return m_trackDeckControl != nullptr; }
    // Whether the track deck's audio side plays (false without a track deck).
    bool trackDeckIsPlaying() const override;
    void tempoChanged(double bpm) override;

private:
    // On the map's idle thread, or without a map (nothing to hand over to).
    bool onIdleThread() const;
    // The sync root, reached through the track deck's sync control (null before it is handed out).
    ulvo::refptr<SyncControl> syncRoot() const;
    // Off the idle thread: `call` is queued to it, in order (true).
    [[nodiscard]] bool handedToIdleThread(std::function<void()> call);
    // `call` queued to the idle thread from any thread, behind what waits
    // there (false without a timer or application to queue on).
    [[nodiscard]] bool queueForIdleThread(std::function<void()> call);
    // The deck of a type, or null when the configuration has none.
    Deck* deckOfType(int type) const noexcept;
    // The clip deck's pads take their clips' track data from `factory`.
    void setupPadDecks(const ulvo::refptr<MixerChannelControl>& mixerChannel, LocationControl* locations,
        const ulvo::refptr<ITrackDataFactory>& factory);
    void startHostEnumerator(ulvoNetworkExchange::AbstractNetwork* network);
    void registerDeckProperties();
    void setupPadControls();
    void repointPlayState();
    // Idle thread: the switch itself.
    void applyDeckType(int type);
    void mirrorPlayState(Property& current);
    // Idle thread: the mirror once more from the property "PlayStatePath" names.
    void remirrorPlayState();
    // "LockPlayingDeck" is on and the deck plays: loads are refused.
    bool lockedWhilePlaying() const;
    void routePlay();
    void load();
    // The path into the deck type in force.
    void loadIntoActiveDeck(const QString& path);
    void unload();
    void pushTrackLoad(const QString& path);
    void writeType(int type);

    const EnginePreferences m_preferences;
    const unsigned m_index;
    bool m_exitPrepared = false;
    bool m_propertyFilters = false;
    std::atomic<float> m_sampleRate { 44100.0f };
    ulvo::refptr<InstantDoubleControl> m_instantDouble;
    // "PlayState" as last written, for readers off the idle thread.
    std::atomic<bool> m_playStateOn { false };
    // The track deck's transport (set once, before rendering starts).
    const PlayCueControl* m_transport = nullptr;
    EventManager m_events;
    ulvo::refptr<TrackDeckControl> m_trackDeckControl;
    std::vector<ulvo::refptr<DeckPadControl>> m_padControls;
    ulvo::refptr<ScratchControl> m_scratch;
    ulvo::refptr<SpeedSliderControl> m_speedSlider;
    ulvo::refptr<DeckSubMixControl> m_subMix;
    VantorTimer* m_timer = nullptr;

    // Written on the main thread; the guards are set around the container's
    // own writes, which may run on a controller's thread.
    std::atomic<int> m_deckType { MixerChannelControl::Track };
    std::atomic<Deck*> m_activeDeck { nullptr };
    std::atomic<bool> m_routing { false };
    // Type switches queued to the idle thread and not yet run.
    std::atomic<int> m_pendingSwitches { 0 };
    std::atomic<bool> m_playStateObserved { false };

    // Only in the pad-deck configuration.
    ulvo::refptr<DJSamplerControl> m_clipDeck;
    ulvo::refptr<ZIRControl> m_drumDeck;
    // What the pad decks' instances answer their patches with, from the preferences.
    ulvo::refptr<PadDeckHostSettings> m_padDeckHost;
    // The enumerator's signals reach the container through this object, on
    // the container's thread.
    std::unique_ptr<QObject> m_hostContext;
    std::unique_ptr<ulvoNetworkExchange::HostEnumerator> m_hostEnumerator;

    // Refuses a "Type" the configuration has no deck for, or any while locked.
    class TypeFilter;
    ulvo::refptr<TypeFilter> m_typeFilter;
    ulvo::refptr<SimpleFilter> m_remoteFilter;
    ulvo::refptr<Property> m_externalVolume;
    ulvo::refptr<Property> m_deckFaderVolume;
    ulvo::refptr<Property> m_channelLevel;
    ulvo::refptr<Property> m_postCrossfadeLevel;
    ulvo::refptr<Property> m_color;
    ulvo::refptr<Property> m_jogColor;
    ulvo::refptr<Property> m_onAirMode;
    ulvo::refptr<Property> m_type;
    ulvo::refptr<Property> m_dspType;
    ulvo::refptr<Property> m_loadToDeck;
    ulvo::refptr<Property> m_unload;
    ulvo::refptr<Property> m_trackUnload;
    ulvo::refptr<Property> m_clipClear;
    ulvo::refptr<Property> m_drumClear;
    ulvo::refptr<Property> m_clipPlay;
    ulvo::refptr<Property> m_drumPlay;
    ulvo::refptr<Property> m_clipLoadAll;
    ulvo::refptr<Property> m_drumLoadAll;
    ulvo::refptr<Property> m_trackName;
    ulvo::refptr<Property> m_trackLoadSource;
    ulvo::refptr<Property> m_trackPlayPause;
    ulvo::refptr<Property> m_trackShowFileLoadError;
    ulvo::refptr<Property> m_autoPflDeckIndex;
    ulvo::refptr<Property> m_play;
    ulvo::refptr<Property> m_playState;
    ulvo::refptr<Property> m_remoteStart;
    ulvo::refptr<Property> m_remoteStop;
    ulvo::refptr<Property> m_remotePreference;
    ulvo::refptr<Property> m_lockPlayingDeck;
    ulvo::refptr<Property> m_enableAutoPfl;
    ulvo::refptr<Property> m_rejectedContentFlash;
    ulvo::refptr<Property> m_playStatePath;
    // The property "PlayStatePath" names (main thread), and the same for
    // the comparisons of changes on other threads.
    ulvo::refptr<Property> m_currentPlayState;
    std::atomic<Property*> m_currentPlayStateSeen { nullptr };
};
