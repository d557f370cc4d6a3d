#pragma once
// The master, the node "Master" under "/Engine": the state that belongs to no
// single deck. The master deck and tempo (with its lock, proxy, tap and step
// actions), the master phase, the MIDI clock's down-beat and stop actions,
// the waveform zoom with its step actions, the time-stretch mode, the
// equaliser crossovers and kill attenuations, the meter mode, the limiter
// switches, triplet mode, the metronome, the visible deck count and a few
// constant placeholders. Most are held here for others that use them by path;
// the node itself reacts only to the zoom actions, the down-beat and stop
// actions, the mixer mode, the visible deck count and the anchor edit mode.
//
// Built, idled and handed the tempo on the main thread; stateChanged runs on
// the thread that changed the property and is safe from any thread. Off the
// idle thread (a controller, the network mirror, the audio thread) it only
// stores flags: the anchor edit warning and the zoom holds' start and stop
// wait for the next idle(), so nothing there logs or allocates.

#include "playback/deck/edeck.h"

#include "ulvo/timedrepeater.h"

#include "state/statenode.h"

#include <atomic>
#include <cstdint>
#include <vector>

class DeckControl;
class VantorEngine;
class VantorTimer;

class MasterControl : public RefcountedStateNode
{
public:
    static constexpr double kDefaultTempo = 120.0;
    static constexpr float kMaxTempo = 1000.0f;
    // The zoom repeaters: one step at once, the next after the delay, then every period.
    static constexpr double kZoomRepeatPeriod = 0.05;
    static constexpr double kZoomRepeatDelay = 1.0;
    // Seconds, for a configuration that names no usable zoom range.
    static constexpr float kShippedMinimumZoom = 3.0f;
    static constexpr float kShippedDefaultZoom = 6.0f;
    static constexpr float kShippedMaximumZoom = 30.0f;
    static constexpr const char* kAnchorEditRefused = "Anchor edit is currently not implemented.";

    // The caller adds it to `parent`'s children. Only under a `VantorEngine`
    // does the node react to changes (and only once the engine is initialised).
    MasterControl(ulvo::INode* parent, StateMap* map, VantorTimer* timer, std::vector<ulvo::refptr<DeckControl>> decks);
    ~MasterControl() override;

    void stateChanged(Property* property) override;
    // Main thread: the tempo reaches "MasterTempo" at the next idle(); a tempo
    // that is not finite is refused, one outside 0 to 1000 is clamped there.
    virtual void setMasterTempo(double bpm);
    // A negative deck means none: the index past the configured decks.
    virtual void setMasterDeck(EDeck deck);
    virtual void waitingForDownbeat(bool on);

    // Main thread, each engine tick: the tempo, the anchor edit warning and
    // the zoom holds changed off the idle thread.
    void idle();
    double masterTempo() const;
    // One zoom step of a second, kept inside the configured range.
    void incDecWaveFormZoom(bool up);
    void registerWaveformZoom();

    int masterDeckIndex() const noexcept { return m_masterDeckIndex; }
    bool zoomInRunning() const { return m_zoomInRepeater.isRunning(); }
    bool zoomOutRunning() const { return m_zoomOutRepeater.isRunning(); }

private:
    // A zoom action held or released on another thread, taken up at idle().
    struct ZoomHold {
        std::atomic<bool> held { false };
        std::atomic<std::uint32_t> presses { 0 };
        std::uint32_t pressesSeen = 0; // idle thread
    };

    bool reacts() const;
    bool onIdleThread() const;
    void anchorEditRefused();
    void zoomHoldChanged(Vantor::Utils::TimedRepeater& repeater, ZoomHold& hold, bool on);
    // Idle thread: a press since the last tick starts the repeater (so a tap
    // still steps once), a release stops it.
    static void applyZoomHold(Vantor::Utils::TimedRepeater& repeater, ZoomHold& hold);
    void visibleDeckCountChanged(bool four);
    void mixerModeChanged(bool internal);

    ulvo::refptr<Property> m_masterDeck;
    ulvo::refptr<Property> m_autoMasterDeck;
    ulvo::refptr<Property> m_waitingForDownbeat;
    ulvo::refptr<Property> m_sendMidiDownBeat;
    ulvo::refptr<Property> m_sendMidiStop;
    ulvo::refptr<Property> m_anchorEditMode;
    ulvo::refptr<Property> m_waveformZoom;
    ulvo::refptr<Property> m_incrementWaveformZoom;
    ulvo::refptr<Property> m_decrementWaveformZoom;
    ulvo::refptr<Property> m_defaultWaveformZoom;
    ulvo::refptr<Property> m_masterTempo;
    ulvo::refptr<Property> m_masterTempoLock;
    ulvo::refptr<Property> m_meterMode;
    ulvo::refptr<Property> m_visibleDeckCount;
    ulvo::refptr<Property> m_mixerMode;
    // Every other property of the node, held for its lifetime.
    std::vector<ulvo::refptr<Property>> m_heldProperties;
    const std::vector<ulvo::refptr<DeckControl>> m_decks;
    std::int32_t m_masterDeckIndex = 0;
    double m_pendingMasterTempo = -1.0;
    Vantor::Utils::TimedRepeater m_zoomInRepeater;
    Vantor::Utils::TimedRepeater m_zoomOutRepeater;
    ZoomHold m_zoomInHold;
    ZoomHold m_zoomOutHold;
    std::atomic<bool> m_anchorEditRefusalPending { false };
    ulvo::weakptr<VantorEngine> m_engine;
    bool m_masterTempoPending = false;
    std::uint32_t m_deckCount = 0;
};
