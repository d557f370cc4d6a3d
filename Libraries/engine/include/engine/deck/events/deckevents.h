#pragma once
// The event families of a deck's position engine: what the controls ask of
// the stack and what its stages tell each other and the idle side.
//
// Events with a number that feeds the per-frame position (tempo, tempo
// correction, nudge) are made through create(), which refuses a value that
// is not finite, so no such value ever reaches the audio thread.

#include "engine/deck/events/event.h"
#include "engine/deck/position/loopregion.h"
#include "engine/deck/position/playdirection.h"

#include <QString>

#include "ulvo/refcounted.h"

#include <cmath>
#include <memory>

class BeatGrid;
class BeatAudioReaderBase;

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
// The playback tempo in BPM.
class TempoChange : public FiniteValueEvent<TempoChange>
{
    friend class FiniteValueEvent<TempoChange>;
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
} // namespace ScratchEvents

namespace CueEvents
{
class TriggerQuickCue : public TemplateEvent<double>
{
public:
    using TemplateEvent<double>::TemplateEvent;
};
// Whether a quick cue is held.
class StateChanged : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
} // namespace CueEvents

namespace RampDownEvents
{
// Idle side: the brake time in seconds.
class ChangeRampTime : public TemplateEvent<double>
{
public:
    using TemplateEvent<double>::TemplateEvent;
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
// A loop from start to end. Made only through create(), which refuses a
// point that is not finite or an end before the start (the refusal's text
// in `error`), so the audio side only ever sees a valid loop.
class CreateLoopAt : public Event, public LoopAspect
{
public:
    static std::unique_ptr<CreateLoopAt> create(double start, double end, QString* error = nullptr);

private:
    CreateLoopAt() = default;
};
// Leaves the loop (it stays set, inactive).
class Disable : public Event, public LoopAspect, public Acceptable
{
};
// Audio side: the loop changed (a copy of it).
class LoopChanged : public Event, public LoopAspect
{
};
} // namespace LoopEvents
