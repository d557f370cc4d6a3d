#pragma once
// Slot 1: keeps the position engine in step with the deck's beat grid. A new
// grid is installed with the deck kept at the same sample of the track and
// the playback tempo set from the grid (and the update's options); while the
// deck plays, the crossing of the next grid discontinuity in the play
// direction is announced (BeatGridEvents::BeatGridDiscontinuity), as is
// every jump, scratch end, direction change and grid change. It answers
// anchor requests with the play position and marks the track analysed.
//
// A deck can follow the grid updates of other decks (two decks playing the
// same track change grid together): registering queues a Follow on the
// other deck's manager, whose beat-grid stage then passes its updates on
// from inside its own block, so no thread edits another deck's listeners.
//
// Audio thread, apart from the two register hooks (main thread).

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/playdirection.h"
#include "playback/deck/position/stacklisteners.h"

#include "trackdata/beatgrid/beatdomainresolver.h"

#include "ulvo/refcounted.h"

#include <array>

class BeatGrid;

class BeatGridModifier : public LeastStage, public OtherStackListener
{
public:
    BeatGridModifier(PositionModifierStack* stack, unsigned int deckCount);
    ~BeatGridModifier() override;

    void process(double const& beat) override
    {
        if (m_checker(beat))
            beatGridDiscontiuityOccured(beat);
    }
    void reset() override;
    void registerAudioCallbackToOtherStacks(EventManager* other) override;
    void unregisterAudioCallbackToOtherStacks(EventManager* other) override;

    // On every jump of the stack, before the new beat is set.
    void jumpTo(double const& target);
    // Re-arms the checker at the beat and announces a discontinuity.
    void beatGridDiscontiuityOccured(double beat);

    void beatGridUpdated(BeatGridEvents::BeatGridUpdated* e);
    void insertAnchorAtPlayPosition(BeatGridEvents::InsertAnchorAtPlayPosition* e);
    void deleteAnchorAtPlayPosition(BeatGridEvents::DeleteAnchorAtPlayPosition* e);
    void scratchStop(ScratchEvents::Stop*);
    void directionChange(PlaybackEvents::DirectionChange* e);
    void analyzed(BeatGridEvents::Analyzed*);
    void follow(BeatGridEvents::Follow* e);
    // Idle side of a Follow: warns when a follower found no slot.
    void followDone(BeatGridEvents::Follow* e);

    ulvoDj::PlayDirection direction() const noexcept { return m_direction; }
    long discontinuities() const noexcept { return m_discontinuities; }
    std::size_t followers() const noexcept;
    // Main thread, with the deck no longer rendered: lets go of the stacks
    // that follow this grid (each holds this stack in its own slots too, so
    // two decks following each other would otherwise keep each other).
    void releaseFollowers() noexcept;

private:
    void updateGridDiscontinuityChecker(double beat);
    void setChecker(const GridDiscontinuityChecker& checker) noexcept
    {
        m_checker = checker;
        wantFrames(m_checker.armed());
    }
    // Installs the update's grid: `replaced` takes the grid it replaces.
    void install(BeatGridEvents::BeatGridUpdated* e, ulvo::refptr<BeatGrid>& replaced, bool local);

    GridDiscontinuityChecker m_checker = GridDiscontinuityChecker::never();
    ulvoDj::PlayDirection m_direction = ulvoDj::PlayDirection::Forward;
    // The stacks that follow this deck's grid, each kept alive by its slot.
    std::array<ulvo::refptr<PositionModifierStack>, BeatGridEvents::BeatGridUpdated::kMaxFollowers> m_followers {};
    BeatGridEvents::BeatGridDiscontinuity m_discontinuity;
    PlaybackEvents::TempoChange m_tempoChange;
    long m_discontinuities = 0;
};
