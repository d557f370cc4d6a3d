#pragma once
// The event families of a deck's position engine: what the controls ask of
// the stack and what its stages tell each other and the idle side.
//
// Events with a number that feeds the per-frame position (tempo, tempo
// correction, nudge) are made through create(), which refuses a value that
// is not finite, so no such value ever reaches the audio thread.

#include "playback/deck/events/event.h"
#include "playback/deck/position/loopregion.h"
#include "playback/deck/position/playdirection.h"
#include "playback/sync/syncdefinitions.h"
#include "playback/sync/syncinfo.h"

#include <QString>

#include "ulvo/refcounted.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

class BeatGrid;
class BeatAudioReaderBase;
class ITrackData;
class PositionModifierStack;

// An event whose double payload must be finite; create() gives null otherwise.
template <class Derived> class FiniteValueEvent : public Event
{
public:
    static std::unique_ptr<Derived> create(double v)
    {
        if (!std::isfinite(v))
            return nullptr;
        std::unique_ptr<Derived> e(new Derived);
        e->m_value = v;
        return e;
    }
    double value() const noexcept { return m_value; }
    // For an event a stage holds and sends again (no allocation); a value
    // that is not finite is refused and the old one kept.
    [[nodiscard]] bool setValue(double v) noexcept
    {
        if (!std::isfinite(v))
            return false;
        m_value = v;
        return true;
    }

protected:
    FiniteValueEvent() = default;

private:
    double m_value = 0.0;
};

namespace StackEvents
{
// A loaded track takes over: its grid and reader. The stack swaps the grid
// the reader held into the event, so it is released with the event.
class Start : public Event
{
public:
    ulvo::refptr<BeatGrid> beatGrid;
    std::shared_ptr<BeatAudioReaderBase> reader;
    // The grid the new reader held before it was given the stack's.
    ulvo::refptr<BeatGrid> readerGrid;
    // The reader and grid the stack took, for the idle-side listeners.
    std::shared_ptr<BeatAudioReaderBase> installed;
    ulvo::refptr<BeatGrid> installedGrid;
};
class Stop : public Event
{
};
// Delivered at once on the audio side after every jump of the stack.
class Jump : public Event
{
};
// Idle side: the published position.
class BeatChanged : public TemplateEvent<double>
{
public:
    using TemplateEvent<double>::TemplateEvent;
};
// Idle side: the end-of-track state changed (either way).
class ReachedEndEvent : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
// Carries the index of the deck an event concerns.
class DeckIndexAspect
{
public:
    DeckIndexAspect() = default;
    explicit DeckIndexAspect(unsigned int index)
        : deckIndex(index)
    {
    }
    DeckIndexAspect(const DeckIndexAspect&) = default;
    DeckIndexAspect& operator=(const DeckIndexAspect&) = default;
    virtual ~DeckIndexAspect() = default;
    unsigned int deckIndex = 0;
};
class StartListeningToOtherDeck : public Event, public DeckIndexAspect
{
public:
    using DeckIndexAspect::DeckIndexAspect;
};
class StopListeningToOtherDeck : public Event, public DeckIndexAspect
{
public:
    using DeckIndexAspect::DeckIndexAspect;
};
class SetDeckIndex : public Event, public DeckIndexAspect
{
public:
    using DeckIndexAspect::DeckIndexAspect;
};
} // namespace StackEvents

namespace PlaybackEvents
{
class Play : public AcceptableEvent
{
public:
    Play() = default;
    explicit Play(bool forced)
        : force(forced)
    {
    }
    // Start even when the position is not streamed yet.
    bool force = false;
};
class Stop : public AcceptableEvent
{
};
class StopImmediately : public AcceptableEvent
{
};
class DirectionChange : public Event
{
public:
    DirectionChange() = default;
    DirectionChange(ulvoDj::PlayDirection d, bool bleeping)
        : direction(d)
        , bleep(bleeping)
    {
    }
    ulvoDj::PlayDirection direction = ulvoDj::PlayDirection::Forward;
    bool bleep = false;
};
// The playback tempo in BPM, held within the tempos a deck can be set to:
// 0 up to the highest master tempo. Every stage that follows the tempo reads
// it from here, so a finite but absurd value never reaches the position.
class TempoChange : public FiniteValueEvent<TempoChange>
{
    friend class FiniteValueEvent<TempoChange>;

public:
    static constexpr double kLowestTempo = 0.0;
    static constexpr double kHighestTempo = 1000.0;

