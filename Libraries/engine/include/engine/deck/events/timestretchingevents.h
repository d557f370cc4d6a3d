#pragma once
// The events of a deck's time-stretching stage: key lock, the key change's
// pitch factor and the pre-buffers of points the deck may jump to.

#include "engine/deck/events/deckevents.h"
#include "engine/deck/position/beataudioreader.h"

#include <cmath>
#include <memory>

namespace TimeStretchingEvents
{
// The key change as a frequency ratio. Made only through create(), which
// refuses a factor that is not a finite number above 0.
class PitchChanged : public Event
{
public:
    static std::unique_ptr<PitchChanged> create(double factor)
    {
        if (!std::isfinite(factor) || !(factor > 0.0))
            return nullptr;
        std::unique_ptr<PitchChanged> e(new PitchChanged);
        e->m_factor = factor;
        return e;
    }
    double value() const noexcept { return m_factor; }

private:
    PitchChanged() = default;
    double m_factor = 1.0;
};

class BeatPositionAspect
{
public:
    BeatPositionAspect() = default;
    BeatPositionAspect(const BeatPositionAspect&) = default;
    BeatPositionAspect& operator=(const BeatPositionAspect&) = default;
    virtual ~BeatPositionAspect() = default;
    double beat = 0.0;
};
class PrebufferPurposeAspect
{
public:
    PrebufferPurposeAspect() = default;
    PrebufferPurposeAspect(const PrebufferPurposeAspect&) = default;
    PrebufferPurposeAspect& operator=(const PrebufferPurposeAspect&) = default;
    virtual ~PrebufferPurposeAspect() = default;
    ElastiqueUtils::PreBufferPurpose purpose = 0;
};
// Executed in idle by the controls that set a point the deck may jump to:
// the audio there is kept resident. Made through create(), which refuses a
// beat that is not finite.
class CreatePreBufferAt : public Event, public BeatPositionAspect, public PrebufferPurposeAspect
{
public:
    static std::unique_ptr<CreatePreBufferAt> create(double beat, ElastiqueUtils::PreBufferPurpose purpose)
    {
        if (!std::isfinite(beat))
            return nullptr;
        std::unique_ptr<CreatePreBufferAt> e(new CreatePreBufferAt);
        e->beat = beat;
        e->purpose = purpose;
        return e;
    }

private:
    CreatePreBufferAt() = default;
};
class KeySync : public Event
{
};
} // namespace TimeStretchingEvents
