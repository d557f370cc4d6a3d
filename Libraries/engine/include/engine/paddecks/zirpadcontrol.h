#pragma once
// One drum pad of the drum deck, the node "Pad<n>" under the deck's "ZIR"
// node. Pad p (0 to 7) is at once drum sound p of the deck's DrumModule,
// lane p of its ZIRSequencer (note kPadNoteBase + p) and pattern slot p:
// pattern p keeps its per-pattern properties ("PatternName", "Steps", the
// eight "Lane<n>" blocks) on pad p's node.
//
// The pad registers its own properties when made; setDSPs binds the drum
// sound's parameters (the pad binding, on the live drum module), the
// pattern's sequencer parameters (the sequencer binding) and the pattern's
// lanes once the deck's patches exist.
//
// Threads: made, bound and changed on the idle thread. The pad receives the
// engine timer's ticks from construction; the deck detaches it from the timer
// on the idle thread (detachFromTimer) before letting it go, since its last
// release may come on the deletion thread while the timer walks its
// receivers.

#include "state/bindings/zqparamwrapper.h"
#include "state/statenode.h"

#include "ulvo/refcounted.h"
#include "ulvo/timeservice.h"

#include <QColor>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class DeckSyncControl;
class LocationControl;
class RedirectProperty;
class VantorTimer;
class ZIRControl;

class ZIRPadControl : public RefcountedStateNode, public ulvo::TimeReceiver, public ZqParamWrapper
{
public:
    static constexpr int kLanes = 8;
    static constexpr int kLaneBytes = 1024;
    static constexpr int kFirstPadNote = 84;
    // Engine addresses of pad p: a base plus p (drum module rows of 81).
    static constexpr int kDrumModuleRows = 81;
    static constexpr int kMuteGroup = 6;
    static constexpr int kPitch = 9;
    static constexpr int kCutoff = 10;
    static constexpr int kResonance = 11;
    static constexpr int kDecay = 13;
    static constexpr int kLevel = 39;
    static constexpr int kSampleData = 1302;
    static constexpr int kSampleDataRows = 15;
    static constexpr int kSteps = 49;
    static constexpr int kMute = 25;
    static constexpr int kPatternHasSteps = 57;
    static constexpr int kLaneData = 79;

    static constexpr const char* kPadColor = "PadColor";
    // The colour of a pad without one of its own (initial "PadColor" and "PatternColor").
    static const QColor kInitPadColor;

    // Drum parameter `offset` of pad `pad` (81 rows a pad).
    static constexpr int drumParameter(int pad, int offset) noexcept { return kDrumModuleRows * pad + offset; }
    // Sequencer data of lane `lane` of pattern `pad`.
    static constexpr int laneData(int pad, int lane) noexcept { return kLaneData + kLanes * pad + lane; }

    // `parent` is the drum deck's node (the deck adds the pad to its children).
    ZIRPadControl(int padIndex, int deckIndex, RefcountedStateNode* parent, ZIRControl* drumDeck, StateMap* map,
        VantorTimer* timer, ulvo::refptr<LocationControl> locations);
    ~ZIRPadControl() override;
    ZIRPadControl(const ZIRPadControl&) = delete;
    ZIRPadControl& operator=(const ZIRPadControl&) = delete;

    int padIndex() const noexcept { return m_padIndex; }
    int deckIndex() const noexcept { return m_deckIndex; }

    // Idle thread, once the deck's patches exist: parts 0 and 1 of the live
    // patch and of the offline patch (any may be null; not owned).
    void setDSPs(qkDSP* liveSequencer, qkDSP* liveDrumModule, qkDSP* offlineSequencer, qkDSP* offlineDrumModule);
    void setDeckSyncControl(ulvo::refptr<DeckSyncControl> control);
    ulvo::refptr<DeckSyncControl> deckSyncControl() const;
    // The note bytes of both hit events back to 0 (status bytes 0x90 and 0x80 kept).
    void initMIDICommands();
    // Idle thread: stops the timer's ticks (done once; also by the destructor).
    void detachFromTimer();
    bool receivesTimeUpdates() const noexcept { return m_timerRegistered; }

