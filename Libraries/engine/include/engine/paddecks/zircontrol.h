#pragma once
// The drum deck, the node "ZIR" under its deck container ("/Engine/Deck<n>/ZIR"):
// a pad deck whose sound-engine instance runs the drum patch (a ZIRSequencer
// playing eight patterns on a DrumModule), its eight drum pads (ZIRPadControl,
// "Pad1" to "Pad8"), the deck's own properties, and the sequencer's deck-level
// parameters bound to properties of the deck's node.
//
// The patch is built twice: the live patch (slot 0, the instance's patch,
// whose sequencer plays and whose drum module sounds) and the offline patch
// (slot 1, told never to render in real time), which renders a pattern into
// an audio file without disturbing the live one.
//
// Threads: built, changed, activated and taken down on the idle (main) thread;
// the instance renders on the audio thread and is reached from here only
// through parameters, data and MIDI.

#include "engine/paddecks/decktypequery.h"
#include "engine/paddecks/paddeck.h"

#include "state/bindings/zqparamwrapper.h"

#include "ulvo/refcounted.h"

#include <array>
#include <memory>
#include <vector>

class Property;
class RedirectProperty;
class VantorTimer;
class ZIRPadControl;

class ZIRControl : public PadDeck, public ZqParamWrapper
{
public:
    static constexpr int kPads = 8;
    // The patch text with its terminating zero byte.
    static constexpr long kPatchTextSize = 189;
    static const char kPatchText[kPatchTextSize];
    static constexpr float kMaxSampleSeconds = 30.0f;
    // Tempo limits used when the preferences do not name them.
    static constexpr float kFallbackTempoMin = 30.0f;
    static constexpr float kFallbackTempoMax = 250.0f;
    static constexpr double kRenderTempo = 120.0;
    static constexpr int kAutoEditBar = 4;
    // The sequencer's text of the last rendered loop's path.
    static constexpr int kRenderedPathData = 152;
    static constexpr int kOfflineOnlyData = 148;

    // `parent` is the deck container, which adds the deck to its children;
    // the deck follows `preferences` (the lock, the tempo limits, the
    // quantise tolerance); the patch's parts come from `factory` (the
    // built-in one when null).
    ZIRControl(unsigned index, VantorTimer* timer, LocationControl* locations, ulvo::INode* parent, StateMap* map,
        const EnginePreferences& preferences, ulvo::refptr<SpeedSliderControl> speedSlider,
        const ZqPartFactory* factory = nullptr);
    ~ZIRControl() override;

    // The drum pads, index 0 to 7.
    const std::array<ulvo::refptr<ZIRPadControl>, kPads>& pads() const noexcept { return m_pads; }
    // Parts 0 and 1 of the live and the offline patch; null when not built.
    qkDSP* liveSequencer() const noexcept { return m_liveSequencer; }
    qkDSP* liveDrumModule() const noexcept { return m_liveDrumModule; }
    qkDSP* offlineSequencer() const noexcept { return m_offlineSequencer; }
    qkDSP* offlineDrumModule() const noexcept { return m_offlineDrumModule; }

    // Keeps the control (weakly, through the base) and hands it to every pad.
    void setDeckSyncControl(ulvo::refptr<DeckSyncControl> control);
    // Playback started or stopped: mastership, the instance's master phase
    // and which speed sliders may be edited follow.
    void updateSyncState(bool playing);
    // The selected key (0 for none); `chord` gets its chord and `ratio` 1.0.
    int getKeyInfo(int& chord, double& ratio) const;
    // The live sequencer's one-byte 'play' answer; false without a sequencer.
    bool sequencerPlaying() const;
    // "BaseTempo" in BPM.
    double baseTempo() const;
    // The tempo range "BaseTempo" spans (the preferences' limits).
    float tempoMinimum() const noexcept { return m_tempoMin; }
    float tempoMaximum() const noexcept { return m_tempoMax; }
    // Idle thread, before the deck is let go: the pads leave the timer.
    void prepareExit();
    // Which deck type the deck's mixer channel runs (from the deck host).
    // Without one the deck counts as the channel's drum deck.
    void setDeckTypeQuery(ulvo::refptr<DeckTypeQuery> query);
    // Whether the deck's mixer channel runs the drum deck now.
    bool runsDrumDeck() const;

    // The view list "/Engine/Deck<n>/Pads/View" and the lists "PadPatternMode"
    // and "PadMode" are held in step (view 0 pairs with "TriggerSample", 1
    // with the patterns, 2 with "Mute", 3 with "Repeat"); the side that did
    // not change follows the one that did.
    void updateViewModesIfNeed();
    // "ZIRFilename" for a set name or path.
    void updateFileName(const QString& name);
    // Keeps the chosen edit bar inside pattern `pattern`'s length.
    void checkEditBarAllowed(int pattern, int changeKind);
    // Makes the four edit-bar switches and "EditBar" agree after switch `bar` became `on`.
    void updateEditBar(int bar, bool on, bool remember);
    // "CurrentPatternResolution" to the triplet or straight resolution of the current pattern.
    void setupRedirectedResolutionProperty();
    // Copies one pattern's length and lanes onto another; both are pad node
    // paths of drum decks ("/Engine/Deck<n>/ZIR/Pad<m>"), anything else is logged and ignored.
    void copyPattern(const QString& source, const QString& destination);
    // The view state: 1 idle, 2 the pads view changed, 3 the pad modes changed.
    int viewState() const noexcept { return m_viewMode; }
    int rememberedEditBar() const noexcept { return m_rememberedEditBar; }

