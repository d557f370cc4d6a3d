#include "playback/deck/position/guards.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/beataudioreader.h"
#include "playback/deck/position/positionmodifierstack.h"

#include <algorithm>
#include <cmath>

using Side = EventManager::Side;

PlayStateGuard::PlayStateGuard(PositionModifierStack* stack)
    : m_stack(stack)
{
    EventManager* m = m_stack->eventManager();
    m->subscribe(this, &PlayStateGuard::play, Side::Audio);
    m->subscribe(this, &PlayStateGuard::stop, Side::Audio);
    m->subscribe(this, &PlayStateGuard::stopImmediately, Side::Audio);
}

PlayStateGuard::~PlayStateGuard()
{
    EventManager* m = m_stack->eventManager();
    m->unsubscribe(this, &PlayStateGuard::play, Side::Audio);
    m->unsubscribe(this, &PlayStateGuard::stop, Side::Audio);
    m->unsubscribe(this, &PlayStateGuard::stopImmediately, Side::Audio);
}

void PlayStateGuard::send(bool playing)
{
    PlaybackEvents::PlayStateChanged e(playing);
    m_stack->eventManager()->executeEventInAudio(&e);
}

void PlayStateGuard::setPlaying(bool playing)
{
    m_playing = playing;
    send(playing);
}

void PlayStateGuard::play(PlaybackEvents::Play*)
{
    if (!m_playing) {
        m_playing = true;
        send(true);
    }
}

void PlayStateGuard::stop(PlaybackEvents::Stop*)
{
    if (m_playing) {
        m_playing = false;
        send(false);
    }
}

void PlayStateGuard::stopImmediately(PlaybackEvents::StopImmediately*)
{
    if (m_playing) {
        m_playing = false;
        send(false);
    }
}

MuteGuard::MuteGuard(PositionModifierStack* stack)
    : m_stack(stack)
{
    EventManager* m = m_stack->eventManager();
    m->subscribe(this, &MuteGuard::playStateChangedEvent, Side::Audio);
    m->subscribe(this, &MuteGuard::onScratchStart, Side::Audio);
    m->subscribe(this, &MuteGuard::onScratchStop, Side::Audio);
    m->subscribe(this, &MuteGuard::onQuickCueChanged, Side::Audio);
    m->subscribe(this, &MuteGuard::onInRampDownChanged, Side::Audio);
    m->subscribe(this, &MuteGuard::belowSpeedThresholdChanged, Side::Audio);
}

MuteGuard::~MuteGuard()
{
    EventManager* m = m_stack->eventManager();
    m->unsubscribe(this, &MuteGuard::playStateChangedEvent, Side::Audio);
    m->unsubscribe(this, &MuteGuard::onScratchStart, Side::Audio);
    m->unsubscribe(this, &MuteGuard::onScratchStop, Side::Audio);
    m->unsubscribe(this, &MuteGuard::onQuickCueChanged, Side::Audio);
    m->unsubscribe(this, &MuteGuard::onInRampDownChanged, Side::Audio);
    m->unsubscribe(this, &MuteGuard::belowSpeedThresholdChanged, Side::Audio);
}

void MuteGuard::setBeatAudioReader(std::shared_ptr<BeatAudioReaderBase> const& reader)
{
    m_reader = reader;
    if (m_reader)
        m_reader->setMuted(m_muted);
}

void MuteGuard::reset() noexcept
{
    m_muted = true;
    m_lastBeat = 0.0;
    m_moving = false;
    m_playing = false;
    m_quickCueActive = false;
    m_scratching = false;
    m_inRampDown = false;
}

void MuteGuard::checkForMuteStateUpdate()
{
    const bool active = m_playing || m_scratching || m_quickCueActive || m_inRampDown;
    const bool muted = !(active && m_moving) || (m_belowSpeedThreshold && !m_scratching && !m_inRampDown);
    if (muted != m_muted) {
        m_muted = muted;
        if (m_reader)
            m_reader->setMuted(m_muted);
    }
}

void MuteGuard::sendMuteState()
{
    if (m_reader)
        m_reader->setMuted(m_muted);
}

void MuteGuard::playStateChangedEvent(PlaybackEvents::PlayStateChanged* e)
{
    m_playing = e->value;
    checkForMuteStateUpdate();
}

void MuteGuard::onScratchStart(ScratchEvents::Start*)
{
    m_scratching = true;
    checkForMuteStateUpdate();
}

void MuteGuard::onScratchStop(ScratchEvents::Stop*)
{
    m_scratching = false;
    checkForMuteStateUpdate();
}

void MuteGuard::onQuickCueChanged(CueEvents::StateChanged* e)
{
    m_quickCueActive = e->value;
    checkForMuteStateUpdate();
}

void MuteGuard::onInRampDownChanged(RampDownEvents::InRampDown* e)
{
    m_inRampDown = e->value;
    checkForMuteStateUpdate();
}

void MuteGuard::belowSpeedThresholdChanged(TimeStretchingEvents::BelowSpeedThresholdChanged* e)
{
    m_belowSpeedThreshold = e->value;
    checkForMuteStateUpdate();
}
