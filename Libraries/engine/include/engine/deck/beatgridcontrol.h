#pragma once
// The beat grid of a track deck: hands a track's grid to the deck's stack,
// moves it, and edits its tempo from the deck's "Track" properties
// ("OriginalTempoProxy", "OffsetPhaseForward/Backward", the held
// "NudgePhaseForward/Backward" and "IncrementTempo"/"DecrementTempo",
// "DoubleTempo", "HalveTempo", "TapTempo", "ResetTempo", "SaveState", and the
// anchors at the play position, which the audio side answers with the deck's
// beat). Every edit changes a copy of the current grid and hands the copy
// over; the current grid is never changed. The editable marks of the edit
// properties follow the grid: on an anchored grid only the reset and the
// anchors are offered.
//
// Controller mappings write the properties from their own threads: those
// changes, with the values they set, go to the idle thread in their order.
//
// A grid handed to the deck comes back from the audio side as a grid update
// (from this deck's stack or from one this deck follows): it is then written
// to the track data (as the loaded track's own with option 4), its tempo goes
// to the pitch fader and the sync root, and a followed deck's grid becomes
// this deck's. The current grid is published by an atomic reference swap, so
// the audio thread (instant doubling) reads it without locks; a replaced grid
// goes to the "Garbage" thread with its last reference.

#include "engine/sync/tempotap.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/stacklisteners.h"

#include "state/property.h"
#include "trackdata/beatgrid/beatgrid.h"

#include "ulvo/atomicrefptr.h"
#include "ulvo/refcounted.h"
#include "ulvo/timedrepeater.h"

#include <memory>
#include <utility>

namespace loopsupport
{
struct Change;
}

class EnginePreferences;
class RefcountedStateNode;
class SpeedSliderControl;
class StateMap;
class TrackDeck;
class TrackDeckControl;
class VantorTimer;

class BeatGridControl : public ulvo::refcounted, public OtherStackListener, public Property::Observer
{
public:
    // Edits closer than this to the shown tempo do nothing (BPM).
    static constexpr double kTempoDeadBand = 0.0005;
    // One step of "IncrementTempo"/"DecrementTempo" (BPM): at the press,
    // again after the wait, then at every repeat while held.
    static constexpr double kTempoIncreaseDecreaseStep = 0.001;
    static constexpr double kTempoIncreaseDecreaseWaitInSeconds = 1.0;
    static constexpr double kTempoIncreaseDecreaseRepeatInSeconds = 0.05;

    class ContinousGridShifter;

    // `owner` is the deck's control (not kept as a reference: it owns this);
    // the properties are registered on `node`.
    // The tempo limits of `preferences` bound the tapped and edited tempi.
    BeatGridControl(RefcountedStateNode* node, StateMap* map, const EnginePreferences& preferences,
        TrackDeckControl* owner, VantorTimer* timer, ulvo::refptr<SpeedSliderControl> speedSlider);
    ~BeatGridControl() override;

    // Idle thread. The grid goes to the stack with the update's option bits
    // (4 a loaded track's grid, 2 keep the speed, 1 a user edit); false when
    // the grid cannot be used or the event could not be queued.
    bool setBeatGrid(const ulvo::refptr<BeatGrid>& grid, int options);
    // Any thread, the audio thread too: never locks, waits or allocates.
    ulvo::refptr<BeatGrid> beatGrid() const noexcept { return m_grid.load(); }
    // An independent copy of the current grid; null without one.
    ulvo::refptr<BeatGrid> gridCopy() const;
    // Moves the grid by `beats` (a copy is moved and handed over).
    // An anchored grid does not move; the move travels with bit 2 added.
    void moveGrid(double beats, int options);
    // Idle thread, before the deck goes: stops both tempo repeaters and the
    // shifter, releases the held buttons, and starts nothing afterwards, so
    // that no timer pass calls into a deck that has gone.
    void prepareExit();
    // Stops a continuous shift and held tempo steps and drops the grid
    // (also when another track is loaded, which unloads this one).
    void fileUnLoaded();
    // Releases both "NudgePhase" buttons, which stops a continuous shift.
    void stopGridMove();
    // Idle thread: one step of a continuous shift.
    void idle();
    void stateChanged(Property* property) override;

    // The editable marks of the thirteen edit properties for the current
    // grid, and the shown tempo (when above 0.0001 BPM).
    void updateGridEditButtons(bool anchored, double tempo);
    // "TapTempo" is offered on a valid unanchored grid while `editable`.
    void setTapTempoEditable(bool editable);

    // The grid's tempo becomes `bpm`; a tempo that is not finite or not above
    // 0 is refused (false), as is an edit without a grid.
    [[nodiscard]] bool originalTempoChange(double bpm);
    bool isDoubleAllowed(double bpm) const noexcept { return m_tempoLimits.second >= bpm * 2.0; }
    bool isHalveAllowed(double bpm) const noexcept { return m_tempoLimits.first <= bpm * 0.5; }
    std::pair<double, double> tempoLimits() const noexcept { return m_tempoLimits; }

