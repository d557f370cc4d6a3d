#pragma once
// The user's preferences that the engine's controls follow, by what they are:
// the program decides where they live and hands the set to the engine
// (VantorEngine's constructor), which hands it to the controls it builds; a
// tool or test without the program gets a free-standing set with the initial
// states below (state/preferenceset.h). A control takes the live property of
// each preference it follows when it is made and observes it, so a change
// takes effect at once. A set is a small value: a copy is the same set.
//
// Initial states, as the program registers them where nothing stored one:
//  - LockPlayingDeck "Off"/"On" (a playing deck loads nothing), LoopOutMode
//    "Normal"/"Smart", DefaultPlayBackPosition "Cue Position"/"Track Start",
//    DefaultLoopSize "1" ... "16" (at "4"), QuantizeToGrid "1/8" ... "4"
//    beats (at "1"; with a leading "Off" where the configuration's list holds
//    one, which then replaces QuantizeEnabled): lists;
//  - PausedHotCueBehaviour, PadLock, CueToLoopIn, QuantizeEnabled ("Off"/
//    "On"), QuickloopSize ("Bar"/"Beat"), EnableAutoPflSelect ("No"/"Yes":
//    loading a deck pre-listens it): switches, off;
//  - NudgeSensitivity "Low", "Mid", "Norm", "High" (at "Norm");
//  - the scratching values (normalised floats over their ranges): the spin
//    stop speeds, the jog wheel's nudge wait and scaling, the mouse's angle
//    per millimetre and its spin decays;
//  - TempoMinLimit, TempoMaxLimit and KeyDisplayMode as the library's
//    (LibraryPreferences);
//  - DefaultLoopStretchMethod "ElastiquePro", "Drums/Perc", "Solo/Voice"
//    (a clip's stretching, at the first), DrumDeckQuantTolerance a
//    normalised float from 0.02 to 50 (at 0.6 of it).
// The others have none: the controls take them as the interface registers
// them (switches, lists, normalised floats), reading nothing until then.

#include "state/preferenceset.h"

#include <cstdint>
#include <utility>

enum class EnginePreference : std::uint8_t {
    // The transport, loops, pads and quantisation.
    LockPlayingDeck,
    PausedHotCueBehaviour,
    DefaultPlayBackPosition,
    PadLock,
    LoopOutMode,
    CueToLoopIn,
    DefaultLoopSize,
    QuickloopSize,
    QuantizeToGrid,
    QuantizeEnabled,
    // The deck.
    EnableAutoPflSelect,
    OnAirMode,
    RemoteStartStop,
    TimestretchMode,
    SendMidiBeatFlash,
    TransportMode,
    KeyDisplayMode,
    TimeDisplayMode,
    TrackEndWarningTime,
    AutoPlay,
    // The ramp-down time: one for all decks, one a side, or one a deck.
    RampDownTime,
    RampDownTimeDeckLeft,
    RampDownTimeDeckRight,
    RampDownTimeDeck1,
    RampDownTimeDeck2,
    RampDownTimeDeck3,
    RampDownTimeDeck4,
    // The pitch fader, tempo and sync.
    DefaultSpeedRange,
    TempoMinLimit,
    TempoMaxLimit,
    SyncMode,
    SyncToExternal,
    ShowSyncMasterStatus,
    // Scratching.
    NudgeSensitivity,
    SpinStopSpeedWhenPlaying,
    TurnsPerMinuteToStopSpin,
    NudgeStartWaitTime,
    NudgeScaling,
    MouseAnglePerMillimeter,
    MouseAngleDecayPerSecond,
    MouseAngleTillLinearDecay,
    ShowPlatterUserAction,
    PlatterMode,
    // The mixer.
    CueSolo,
    EqType,
    EqHighCrossover,
    EqLowCrossover,
    DualFilterResonance,
    FilterExtremeType,
    AutoGain,
    // The pad decks.
    DefaultLoopStretchMethod,
    DrumDeckQuantTolerance,
    // The controllers.
    AutoSetupKnownDevices,
    Count
};

class EnginePreferences : public PreferenceSet<EnginePreference>
{
public:
    // The scratching values, in the order above.
    static constexpr EnginePreference kScratching[] = { EnginePreference::SpinStopSpeedWhenPlaying,
        EnginePreference::TurnsPerMinuteToStopSpin, EnginePreference::NudgeStartWaitTime,
        EnginePreference::NudgeScaling, EnginePreference::MouseAnglePerMillimeter,
        EnginePreference::MouseAngleDecayPerSecond, EnginePreference::MouseAngleTillLinearDecay };

    // Free-standing, each preference holding its initial state.
    explicit EnginePreferences(StateMap* map);
    // The program's, at `path(preference)` in `map`.
    EnginePreferences(StateMap* map, PathOf path);

    // The state a preference starts from under `map`'s configuration; empty
    // for one the engine gives none.
    static State initialState(EnginePreference preference, StateMap* map);

    // The user's tempo limits in BPM (AnalysisPreferenceProperties::tempoLimits).
    // Never creates the preferences.
    std::pair<float, float> tempoLimits() const;
};
