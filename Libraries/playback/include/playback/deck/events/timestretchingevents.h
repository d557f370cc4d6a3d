#pragma once
// The events of a deck's time-stretching stage: key lock, the key change's
// pitch factor and the pre-buffers of points the deck may jump to.

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/beataudioreader.h"
#include "playback/deck/stretch/elastiquefader.h"

#include <cmath>
#include <memory>

namespace TimeStretchingEvents
{
// The key change as a frequency ratio. Made only through create(), which
// refuses a factor that is not a finite number above 0. Given the deck's
// fader and output rate (off the audio thread), it also carries a stretcher
// built at the new pitch, which the stage swaps in so that the audio thread
// never reconfigures the stretcher's pitch; the old one goes back into the
// event and is released with it on the idle side.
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
    static std::unique_ptr<PitchChanged> create(
        double factor, const std::shared_ptr<ElastiqueFader>& fader, double rate)
    {
        std::unique_ptr<PitchChanged> e = create(factor);
        if (e && fader) {
            e->target = fader.get();
            e->prepared = fader->preparePitchChange(factor, rate);
        }
        return e;
    }
    double value() const noexcept { return m_factor; }

    // The fader the stretcher was built for (compared only), and the stretcher.
    const ElastiqueFader* target = nullptr;
    std::unique_ptr<ElastiqueFader::RateChange> prepared;
    // The stage's own second try at a key change whose stretcher did not fit
    // (its key-change count then; -1: a key change of its own).
    long retryOf = -1;

private:
    PitchChanged() = default;
    double m_factor = 1.0;
};

// A new output rate for the deck: the stretcher for it is built off the audio
// thread (prepare()); the stage swaps it into the fader it was made for and
// gives the stack the rate. The old stretcher goes back into the event.
class SampleRateChanged : public Event
{
public:
    // Null for a rate that is not finite and above 0.
    static std::unique_ptr<SampleRateChanged> prepare(const std::shared_ptr<ElastiqueFader>& fader, double rate)
    {
        if (!std::isfinite(rate) || !(rate > 0.0))
            return nullptr;
        std::unique_ptr<SampleRateChanged> e(new SampleRateChanged);
        e->rate = rate;
        if (fader) {
            e->target = fader.get();
            e->prepared = fader->prepareRateChange(rate);
        }
        return e;
    }
    double rate = 0.0;
    const ElastiqueFader* target = nullptr;
    std::unique_ptr<ElastiqueFader::RateChange> prepared;
    // Only the stretcher for the rate the stack already has (the stage's
    // own follow-up): the stack's rate is left as it is.
    bool followUp = false;

private:
    SampleRateChanged() = default;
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
// Match deck `deck`'s key (numbered from 1) to the key index `keyIndex`:
// carries what the match needs of the deck as the sender read it, so that
// the audio side reads no property.
class KeySync : public Event
{
public:
    KeySync() = default;
    KeySync(int key, int deckNumber, int current, float currentTune)
        : keyIndex(key)
        , deck(deckNumber)
        , currentKeyIndex(current)
        , tune(currentTune)
    {
    }
    int keyIndex = -1;
    int deck = 0;
    // The deck's key: its current key with key lock on, its track's base key
    // (-1 for none) with key lock off.
    int currentKeyIndex = -1;
    // The deck's tune in semitones.
    float tune = 0.0f;
};
} // namespace TimeStretchingEvents