    // A value that is not finite stays so, to be refused.
    static double clamped(double bpm) noexcept
    {
        if (!std::isfinite(bpm))
            return bpm;
        return bpm < kLowestTempo ? kLowestTempo : bpm > kHighestTempo ? kHighestTempo : bpm;
    }
    static std::unique_ptr<TempoChange> create(double bpm) { return FiniteValueEvent::create(clamped(bpm)); }
    [[nodiscard]] bool setValue(double bpm) noexcept { return FiniteValueEvent::setValue(clamped(bpm)); }
};
// The factor sync multiplies the tempo with.
class TempoCorrection : public FiniteValueEvent<TempoCorrection>
{
    friend class FiniteValueEvent<TempoCorrection>;
};
// Audio side: the deck's playing state changed.
class PlayStateChanged : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
} // namespace PlaybackEvents

namespace MuteFadeOutEvents
{
// The fade that follows a stop has run its course.
class Stop : public Event
{
};
} // namespace MuteFadeOutEvents

namespace ScratchEvents
{
class Start : public Event
{
};
class Stop : public Event
{
};
class RampUpStart : public Event
{
};
class RampUpStop : public Event
{
};
class RampDownStart : public Event
{
};
class RampDownStop : public Event
{
};
// The direction of the last scratch movement.
class DirectionChange : public TemplateEvent<ulvoDj::PlayDirection>
{
public:
    using TemplateEvent<ulvoDj::PlayDirection>::TemplateEvent;
};
// The platter is moved while the deck is paused.
class StartMovePaused : public Event
{
};
class StopMovePaused : public Event
{
};
} // namespace ScratchEvents

namespace CueEvents
{
class TriggerQuickCue : public TemplateEvent<double>
{
public:
    using TemplateEvent<double>::TemplateEvent;
};
// Asks for the cue point at the play position; the cue stage answers in value.
class RequestCue : public TemplateEvent<double>
{
public:
    using TemplateEvent<double>::TemplateEvent;
};
// Jumps to the cue point in value, after a sounding stop fade.
class TriggerCue : public FiniteValueEvent<TriggerCue>
{
    friend class FiniteValueEvent<TriggerCue>;
};
// Restarts from the cue point in value at once.
class PlayStutter : public FiniteValueEvent<PlayStutter>
{
    friend class FiniteValueEvent<PlayStutter>;
};
// Asks for the beat to store a new quick cue at; answered in value. The
// index (0 to 7) says which hot cue the answer is for.
class RequestQuickCue : public TemplateEvent<double>
{
public:
    using TemplateEvent<double>::TemplateEvent;
    RequestQuickCue() = default;
    RequestQuickCue(int cueIndex, double beat)
        : TemplateEvent<double>(beat)
        , index(cueIndex)
    {
    }
    int index = 0;
};
// A quick cue pad was released; value is the quick cue's beat.
class ReleaseQuickCue : public FiniteValueEvent<ReleaseQuickCue>
{
    friend class FiniteValueEvent<ReleaseQuickCue>;
};
// Whether a quick cue is held.
class StateChanged : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
// The transport returned to the cue point in value and paused.
class ReleaseCue : public FiniteValueEvent<ReleaseCue>
{
    friend class FiniteValueEvent<ReleaseCue>;
};
} // namespace CueEvents

namespace RampDownEvents
{
// Idle side: the brake time in seconds. Only a finite time above 0 sets a
// brake; every stage reads the value through seconds().
class ChangeRampTime : public TemplateEvent<double>
{
public:
    using TemplateEvent<double>::TemplateEvent;
    // The brake time, 0 for none.
    double seconds() const noexcept { return std::isfinite(value) && value > 0.0 ? value : 0.0; }
};
class InRampDown : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
} // namespace RampDownEvents

namespace NudgeEvents
{
class Start : public Event
{
};
class Stop : public Event
{
};
// The factor the tempo is multiplied with while nudged.
class Nudge : public FiniteValueEvent<Nudge>
{
    friend class FiniteValueEvent<Nudge>;
};
} // namespace NudgeEvents

// The motorised platter's motor runs.
class MotorStateChangeEvent : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};

