#include "playback/deck/position/scratchmodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/positionmodifierstack.h"

#include "trackdata/beatgrid/beatgrid.h"

#include <cmath>

using Side = EventManager::Side;

ScratchModifier::ScratchModifier(PositionModifierStack* stack)
    : PositionModifierBase(stack, 11)
{
    EventManager* m = stack->eventManager();
    m->subscribe(this, &ScratchModifier::onScratchStart, Side::Audio);
    m->subscribe(this, &ScratchModifier::onScratchStop, Side::Audio);
    m->subscribe(this, &ScratchModifier::onStartMovePaused, Side::Audio);
    m->subscribe(this, &ScratchModifier::onStopMovePaused, Side::Audio);
    m->subscribe(this, &ScratchModifier::onInRampDownChanged, Side::Audio);
    m->subscribe(this, &ScratchModifier::onRampUpStart, Side::Audio);
    m->subscribe(this, &ScratchModifier::onRampUpStop, Side::Audio);
    m->subscribe(this, &ScratchModifier::onRampDownStart, Side::Audio);
    m->subscribe(this, &ScratchModifier::onRampDownStop, Side::Audio);
    m->subscribe(this, &ScratchModifier::onPlaybackDirection, Side::Audio);
    m->subscribe(this, &ScratchModifier::onSearchForward, Side::Audio);
    m->subscribe(this, &ScratchModifier::onSearchBackward, Side::Audio);
    m->subscribe(this, &ScratchModifier::onSearchStop, Side::Audio);
    updateFramesWanted();
}

ScratchModifier::~ScratchModifier()
{
    EventManager* m = stack()->eventManager();
    m->unsubscribe(this, &ScratchModifier::onScratchStart, Side::Audio);
    m->unsubscribe(this, &ScratchModifier::onScratchStop, Side::Audio);
    m->unsubscribe(this, &ScratchModifier::onStartMovePaused, Side::Audio);
    m->unsubscribe(this, &ScratchModifier::onStopMovePaused, Side::Audio);
    m->unsubscribe(this, &ScratchModifier::onInRampDownChanged, Side::Audio);
    m->unsubscribe(this, &ScratchModifier::onRampUpStart, Side::Audio);
    m->unsubscribe(this, &ScratchModifier::onRampUpStop, Side::Audio);
    m->unsubscribe(this, &ScratchModifier::onRampDownStart, Side::Audio);
    m->unsubscribe(this, &ScratchModifier::onRampDownStop, Side::Audio);
    m->unsubscribe(this, &ScratchModifier::onPlaybackDirection, Side::Audio);
    m->unsubscribe(this, &ScratchModifier::onSearchForward, Side::Audio);
    m->unsubscribe(this, &ScratchModifier::onSearchBackward, Side::Audio);
    m->unsubscribe(this, &ScratchModifier::onSearchStop, Side::Audio);
}

void ScratchModifier::updateFramesWanted() noexcept
{
    const ulvoDj::PlayDirection searchDirection
        = m_search == Search::Backward ? ulvoDj::PlayDirection::Backward : ulvoDj::PlayDirection::Forward;
    const bool wanted = m_scratching || m_movingPaused || m_playDirection != m_direction
        || (m_search != Search::None && searchDirection != m_direction);
    // The watch starts from where the deck stands now, not from a stale beat.
    if (wanted && !framesWanted())
        m_previousBeat = stack()->beat();
    wantFrames(wanted);
}

void ScratchModifier::startPlatter() noexcept
{
    m_scratching = true;
    updateFramesWanted();
}

void ScratchModifier::stopPlatter() noexcept
{
    m_scratching = false;
    m_angleData = nullptr;
    updateFramesWanted();
}

void ScratchModifier::onPlaybackDirection(PlaybackEvents::DirectionChange* e)
{
    m_playDirection = e->direction;
    updateFramesWanted();
}

void ScratchModifier::onSearchForward(SeekEvents::ForwardStart*)
{
    m_search = Search::Forward;
    updateFramesWanted();
}

void ScratchModifier::onSearchBackward(SeekEvents::BackwardStart*)
{
    m_search = Search::Backward;
    updateFramesWanted();
}

void ScratchModifier::onSearchStop(SeekEvents::SeekStop*)
{
    m_search = Search::None;
    updateFramesWanted();
}

void ScratchModifier::setScratchAngleData(double* data, unsigned int count) noexcept
{
    m_angleData = data;
    m_angleCount = data ? count : 0;
    m_angleIndex = 0;
    // The grid changes only between blocks: its mean tempo is read once a
    // block. A grid without a usable tempo leaves the platter still rather
    // than break the beat on every frame.
    const double perDegree = angleToBeat(1.0, stack()->currentBeatGrid().getMeanTempoInBpm());
    m_beatsPerDegree = std::isfinite(perDegree) ? perDegree : 0.0;
}

void ScratchModifier::process(double const&)
{
    PositionModifierStack* s = stack();
    if ((m_scratching || m_movingPaused) && m_angleData) {
        // An exhausted buffer skips the frame, the direction watch too.
        if (m_angleIndex >= m_angleCount)
            return;
        const double angle = m_angleData[m_angleIndex++];
        // A broken increment moves nothing rather than breaking the beat.
        if (std::isfinite(angle))
            s->setBeat(s->beat() + angle * m_beatsPerDegree);
    }
    (this->*m_updateDirection)(m_previousBeat, s->beat());
    m_previousBeat = s->beat();
}

void ScratchModifier::announce(ulvoDj::PlayDirection d) noexcept
{
    m_direction = d;
    m_directionEvent.value = d;
    m_directionEvent.executed = false;
    stack()->eventManager()->executeEventInAudio(&m_directionEvent);
    updateFramesWanted();
}

void ScratchModifier::updateDirectionForward(const double& previous, const double& current)
{
    if (previous > current) {
        m_updateDirection = &ScratchModifier::updateDirectionBackward;
        announce(ulvoDj::PlayDirection::Backward);
    }
}

void ScratchModifier::updateDirectionBackward(const double& previous, const double& current)
{
    if (current > previous) {
        m_updateDirection = &ScratchModifier::updateDirectionForward;
        announce(ulvoDj::PlayDirection::Forward);
    }
}

void ScratchModifier::onStartMovePaused(ScratchEvents::StartMovePaused*)
{
    // No paused move starts while the deck brakes.
    if (!m_movingPaused && !m_inRampDown)
        m_movingPaused = true;
    updateFramesWanted();
}

void ScratchModifier::onStopMovePaused(ScratchEvents::StopMovePaused*)
{
    m_movingPaused = false;
    updateFramesWanted();
}

void ScratchModifier::jumpTo(double const& beat)
{
    m_lastCall.step = stack()->nextCallStep();
    m_lastCall.value = beat;
    ++m_lastCall.calls;
    m_previousBeat = beat;
}

void ScratchModifier::reset()
{
    m_scratching = false;
    m_movingPaused = false;
    m_inRampDown = false;
    m_angleIndex = 0;
    m_angleData = nullptr;
    m_angleCount = 0;
    m_direction = ulvoDj::PlayDirection::Forward;
    m_updateDirection = &ScratchModifier::updateDirectionForward;
    m_previousBeat = 0.0;
    m_playDirection = ulvoDj::PlayDirection::Forward;
    m_search = Search::None;
    updateFramesWanted();
}
