#include "playback/deck/position/cuemodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/positionmodifierstack.h"
#include "playback/deck/position/timestretchingmodifier.h"

using Side = EventManager::Side;

CueModifier::CueModifier(PositionModifierStack* stack)
    : PositionModifierBase(stack, 9)
{
    wantFrames(false); // no per-frame work
    EventManager* m = stack->eventManager();
    m->subscribe(this, &CueModifier::requestCue, Side::Audio);
    m->subscribe(this, &CueModifier::triggerCue, Side::Audio);
    m->subscribe(this, &CueModifier::onPlayStutter, Side::Audio);
    m->subscribe(this, &CueModifier::onMuteFadeOutStop, Side::Audio);
    m->subscribe(this, &CueModifier::playStateChangedEvent, Side::Audio);
}

CueModifier::~CueModifier()
{
    EventManager* m = stack()->eventManager();
    m->unsubscribe(this, &CueModifier::requestCue, Side::Audio);
    m->unsubscribe(this, &CueModifier::triggerCue, Side::Audio);
    m->unsubscribe(this, &CueModifier::onPlayStutter, Side::Audio);
    m->unsubscribe(this, &CueModifier::onMuteFadeOutStop, Side::Audio);
    m->unsubscribe(this, &CueModifier::playStateChangedEvent, Side::Audio);
}

void CueModifier::reset()
{
    m_pendingCueBeat = 0.0;
    m_cueJumpPending = m_playing = m_stopFadeRunning = false;
}

void CueModifier::requestCue(CueEvents::RequestCue* e)
{
    if (m_cueJumpPending) {
        // The deck is about to be there.
        e->value = m_pendingCueBeat;
        return;
    }
    const double q = stack()->beatQuantizer().quantizeToNearest(stack()->beat());
    // Straight to the stretch stage: no walk of the idle listeners here.
    stack()->timeStretchingModifier()->createPreBufferAt(q, kPreBufferPurpose);
    e->value = q;
}

void CueModifier::triggerCue(CueEvents::TriggerCue* e)
{
    if (m_cueJumpPending)
        return;
    if (m_playing == m_stopFadeRunning) {
        stack()->jumpEvent(e->value() - stack()->beat(), this);
        return;
    }
    m_cueJumpPending = true;
    m_pendingCueBeat = e->value();
}

void CueModifier::onPlayStutter(CueEvents::PlayStutter* e)
{
    stack()->jumpEvent(e->value() - stack()->beat(), this);
}

void CueModifier::onMuteFadeOutStop(MuteFadeOutEvents::Stop*)
{
    m_stopFadeRunning = false;
    if (m_cueJumpPending) {
        m_cueJumpPending = false;
        stack()->jumpEvent(m_pendingCueBeat - stack()->beat(), this);
    }
}

void CueModifier::playStateChangedEvent(PlaybackEvents::PlayStateChanged* e)
{
    m_playing = e->value;
    m_stopFadeRunning = !e->value;
    m_cueJumpPending = false;
}
