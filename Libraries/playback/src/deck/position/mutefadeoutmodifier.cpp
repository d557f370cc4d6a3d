#include "playback/deck/position/mutefadeoutmodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/positionmodifierstack.h"

using Side = EventManager::Side;

MuteFadeOutModifier::MuteFadeOutModifier(PositionModifierStack* stack)
    : PositionModifierBase(stack, 0)
{
    wantFrames(false); // until a fade starts
    EventManager* m = stack->eventManager();
    m->subscribe(this, &MuteFadeOutModifier::onPlay, Side::Audio);
    m->subscribe(this, &MuteFadeOutModifier::onStop, Side::Audio);
    m->subscribe(this, &MuteFadeOutModifier::onStopImmediately, Side::Audio);
}

MuteFadeOutModifier::~MuteFadeOutModifier()
{
    EventManager* m = stack()->eventManager();
    m->unsubscribe(this, &MuteFadeOutModifier::onPlay, Side::Audio);
    m->unsubscribe(this, &MuteFadeOutModifier::onStop, Side::Audio);
    m->unsubscribe(this, &MuteFadeOutModifier::onStopImmediately, Side::Audio);
}

void MuteFadeOutModifier::startFromReader()
{
    const BeatAudioReaderBase* reader = stack()->reader();
    fadeOutInit(reader ? reader->muteFadeLengthSamples() : 0u);
}

void MuteFadeOutModifier::onStop(PlaybackEvents::Stop*)
{
    startFromReader();
}

void MuteFadeOutModifier::onStopImmediately(PlaybackEvents::StopImmediately*)
{
    startFromReader();
}

void MuteFadeOutModifier::fadeOutInit(unsigned int n) noexcept
{
    m_fadeCounter = 0;
    m_fadeLength = n > 0 ? n - 1 : 0;
    wantFrames(true);
}

void MuteFadeOutModifier::process(double const&)
{
    if (m_fadeCounter > m_fadeLength) {
        wantFrames(false);
        return;
    }
    if (m_fadeCounter == m_fadeLength) {
        ++m_stopsSent;
        stack()->eventManager()->executeEventInAudio(&m_stopEvent);
    }
    ++m_fadeCounter;
    if (m_fadeCounter > m_fadeLength)
        wantFrames(false);
}
