#pragma once
// The beat grid of a track deck: hands a track's grid to the deck's stack
// and moves it. Grid editing, anchors and tapping join it later.

#include "engine/deck/position/stacklisteners.h"

#include "trackdata/beatgrid/beatgrid.h"

#include "ulvo/refcounted.h"

class RefcountedStateNode;
class SpeedSliderControl;
class StateMap;
class TrackDeck;
class TrackDeckControl;
class VantorTimer;

class BeatGridControl : public ulvo::refcounted, public OtherStackListener
{
public:
    // `owner` is the deck's control (not kept as a reference: it owns this).
    BeatGridControl(RefcountedStateNode* node, StateMap* map, TrackDeckControl* owner, VantorTimer* timer,
        ulvo::refptr<SpeedSliderControl> speedSlider);
    ~BeatGridControl() override;

    // Idle thread. The grid goes to the stack with the update's option bits
    // (4 a loaded track's grid, 2 keep the speed, 1 a user edit); false when
    // the grid cannot be used or the event could not be queued.
    bool setBeatGrid(const ulvo::refptr<BeatGrid>& grid, int options);
    ulvo::refptr<BeatGrid> beatGrid() const { return m_grid; }
    // Moves the grid by `beats` (a copy is moved and handed over).
    void moveGrid(double beats, int options);
    void fileUnLoaded();
    void idle();

    OtherStackListener* otherStackListener() noexcept { return this; }

private:
    TrackDeckControl* const m_owner;
    const ulvo::refptr<SpeedSliderControl> m_speedSlider;
    ulvo::refptr<BeatGrid> m_grid;
};