namespace TimeStretchingEvents
{
class BelowSpeedThresholdChanged : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
class KeyLockActiveAspect
{
public:
    KeyLockActiveAspect() = default;
    explicit KeyLockActiveAspect(bool on)
        : keyLockActive(on)
    {
    }
    KeyLockActiveAspect(const KeyLockActiveAspect&) = default;
    KeyLockActiveAspect& operator=(const KeyLockActiveAspect&) = default;
    virtual ~KeyLockActiveAspect() = default;
    bool keyLockActive = false;
};
// Key lock switched on or off.
class KeyLockActive : public Event, public KeyLockActiveAspect
{
public:
    using KeyLockActiveAspect::KeyLockActiveAspect;
};
} // namespace TimeStretchingEvents

namespace SlipModeEvents
{
// Whether the slip position stands at the track's end.
class SlipModeEnd : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
// The deck stands paused with slip mode on (true) or no longer (false).
class SlipModePause : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
// Slip mode switched on (true) or off.
class ActiveChangeEvent : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
// Moves the slip position by value beats (sync's phase correction during an action).
class OffsetSlipModePosition : public FiniteValueEvent<OffsetSlipModePosition>
{
    friend class FiniteValueEvent<OffsetSlipModePosition>;
};
// An action (scratch, held cue, roll, slice loop, bleep, slip pause) runs
// or ended: on the audio side when it changes, on the idle side as published.
class InActionChanged : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
// Idle side: the slip position as published.
class BeatChanged : public TemplateEvent<double>
{
public:
    using TemplateEvent<double>::TemplateEvent;
};
// Audio side: the deck's loop wrapped the slip position by `distance` to `position`.
class LoopJumpEvent : public Event
{
public:
    LoopJumpEvent() = default;
    LoopJumpEvent(double d, double p)
        : distance(d)
        , position(p)
    {
    }
    double distance = 0.0;
    double position = 0.0;
};
} // namespace SlipModeEvents