    qkDSP* liveSequencer() const noexcept { return m_liveSequencer; }
    qkDSP* liveDrumModule() const noexcept { return m_liveDrumModule; }
    qkDSP* offlineSequencer() const noexcept { return m_offlineSequencer; }
    qkDSP* offlineDrumModule() const noexcept { return m_offlineDrumModule; }
    const std::array<std::uint8_t, 4>& noteOnEvent() const noexcept { return m_noteOn; }
    const std::array<std::uint8_t, 4>& noteOffEvent() const noexcept { return m_noteOff; }
    bool sendingLanes() const noexcept { return m_sendingLanes; }
    const QString& importedAudioFolder() const noexcept { return m_importedAudioFolder; }
    ulvo::refptr<ZIRControl> drumDeck() const;

    // Hands every change to the sequencer binding, then to the pad binding;
    // a change that only presents a value is ignored.
    void stateChanged(Property* property) override;
    // The live sequencer's changed lanes reach the lane properties; then the
    // bindings follow the engine.
    void notify(qkDSP* dsp, int code, int index, float value, const void* data, int size) override;
    // The sequencer's lane-edit flag drops on the first tick more than
    // kLaneEditSeconds after the last lane edit.
    void timeUpdate(double time, double delta, ulvo::TimeService* timer) override;
    // The drum module takes its texts (sample paths) zero-terminated: the
    // bridge's text goes with its terminating zero.
    void _setData(int id, const QString& text) override;

    // A hit of this pad's lane: a note-on of `velocity` (1 to 127) or, below 1,
    // a note-off, to the live sequencer; `erase` marks a hit that erases the
    // lane while it is held during recording.
    void triggerPad(int velocity, bool erase);
    // "SampleTriggered" := `triggered` when it differs (the deck's idle pass
    // hands over the sequencer's hits of each lane).
    void setPadTriggered(bool triggered);
    // Pattern p started or stopped as the deck's pattern trigger mode says
    // (Toggle: a press starts or stops; Hold: a press starts, a release stops).
    void triggerPattern(bool pressed);
    // "PadColor" takes the scheme's colour of this pad while it is unset
    // (its red, green and blue are those of kInitPadColor, so opaque black counts as unset).
    void setDefaultColorFromScheme();
    // "PatternColor" from the scheme as "PatternActive" and "PatternHasSteps" say.
    void updateColor();
    // Loads a random "*.wav" of the automatic-test folder (kAutoTestFolder in the home folder).
    void loadSomething();
    // The pad's reset keeping pattern p's lanes, then the sample unloaded.
    void clearPad(bool unused = false);
    // Pattern p, every pad's sound and the groove to the offline patch.
    void copyStateToOfflinePatch();
    // Defaults, no sample, the default names and colour; empty lanes unless an eject keeps them.
    void setToDefaultIfPossible(bool includeStrings) override;
    bool somethingLoaded() const noexcept { return m_somethingLoaded; }
    void setSomethingLoaded(bool loaded) noexcept { m_somethingLoaded = loaded; }
    // The deck's idle pass; the pad has nothing of its own to do.
    void idle() { }
    int patternTriggerMode() const noexcept { return m_patternTriggerMode; }
    bool laneEditPending() const noexcept { return m_laneEditPending; }

    static constexpr double kLaneEditSeconds = 2.0;
    static constexpr const char* kAutoTestFolder = "/VantorZIRDeckAutoTest";
    static constexpr const char* kImportedAudioToken = "$ImportedAudio";

private:
    void registerOwnProperties();
    // The handler of a change the bindings have seen.
    void handleChange(Property* property);
    // The deck's "PadMode" changed: the combined controls follow it, and
    // leaving "Repeat" ends a held repeat.
    void padModeChanged();
    // "Lane<lane + 1>" changed: the lane-edit flag goes up and, unless the
    // change came from the sequencer, the lane block goes to it.
    void laneChanged(int lane, Property* property);
    // "NewSamplePath": the drum module is asked for the sample and the pad takes it or flashes.
    void requestSample();
    // "SamplePath" (also restored): the pad counts as loaded when the drum module holds it.
    void checkSample();
    // The drum module's current sample path of this pad.
    QString drumModuleSamplePath() const;
    // "Pitch", "Level" and "Decay" back to the drum module's defaults.
    void setDefaultSoundParameters();
    void offlineRender();
    void clearPattern();
    // Sequencer data 146 or 147 := `on` (one byte).
    void sendEditFlag(int id, bool on);
    void sendText(qkDSP* part, int id, const QString& text);
    bool anyOtherSyncedDeckPlaying() const;
    void release(const ulvo::refptr<Property>& trigger);

