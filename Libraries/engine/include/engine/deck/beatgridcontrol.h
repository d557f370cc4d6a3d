#pragma once
// The beat grid of a track deck: hands a track's grid to the deck's stack,
// moves it, and edits its tempo from the deck's "Track" properties
// ("OriginalTempoProxy", "OffsetPhaseForward/Backward", "DoubleTempo",
// "HalveTempo", "TapTempo", "ResetTempo", and the anchors at the play
// position, which the audio side answers with the deck's beat). Every edit changes a copy of the
// current grid and hands the copy over; the current grid is never changed.
//
// Controller mappings write the properties from their own threads: those
// changes are queued in order and carried out by idle().

#include "engine/deck/events/deckevents.h"
#include "engine/deck/position/stacklisteners.h"
#include "engine/sync/tempotap.h"

#include "state/property.h"
#include "trackdata/beatgrid/beatgrid.h"

#include "ulvo/refcounted.h"

#include <array>
#include <cstddef>
#include <mutex>
#include <utility>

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

    // `owner` is the deck's control (not kept as a reference: it owns this);
    // the properties are registered on `node`.
    BeatGridControl(RefcountedStateNode* node, StateMap* map, TrackDeckControl* owner, VantorTimer* timer,
        ulvo::refptr<SpeedSliderControl> speedSlider);
    ~BeatGridControl() override;

    // Idle thread. The grid goes to the stack with the update's option bits
    // (4 a loaded track's grid, 2 keep the speed, 1 a user edit); false when
    // the grid cannot be used or the event could not be queued.
    bool setBeatGrid(const ulvo::refptr<BeatGrid>& grid, int options);
    ulvo::refptr<BeatGrid> beatGrid() const;
    // An independent copy of the current grid; null without one.
    ulvo::refptr<BeatGrid> gridCopy() const;
    // Moves the grid by `beats` (a copy is moved and handed over).
    void moveGrid(double beats, int options);
    void fileUnLoaded();
    void idle();
    void stateChanged(Property* property) override;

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

private:
    void handle(Property* property);
    void handleOriginalTempoEdit();
    void handleDoubleTempo();
    void handleHalveTempo();
    void handleTapTempo();
    void resetGridToInitialState();
    template <class E> void requestAnchorEdit(const ulvo::refptr<Property>& property);
    void showTempo(double bpm);

    TrackDeckControl* const m_owner;
    const ulvo::refptr<StateMap> m_map;
    const ulvo::refptr<SpeedSliderControl> m_speedSlider;
    const std::pair<double, double> m_tempoLimits;
    TempoTap m_tap;
    // Guards the current grid: instant doubling and the other decks read it.
    mutable std::mutex m_gridMutex;
    ulvo::refptr<BeatGrid> m_grid;
    ulvo::refptr<Property> m_pOffsetForward;
    ulvo::refptr<Property> m_pOffsetBackward;
    ulvo::refptr<Property> m_pOriginalTempo;
    ulvo::refptr<Property> m_pOriginalTempoProxy;
    ulvo::refptr<Property> m_pResetTempo;
    ulvo::refptr<Property> m_pDoubleTempo;
    ulvo::refptr<Property> m_pHalveTempo;
    ulvo::refptr<Property> m_pTapTempo;
    ulvo::refptr<Property> m_pInsertAnchor;
    ulvo::refptr<Property> m_pDeleteAnchor;
    EventManager* const m_events;
    // Changes from other threads, in order, for idle().
    static constexpr std::size_t kPendingCapacity = 64;
    std::mutex m_pendingMutex;
    std::array<Property*, kPendingCapacity> m_pending {};
    std::size_t m_pendingCount = 0;
};