namespace LoopEvents
{
// The loop an event asks for, and the loop that resulted.
class LoopAspect
{
public:
    LoopAspect() = default;
    LoopAspect(const LoopAspect&) = default;
    LoopAspect& operator=(const LoopAspect&) = default;
    virtual ~LoopAspect() = default;
    ulvoDj::LoopRegion loop;
};
// An auto-loop size index, 0 to 11 (2^i / 32 beats).
class IndexAspect
{
public:
    IndexAspect() = default;
    IndexAspect(const IndexAspect&) = default;
    IndexAspect& operator=(const IndexAspect&) = default;
    virtual ~IndexAspect() = default;
    int index() const noexcept { return m_index; }

protected:
    int m_index = 0;
};
class FromStartAspect
{
public:
    FromStartAspect() = default;
    FromStartAspect(const FromStartAspect&) = default;
    FromStartAspect& operator=(const FromStartAspect&) = default;
    virtual ~FromStartAspect() = default;
    bool fromStart = false;
};
class SmartModeAspect
{
public:
    SmartModeAspect() = default;
    SmartModeAspect(const SmartModeAspect&) = default;
    SmartModeAspect& operator=(const SmartModeAspect&) = default;
    virtual ~SmartModeAspect() = default;
    bool smart = false;
};
class JumpAspect
{
public:
    JumpAspect() = default;
    JumpAspect(const JumpAspect&) = default;
    JumpAspect& operator=(const JumpAspect&) = default;
    virtual ~JumpAspect() = default;
    bool jump = false;
};
// The track's saved loops (each with finite points and its end after its start).
class SavedLoopsAspect
{
public:
    SavedLoopsAspect() = default;
    SavedLoopsAspect(const SavedLoopsAspect&) = default;
    SavedLoopsAspect& operator=(const SavedLoopsAspect&) = default;
    virtual ~SavedLoopsAspect() = default;
    const std::vector<ulvoDj::LoopRegion>& savedLoops() const noexcept { return m_saved; }

protected:
    std::vector<ulvoDj::LoopRegion> m_saved;
};

// An auto loop of size index 0..11 at the play position; made only through
// create(), which refuses another index.
class CreateAutoLoop : public Event, public IndexAspect, public FromStartAspect, public LoopAspect, public Acceptable
{
public:
    static std::unique_ptr<CreateAutoLoop> create(int index, bool fromStart, QString* error = nullptr);

private:
    CreateAutoLoop() = default;
};
// Another size for the loop, index 0..11 (create() refuses another).
class ChangeAutoLoopLength : public Event,
                             public IndexAspect,
                             public FromStartAspect,
                             public LoopAspect,
                             public Acceptable
{
public:
    static std::unique_ptr<ChangeAutoLoopLength> create(int index, bool fromStart, QString* error = nullptr);

private:
    ChangeAutoLoopLength() = default;
};
// A loop from start to end. Made only through create(), which refuses a
// point that is not finite or an end before the start (the refusal's text
// in `error`), so the audio side only ever sees a valid loop. With `jump`
// the deck goes into the loop (at the next grid point when quantised).
class CreateLoopAt : public Event, public LoopAspect, public JumpAspect
{
public:
    static std::unique_ptr<CreateLoopAt> create(double start, double end, QString* error = nullptr);

private:
    CreateLoopAt() = default;
};
// The loop in at the play position (quantised), or at a given beat
// (at(): refused when not finite).
class SetLoopIn : public Event, public LoopAspect, public Acceptable
{
public:
    SetLoopIn() = default;
    static std::unique_ptr<SetLoopIn> at(double beat, QString* error = nullptr);
};
// The loop out at the play position; smart: the loop length the nearest
// power-of-two multiple of 1/16 beat.
class SetLoopOut : public Event, public SmartModeAspect, public LoopAspect, public Acceptable
{
};
// The saved loop nearest to the play position (or the deck's own loop);
// create() refuses a saved loop that is not one.
class EnableClosest : public Event, public SavedLoopsAspect, public LoopAspect, public Acceptable
{
public:
    static std::unique_ptr<EnableClosest> create(std::vector<ulvoDj::LoopRegion> saved, QString* error = nullptr);

private:
    EnableClosest() = default;
};
class Enable : public Event, public LoopAspect, public Acceptable
{
};
// Leaves the loop (it stays set, inactive).
class Disable : public Event, public LoopAspect, public Acceptable
{
};
// Leaves and forgets the loop; the event carries the loop as it was.
class Delete : public Event, public LoopAspect
{
};
class DeleteLoopOut : public Event, public LoopAspect, public Acceptable
{
};
class HalveLoop : public Event, public LoopAspect, public Acceptable
{
};
class DoubleLoop : public Event, public LoopAspect, public Acceptable
{
};
// Halving and doubling that step through the auto-loop sizes once the track is analysed.
class HalveAutoLoop : public Event, public LoopAspect, public Acceptable
{
};
class DoubleAutoLoop : public Event, public LoopAspect, public Acceptable
{
};
// The loop moved by its length.
class ShiftLeft : public Event, public LoopAspect, public Acceptable
{
};
class ShiftRight : public Event, public LoopAspect, public Acceptable
{
};
// Back to the loop's start (its end playing backward), the loop on.
class Reloop : public Event, public LoopAspect, public Acceptable
{
};
// Waits: no stage handles these, they only pass once through the audio
// thread so that a pre-buffer asked for before has time to fill; the idle
// side then sends the halving or length change they stand for. A halving
// whose value is true passes once more first.
class HalveLoopDeferred : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
class HalveAutoLoopDeferred : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
// The size index 0..11 of the length change to send (create() refuses another).
class ChangeAutoLoopLengthDeferred : public Event, public IndexAspect, public FromStartAspect
{
public:
    static std::unique_ptr<ChangeAutoLoopLengthDeferred> create(int index, bool fromStart, QString* error = nullptr);

private:
    ChangeAutoLoopLengthDeferred() = default;
};
// Audio side: the loop changed (a copy of it).
class LoopChanged : public Event, public LoopAspect
{
};
// Audio side: the loop turned on or off.
class ActiveChangedEvent : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
} // namespace LoopEvents

namespace SlicerEvents
{
// Accepted only when the slicer switched on (its 8 beats fit the track).
class Activate : public AcceptableEvent
{
};
class Deactivate : public Event
{
};
// A slice pad pressed: the slice index, 0 to 7. Made only through
// create(), which refuses another index.
class PlaySlice : public Event
{
public:
    static constexpr unsigned int kSlices = 8;
    static std::unique_ptr<PlaySlice> create(unsigned int slice)
    {
        if (slice >= kSlices)
            return nullptr;
        std::unique_ptr<PlaySlice> e(new PlaySlice);
        e->m_slice = slice;
        return e;
    }
    unsigned int slice() const noexcept { return m_slice; }

private:
    PlaySlice() = default;
    unsigned int m_slice = 0;
};
// The pad released: the slice loop ends at its next end.
class StopSlicing : public Event
{
};
// The slice loop's length halved (down to 1/8 beat) or doubled (up to 1 beat).
class Halve : public Event
{
};
class Double : public Event
{
};
// Fixed mode (true) or running mode.
class Fixed : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
// The slicer's 8-beat region (a copy): audio side when set, idle side as published.
class LoopChanged : public Event, public LoopEvents::LoopAspect
{
};
// Audio side: a slice loop started or ended (a copy of it).
class ActiveSliceLoopChanged : public Event, public LoopEvents::LoopAspect
{
};
// Idle side: the slice under the play position, 1 to 8 (0: none).
class ActiveSliceChanged : public TemplateEvent<unsigned int>
{
public:
    using TemplateEvent<unsigned int>::TemplateEvent;
};
// Audio side: the next region would leave the track; running mode cannot go on.
class ForceToFixed : public Event
{
};
} // namespace SlicerEvents