    const int m_padIndex;
    const int m_deckIndex;
    const QString m_displayName;
    qkDSP* m_liveSequencer = nullptr;
    qkDSP* m_liveDrumModule = nullptr;
    qkDSP* m_offlineSequencer = nullptr;
    qkDSP* m_offlineDrumModule = nullptr;
    const ulvo::refptr<LocationControl> m_locations;
    QPointer<VantorTimer> m_timer;
    bool m_timerRegistered = false;
    ulvo::weakptr<DeckSyncControl> m_deckSyncControl;
    ulvo::weakptr<ZIRControl> m_drumDeck;
    bool m_sendingLanes = true;
    bool m_receivingLanes = false;
    // The live sequencer's notifications, passed to this pad's notify.
    qkDSPProxy m_sequencerProxy;
    std::unique_ptr<ZqParamWrapper> m_sequencerBinding;
    QString m_importedAudioFolder;
    std::array<std::uint8_t, 4> m_noteOn { 0x90, 0, 0, 0 };
    std::array<std::uint8_t, 4> m_noteOff { 0x80, 0, 0, 0 };

    // Own properties, in registration order.
    ulvo::refptr<Property> m_name;
    ulvo::refptr<Property> m_patternName;
    ulvo::refptr<Property> m_length;
    ulvo::refptr<Property> m_newSamplePath;
    ulvo::refptr<Property> m_samplePathFull;
    ulvo::refptr<Property> m_sampleLoaded;
    ulvo::refptr<Property> m_triggerPad;
    ulvo::refptr<Property> m_clearLane;
    ulvo::refptr<Property> m_repeat;
    ulvo::refptr<Property> m_shiftRepeat;
    ulvo::refptr<Property> m_eraseLane;
    ulvo::refptr<Property> m_playPattern;
    ulvo::refptr<Property> m_sampleTriggered;
    ulvo::refptr<Property> m_patternState;
    ulvo::refptr<Property> m_patternActive;
    ulvo::refptr<Property> m_clearPattern;
    ulvo::refptr<Property> m_padColor;
    ulvo::refptr<Property> m_patternColor;
    ulvo::refptr<Property> m_offlineRenderPattern;
    ulvo::refptr<Property> m_loadSomething;
    ulvo::refptr<Property> m_eject;
    ulvo::refptr<Property> m_rejectedContentFlash;
    // Observed properties of others.
    ulvo::refptr<Property> m_schemeMuted;
    ulvo::refptr<Property> m_schemePattern;
    ulvo::refptr<Property> m_schemePatternActive;
    ulvo::refptr<Property> m_deckPatternTriggerMode;
    ulvo::refptr<Property> m_deckPendingPattern;
    ulvo::refptr<Property> m_deckPadMode;
    ulvo::refptr<Property> m_deckCurrentPattern;
    // "CombinedPadTrigger", "CombinedShiftPadTrigger", "CombinedPadState", "CombinedPadColor".
    std::array<ulvo::refptr<RedirectProperty>, 4> m_combined;
    // The deck's pad mode at the last change; -1 before the first.
    int m_lastPadMode = -1;
    int m_patternTriggerMode = 0;
    bool m_somethingLoaded = false;
    bool m_laneEditPending = false;
    double m_lastTime = 0.0;
    double m_laneEditDeadline = 0.0;
    std::uint8_t m_editByte = 0;
    bool m_lanesResetAllowed = true;
    bool m_clearingRejectedSample = false;
    // Bound in setDSPs (empty when the engine does not describe the parameter).
    ulvo::refptr<Property> m_pitch;
    ulvo::refptr<Property> m_level;
    ulvo::refptr<Property> m_decay;
    ulvo::refptr<Property> m_muteGroup;
    ulvo::refptr<Property> m_filterCutoff;
    ulvo::refptr<Property> m_filterResonance;
    ulvo::refptr<Property> m_steps;
    ulvo::refptr<Property> m_mute;
    ulvo::refptr<Property> m_patternHasSteps;
    ulvo::refptr<Property> m_samplePath;
    std::array<ulvo::refptr<Property>, kLanes> m_lanes;
};
