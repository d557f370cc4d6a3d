#include "playback/deck/position/seekmodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/positionmodifierstack.h"

#include "trackdata/beatgrid/beatdomainresolver.h"

using Side = EventManager::Side;

SeekModifier::SeekModifier(PositionModifierStack* stack)
    : PlaybackModifier(stack)
{
    setType(12);
    EventManager* m = stack->eventManager();
    m->subscribe(this, &SeekModifier::onForwardStart, Side::Audio);
    m->subscribe(this, &SeekModifier::onForwardStop, Side::Audio);
    m->subscribe(this, &SeekModifier::onBackwardStart, Side::Audio);
    m->subscribe(this, &SeekModifier::onBackwardStop, Side::Audio);
    m->subscribe(this, &SeekModifier::playbackDirectionChangeEvent, Side::Audio);
}

SeekModifier::~SeekModifier()
{
    EventManager* m = stack()->eventManager();
    m->unsubscribe(this, &SeekModifier::onForwardStart, Side::Audio);
    m->unsubscribe(this, &SeekModifier::onForwardStop, Side::Audio);
    m->unsubscribe(this, &SeekModifier::onBackwardStart, Side::Audio);
    m->unsubscribe(this, &SeekModifier::onBackwardStop, Side::Audio);
    m->unsubscribe(this, &SeekModifier::playbackDirectionChangeEvent, Side::Audio);
}

void SeekModifier::process(double const&)
{
    if (seeking()) {
        const int frames = m_framesToNextJump--;
        if (frames <= 0) {
            stack()->jump(m_seekingForward ? seekJumpDistanceInBeats() : -seekJumpDistanceInBeats(), this);
            m_framesToNextJump = static_cast<int>(stack()->sampleRate() * 0.05);
        }
    }
    // Nothing to add while the increment is 0 and no play waits for its buffer.
    if (beatIncrement() == 0.0 && !waitingForBuffer()) {
        updateFramesWanted();
        return;
    }
    PlaybackModifier::process(stack()->beat());
}

void SeekModifier::reset()
{
    m_seekingForward = m_seekingBackward = false;
    m_direction = ulvoDj::PlayDirection::Forward;
    m_framesToNextJump = 0;
    PlaybackModifier::reset();
    updateFramesWanted();
}

void SeekModifier::calculateBeatIncrement()
{
    if (scratching() || playing() || !seeking()) {
        setBeatIncrement(0.0);
    } else {
        const double sign = m_direction == ulvoDj::PlayDirection::Backward ? -1.0 : 1.0;
        setBeatIncrement(BeatDomainResolver::bpmToBeatsPerFrame(combinedTempo(), sampleRate()) * sign);
    }
    updateFramesWanted();
}

void SeekModifier::play(PlaybackEvents::Play*)
{
    // Only the play state: the playback stage waits for the buffer and
    // starts the deck.
    setPlaying(true);
}

void SeekModifier::started()
{
    calculateBeatIncrement();
    stack()->eventManager()->executeEventInAudio(&m_seekStart);
}

void SeekModifier::stopped()
{
    m_framesToNextJump = 0;
    calculateBeatIncrement();
    stack()->eventManager()->executeEventInAudio(&m_seekStop);
}

void SeekModifier::onForwardStart(SeekEvents::ForwardStart*)
{
    m_seekingForward = true;
    m_seekingBackward = false;
    started();
}

void SeekModifier::onBackwardStart(SeekEvents::BackwardStart*)
{
    m_seekingForward = false;
    m_seekingBackward = true;
    started();
}

void SeekModifier::onForwardStop(SeekEvents::ForwardStop*)
{
    m_seekingForward = false;
    stopped();
}

void SeekModifier::onBackwardStop(SeekEvents::BackwardStop*)
{
    m_seekingBackward = false;
    stopped();
}