namespace LoopRollEvents
{
// A roll of 4 / divider beats at the play position; divider 0 ends the
// roll. Made only through create(), which refuses a negative divider, so
// the audio side never computes a length from one. The loop-roll stage
// fills the result fields.
class DividerChange : public Event, public Acceptable
{
public:
    static std::unique_ptr<DividerChange> create(int divider, QString* error = nullptr);
    int divider() const noexcept { return m_divider; }
    bool rollActive = false;
    double rollStart = 0.0;
    double rollEnd = 0.0;

private:
    DividerChange() = default;
    int m_divider = 0;
};
// Audio side: a roll started (true) or ended (false).
class ActiveChanged : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
} // namespace LoopRollEvents

namespace SeekEvents
{
class ForwardStart : public Event
{
};
class ForwardStop : public Event
{
};
class BackwardStart : public Event
{
};
class BackwardStop : public Event
{
};
// Audio side: a search started or stopped.
class SeekStart : public Event
{
};
class SeekStop : public Event
{
};
} // namespace SeekEvents

namespace InstantDoubleEvents
{
// Moves the deck to the beat in value (another deck's position in this deck's grid).
class Jump : public FiniteValueEvent<Jump>
{
    friend class FiniteValueEvent<Jump>;

public:
    // For a sender that builds it on its stack (setValue refuses a value
    // that is not finite).
    Jump() = default;
};
} // namespace InstantDoubleEvents

namespace BeatGridEvents
{
// A new grid for a deck. Made only through create(), which refuses a
// missing grid, a grid without a usable tempo or a speed multiplier that is
// not a finite number above 0, so the audio side never computes with one.
// The beat-grid stage writes the playback tempo and hands the grid it
// replaced into the event, which releases it on the idle thread.
class BeatGridUpdated : public Event, public StackEvents::DeckIndexAspect
{
public:
    // Option bits: the tempo from the grid and the speed multiplier, or the
    // ratio of playback tempo to grid tempo kept.
    static constexpr int kTempoFromGrid = 4;
    static constexpr int kKeepTempoRatio = 2;
    // A user edit: the deck's sync goes off when the update comes back.
    static constexpr int kUserEdit = 1;

    static std::unique_ptr<BeatGridUpdated> create(ulvo::refptr<BeatGrid> grid, double speedMultiplier, int options,
        unsigned int deckIndex, QString* error = nullptr);

    // Decks that follow the sending deck's grid and hand their replaced grid
    // into the event (one slot each, by follower order).
    static constexpr std::size_t kMaxFollowers = 8;

    double playbackTempo = 120.0;
    ulvo::refptr<BeatGrid> grid;
    double speedMultiplier = 1.0;
    int options = 0;
    ulvo::refptr<BeatGrid> replacedGrid;
    std::array<ulvo::refptr<BeatGrid>, kMaxFollowers> followerReplacedGrids;
    // The track the grid was sent for (none without one): an update that
    // comes back after the deck changed tracks is not written to the new one.
    ulvo::weakptr<ITrackData> trackData;

private:
    BeatGridUpdated() = default;
};
// Ask for the play position to put a grid anchor at (or take one away);
// answered in value and accepted when the position is a valid beat.
class InsertAnchorAtPlayPosition : public TemplateEvent<double>, public Acceptable
{
public:
    using TemplateEvent<double>::TemplateEvent;
};
class DeleteAnchorAtPlayPosition : public TemplateEvent<double>, public Acceptable
{
public:
    using TemplateEvent<double>::TemplateEvent;
};
// Queued on another deck's manager: that deck's beat-grid stage passes its
// grid updates on to the stack `follower` (or stops doing so) from its next
// block. The event and the stage's slots hold references to the follower, so
// it lives while it is followed; a slot the stage gives up is moved into the
// stop event and released with it on the idle side. Accepted when the
// follower got a slot (a start) or left one (a stop).
class Follow : public Event, public Acceptable
{
public:
    Follow(ulvo::refptr<PositionModifierStack> who, bool follow);
    ~Follow() override;
    ulvo::refptr<PositionModifierStack> follower;
    bool on = true;
};
// The deck's track is analysed: the quantiser snaps from now on.
class Analyzed : public Event
{
};
// Audio side: the play position crossed, jumped to or re-counted a grid
// discontinuity; the stretch stage follows the tempo there.
class BeatGridDiscontinuity : public Event
{
};
} // namespace BeatGridEvents