    OtherStackListener* otherStackListener() noexcept { return this; }

    // Idle side of the deck's events: an answer the audio side did not
    // accept carries no beat and changes nothing.
    void onInsertAnchorAtPlayPositionEvent(BeatGridEvents::InsertAnchorAtPlayPosition* e);
    void onDeleteAnchorAtPlayPositionEvent(BeatGridEvents::DeleteAnchorAtPlayPosition* e);
    // Idle side: a grid the audio side installed, on this deck's stack or
    // on a stack this deck follows; others are ignored.
    void onBeatGridUpdatedEvent(BeatGridEvents::BeatGridUpdated* e);
    // The update's grid to the deck's track data: as the loaded track's own
    // (not marked as changed) with option 4, as an edit otherwise; only when
    // the update was sent for that track data.
    void publishBeatGrid(BeatGridEvents::BeatGridUpdated* e);
    // A user edit (option 1) switches sync off; while the deck is not
    // synced the sync root gets its tempo: the one instant doubling suggests,
    // else the grid's tempo at the fader's multiplier (own stack) or the
    // deck's tempo (a followed stack).
    void updateSyncing(BeatGridEvents::BeatGridUpdated* e);

    // Following another deck's stack: its grid updates reach this control.
    void registerIdleCallbackToOtherStacks(EventManager* other) override;
    void unregisterIdleCallbackFromOtherStacks(EventManager* other) override;
    // Halving and doubling are offered by the tempo limits only while the
    // deck plays forward.
    void onPlayDirectionChange(PlaybackEvents::DirectionChange* e);

private:
    // Idle thread: a change as it was seen; the handlers act on its values,
    // not on what the property holds by then (but a hold press looks again).
    void handle(Property* property, const loopsupport::Change& input);
    void handleShiftGrid(ulvoDj::PlayDirection direction, bool pressed, bool stillHeld);
    void handleTempoRepeater(Vantor::Utils::TimedRepeater& repeater, bool pressed, bool stillHeld);
    // Releases both held tempo buttons, which stops their steps.
    void stopTempoSteps();
    void continousDecreaseTempo();
    void continousIncreaseTempo();
    void handleSaveState();
    void handleOriginalTempoEdit(float wanted);
    void handleDoubleTempo();
    void handleHalveTempo();
    void handleTapTempo();
    void resetGridToInitialState();
    template <class E> void requestAnchorEdit(const ulvo::refptr<Property>& property);
    void showTempo(double bpm);
    // Publishes `grid` as the current one; the replaced grid is released
    // here, after no reader can still be taking it.
    void installGrid(ulvo::refptr<BeatGrid> grid);
    bool isOwnStack(BeatGridEvents::BeatGridUpdated* e) const noexcept;
    // The deck's control for the length of a call; null once it has gone.
    ulvo::refptr<TrackDeckControl> owner() const noexcept;

    // Built for a deck (else changes are handled where they are seen).
    const bool m_owned;
    const ulvo::weakptr<TrackDeckControl> m_ownerRef;
    bool m_exiting = false;
    const ulvo::refptr<StateMap> m_map;
    const ulvo::refptr<SpeedSliderControl> m_speedSlider;
    const std::pair<double, double> m_tempoLimits;
    TempoTap m_tap;
    // The current grid: instant doubling reads it on the audio thread.
    ulvo::AtomicRefptr<BeatGrid> m_grid;
    ulvo::refptr<Property> m_pOffsetForward;
    ulvo::refptr<Property> m_pOffsetBackward;
    ulvo::refptr<Property> m_pNudgeForward;
    ulvo::refptr<Property> m_pNudgeBackward;
    ulvo::refptr<Property> m_pOriginalTempo;
    ulvo::refptr<Property> m_pOriginalTempoProxy;
    ulvo::refptr<Property> m_pResetTempo;
    ulvo::refptr<Property> m_pDoubleTempo;
    ulvo::refptr<Property> m_pHalveTempo;
    ulvo::refptr<Property> m_pDecrementTempo;
    ulvo::refptr<Property> m_pIncrementTempo;
    ulvo::refptr<Property> m_pTapTempo;
    ulvo::refptr<Property> m_pInsertAnchor;
    ulvo::refptr<Property> m_pDeleteAnchor;
    ulvo::refptr<Property> m_pSaveState;
    EventManager* const m_events;
    // The deck's last reported play direction; backward until told.
    ulvoDj::PlayDirection m_playDirection = ulvoDj::PlayDirection::Backward;
    std::unique_ptr<ContinousGridShifter> m_shifter;
    // Last, so that they leave the timer before anything they call goes.
    Vantor::Utils::TimedRepeater m_decrementRepeater;
    Vantor::Utils::TimedRepeater m_incrementRepeater;
};