    // Showing the deck: the speed slider takes the base tempo, "Sync" is
    // editable and sync follows; hiding it undoes both.
    bool activeStateChanged(bool active) override;
    // The pad-deck handling, then the live binding (the offline binding for
    // "RenderedDrumLoopPath"); changes that only present a value reach neither binding.
    void stateChanged(Property* property) override;
    // The deck's idle work (the engine parts' notifications are delivered by the parts).
    void idle() override;
    // Hiding the deck (the filter rule of Deck) keeps the drum set: its name,
    // samples, pad sounds and patterns are the user's work, not controller
    // positions. Clearing the deck resets it through StateNode's reset.
    void setToDefaultIfPossible(bool includeStrings) override;

protected:
    // The live sequencer's "Play" follows the deck's play state.
    void playingChanged(bool playing) override;
    // "PlayState" shown on or off: the sync state follows it.
    void playStateChanged(bool on) override { updateSyncState(on); }
    // A cleared deck takes its default set name, stops recording and
    // silences its sequencer and drum sounds.
    void cleared() override;

private:
    // "Play" pressed: the sequencer starts (from beat 0 when no other synced
    // deck plays) or stops; a stop ends recording unless a pattern is pending.
    void togglePlayback();
    // "BaseTempo" changed: the speed slider's and the instance's original tempo follow.
    void baseTempoChanged();
    // "Key" changed: key and chord of the list index go to the instance.
    void registerDeckProperties(StateMap* map);
    void buildPatches();
    void wrapSequencerParameters(StateMap* map);
    void lookUpBehaviourProperties(StateMap* map);
    // "CurrentPattern" changed: the edit bar, the redirects of the current pattern and its resolution follow.
    void currentPatternChanged(int changeKind);
    void editBarListChanged(int changeKind);
    void editBarSwitchChanged(int bar, int changeKind);
    void setNameChanged();
    void renderedLoopReady();
    // The idle pass's transport watch: the deck follows the sequencer, and a
    // start or stop updates sync, ends recording and refreshes the effects' sync.
    void followTransport();
    // The idle pass's deck-type watch.
    void followDeckType();
    void handBackManualKeyMaster();
    void stopAndSilence();
    void setEditBarSwitch(int bar, bool on);
    bool editBarSwitch(int bar) const;
    int editBarIndex() const;
    void setEditBarIndex(int index);
    // Bars of pattern `pattern` (1, 2 or 4).
    int barsOf(int pattern) const;

    const ulvo::weakptr<SpeedSliderControl> m_speedSlider;
    const ulvo::refptr<LocationControl> m_locations;
    float m_tempoMin = kFallbackTempoMin;
    float m_tempoMax = kFallbackTempoMax;
    int m_rememberedEditBar = kAutoEditBar;
    int m_currentPattern = 0;
    int m_viewMode = 0;
    bool m_editBarGuard = false;
    bool m_editBarListGuard = false;
    bool m_lastPlaying = false;
    bool m_lastDrumType = false;
    ulvo::refptr<DeckTypeQuery> m_deckType;
    std::array<ulvo::refptr<Property>, 4> m_editBars;
    ulvo::refptr<Property> m_editBar;
    ulvo::refptr<Property> m_padMode;
    ulvo::refptr<Property> m_padPatternMode;
    ulvo::refptr<Property> m_setName;
    ulvo::refptr<Property> m_fileName;
    ulvo::refptr<Property> m_copyPattern;
    ulvo::refptr<Property> m_copyPatternSource;
    ulvo::refptr<Property> m_copyPatternDestination;

    // The deck's own properties, in registration order (PadDeck's come first).
    std::vector<ulvo::refptr<Property>> m_deckProperties;
    ulvo::refptr<Property> m_saveAll;
    ulvo::refptr<Property> m_baseTempo;
    ulvo::refptr<Property> m_keyProperty;
    ulvo::refptr<Property> m_renderTempo;
    ulvo::refptr<Property> m_quantTolerance;
    ulvo::refptr<Property> m_rejectedContentFlash;
    ulvo::refptr<Property> m_syncAction;
    ulvo::refptr<RedirectProperty> m_currentPatternSteps;
    ulvo::refptr<RedirectProperty> m_clearCurrentPattern;
    ulvo::refptr<RedirectProperty> m_currentPatternResolution;
    std::array<ulvo::refptr<ZIRPadControl>, kPads> m_pads;
    std::array<ulvo::refptr<Property>, kPads> m_padSteps;

    qkDSP* m_liveSequencer = nullptr;
    qkDSP* m_liveDrumModule = nullptr;
    qkDSP* m_offlineSequencer = nullptr;
    qkDSP* m_offlineDrumModule = nullptr;
    std::unique_ptr<ZqParamWrapper> m_offlineBinding;
    // Wrapped sequencer parameters the deck tells apart.
    ulvo::refptr<Property> m_currentPatternProperty;
    ulvo::refptr<Property> m_record;
    ulvo::refptr<Property> m_liveQuantize;
    ulvo::refptr<Property> m_patternTriggerMode;
    ulvo::refptr<Property> m_renderProgress;
    ulvo::refptr<Property> m_renderedDrumLoopPath;
    ulvo::refptr<Property> m_padsView;
};