namespace SyncEvents
{
// The values sync events carry.
class SyncInfoAspect
{
public:
    SyncInfoAspect() = default;
    SyncInfoAspect(const SyncInfoAspect&) = default;
    SyncInfoAspect& operator=(const SyncInfoAspect&) = default;
    virtual ~SyncInfoAspect() = default;
    // The group's record; the group keeps it alive while the event runs.
    ulvo::refptr<ulvo::SyncInfo> syncInfo;
};
class SyncModeAspect
{
public:
    SyncModeAspect() = default;
    SyncModeAspect(const SyncModeAspect&) = default;
    SyncModeAspect& operator=(const SyncModeAspect&) = default;
    virtual ~SyncModeAspect() = default;
    ulvo::SyncDefinitions::Mode syncMode = ulvo::SyncDefinitions::Bar;
};
class NumSamplesAspect
{
public:
    NumSamplesAspect() = default;
    NumSamplesAspect(const NumSamplesAspect&) = default;
    NumSamplesAspect& operator=(const NumSamplesAspect&) = default;
    virtual ~NumSamplesAspect() = default;
    unsigned int numSamples = 0;
};
class TempoAspect
{
public:
    TempoAspect() = default;
    TempoAspect(const TempoAspect&) = default;
    TempoAspect& operator=(const TempoAspect&) = default;
    virtual ~TempoAspect() = default;
    double tempo = 120.0;
};
class MasterPhaseStoppedAspect
{
public:
    MasterPhaseStoppedAspect() = default;
    MasterPhaseStoppedAspect(const MasterPhaseStoppedAspect&) = default;
    MasterPhaseStoppedAspect& operator=(const MasterPhaseStoppedAspect&) = default;
    virtual ~MasterPhaseStoppedAspect() = default;
    bool masterPhaseStopped = true;
};
class PhaseAspect
{
public:
    PhaseAspect() = default;
    PhaseAspect(const PhaseAspect&) = default;
    PhaseAspect& operator=(const PhaseAspect&) = default;
    virtual ~PhaseAspect() = default;
    double phase = 0.0;
};
class AnyOtherDeckSyncedAspect
{
public:
    AnyOtherDeckSyncedAspect() = default;
    AnyOtherDeckSyncedAspect(const AnyOtherDeckSyncedAspect&) = default;
    AnyOtherDeckSyncedAspect& operator=(const AnyOtherDeckSyncedAspect&) = default;
    virtual ~AnyOtherDeckSyncedAspect() = default;
    bool anyOtherDeckSynced = false;
};

// Audio side, once per block: the deck leads its group at the tempo.
class SyncAsMaster : public Event, public TempoAspect, public NumSamplesAspect
{
};
// Audio side, once per block: the deck follows the group's record.
class SyncAsSlave : public Event, public SyncInfoAspect, public SyncModeAspect, public NumSamplesAspect
{
};
// Audio side: the master fills the group's record.
class RequestMasterSyncInfo : public Event, public SyncInfoAspect, public MasterPhaseStoppedAspect
{
};
// Audio side: the master's phase is set to a beat.
class ResetPhaseTo : public Event, public PhaseAspect
{
};
// Asks the group to reset its master's phase to the beat in value.
class RequestPhaseReset : public TemplateEvent<double>
{
public:
    using TemplateEvent<double>::TemplateEvent;
};
class AnyOtherSyncedDeckPlaying : public Event, public AnyOtherDeckSyncedAspect
{
};
// Raised by the sync stage: the deck should follow tempo only.
class RequestSwitchToTempoSync : public Event
{
};
// Raised by the sync stage: the deck should give up leading its group.
class RequestDisableMaster : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
// The master's phase is to be reset to where the deck is.
class ResetMasterPhase : public Event
{
};
// The transport started (true) or stopped.
class TransportRunningChanged : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
} // namespace SyncEvents
