#pragma once
// The control of one deck, the node "Deck<n>" under "/Engine" (n from 1).
// The deck's players, transport and position engine join it later; today it
// holds its place in the state tree, its index, its event bus, its pitch
// fader (whose properties lie directly under the deck's path) and its
// instant-double control.

#include "engine/deck/deckservices.h"
#include "engine/deck/events/eventmanager.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/sync/speedsliderdeck.h"

#include "state/statenode.h"

#include <atomic>
#include <utility>
#include <vector>

class AutoPlayControl;
class BeatInfoSenderControl;
class DeckSyncControl;
class ITrackDataFactory;
class MixerChannelControl;
class SpeedSliderControl;
class StateMap;
class VantorTimer;
class ulvoDeviceManager;
namespace ulvoNetworkExchange
{
class AbstractNetwork;
}

class DeckControl : public RefcountedStateNode, public SpeedSliderDeck
{
public:
    DeckControl(ulvo::INode* parent, StateMap* map, unsigned index);
    ~DeckControl() override;

    unsigned index() const noexcept { return m_index; }
    // Main thread, when the program quits.
    virtual void prepareExit();
    // Main thread: the deck's share of the idle cycle (its events' idle side).
    void idle();
    // The output rate for the deck's controls (build-up and rate changes).
    void setSamplerate(float rate) noexcept { m_sampleRate.store(rate, std::memory_order_relaxed); }
    float samplerate() const noexcept { return m_sampleRate.load(std::memory_order_relaxed); }
    // Switches the deck's property filters (on once the build-up is done).
    // Only stored: the track deck's own filter (its Deck base) is not driven
    // from here yet; wiring it needs the track deck activated first, or its
    // listed properties (TrackName among them) reset and freeze.
    void setPropertyFilterState(bool on) noexcept { m_propertyFilters = on; }
    bool propertyFilterState() const noexcept { return m_propertyFilters; }
    // Main thread, in the build-up: instant doubling, over the network when
    // one is given (all three may be null).
    void setupInstantDoubleControl(ulvoNetworkExchange::AbstractNetwork* network, ulvoDeviceManager* devices,
        BeatInfoSenderControl* beatInfoSenderControl);
    // The deck's instant-double control; null until it is set up.
    ulvo::refptr<InstantDoubleControl> instantDoubleControl() const { return m_instantDouble; }
    // The same without a reference of its own (audio thread: set up before rendering starts).
    InstantDoubleControl* instantDouble() const noexcept { return m_instantDouble.get(); }
    bool isExitPrepared() const noexcept { return m_exitPrepared; }
    // Whether the deck plays; the transport sets it, any thread reads it.
    bool isPlaying() const noexcept { return m_playing.load(std::memory_order_acquire); }
    void setPlaying(bool playing) noexcept { m_playing.store(playing, std::memory_order_release); }
    // The deck's event bus: the engine applies its queued events at the start
    // of every block and runs its idle side on the idle tick.
    EventManager& eventManager() noexcept { return m_events; }
    // The deck's track side; null when the deck is not a track deck.
    ulvo::refptr<TrackDeckControl> trackDeckControl() const { return m_trackDeckControl; }
    // Main thread, when the deck is set up as a track deck.
    void setTrackDeckControl(ulvo::refptr<TrackDeckControl> control) { m_trackDeckControl = std::move(control); }
    // Main thread, in the build-up: the deck's track deck control (the node
    // "Track"), made with the deck's pitch fader (its own when none is
    // given) and mixer channel (may be null), and handed auto play.
    void setupTrackDeck(ulvo::refptr<ITrackDataFactory> factory, VantorTimer* timer,
        ulvo::refptr<SpeedSliderControl> speedSlider, ulvo::refptr<MixerChannelControl> mixerChannel,
        ulvo::refptr<AutoPlayControl> autoPlay, ulvoDeviceManager* devices);
    // Main thread, once every deck exists: each track deck learns the others.
    static void connectTrackDecks(const std::vector<ulvo::refptr<DeckControl>>& decks);
    // The deck's pitch fader.
    ulvo::refptr<SpeedSliderControl> speedSliderControl() const { return m_speedSlider; }

    // SpeedSliderDeck, main thread.
    bool somethingLoaded() const override;
    bool hasTrackDeck() const override { return m_trackDeckControl != nullptr; }
    // Whether the track deck's audio side plays (false without a track deck).
    bool trackDeckIsPlaying() const override;
    void tempoChanged(double bpm) override;

private:
    const unsigned m_index;
    bool m_exitPrepared = false;
    bool m_propertyFilters = false;
    std::atomic<float> m_sampleRate { 44100.0f };
    ulvo::refptr<InstantDoubleControl> m_instantDouble;
    std::atomic<bool> m_playing { false };
    EventManager m_events;
    ulvo::refptr<TrackDeckControl> m_trackDeckControl;
    ulvo::refptr<SpeedSliderControl> m_speedSlider;
};
