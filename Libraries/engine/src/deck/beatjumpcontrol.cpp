#include "engine/deck/beatjumpcontrol.h"

#include "../loops/controlsupport.h"

#include "engine/deck/events/event.h"
#include "engine/deck/events/eventmanager.h"
#include "engine/deck/loopcontrol.h"
#include "engine/deck/position/beataudioreader.h"
#include "engine/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/loops/autoloopcontrol.h"

#include <cmath>

using namespace loopsupport;

BeatJumpControl::BeatJumpControl(RefcountedStateNode* parent, StateMap* map)
    : RefcountedStateNode(parent, kNodeName, map, false)
    , m_trackDeckControl(dynamic_cast<TrackDeckControl*>(parent))
    , m_gate(std::make_unique<IdleThreadGate>(map))
{
    m_pJumpBack = registerProperty("JumpBack", trigger("", ""), StateNode::Observe);
    m_pJumpForward = registerProperty("JumpForward", trigger("", ""), StateNode::Observe);
    m_constructed = true;
}

BeatJumpControl::~BeatJumpControl() = default;

void BeatJumpControl::stateChanged(Property* property)
{
    if (!m_constructed || !property || presentationOnly(property))
        return;
    if (m_gate->postUnlessIdle([this, property] { handleChange(property); }))
        return;
    handleChange(property);
}

void BeatJumpControl::handleChange(Property* property)
{
    if (property == m_pJumpBack.get())
        onJumpBack();
    else if (property == m_pJumpForward.get())
        onJumpForward();
}

double BeatJumpControl::selectedSize() const
{
    const ulvo::refptr<TrackDeckControl> deck = m_trackDeckControl.lock();
    const ulvo::refptr<LoopControl> loops = deck ? deck->loopControl() : ulvo::refptr<LoopControl>();
    const ulvo::refptr<AutoLoopControl> autoLoop = loops ? loops->autoLoopControl() : ulvo::refptr<AutoLoopControl>();
    return autoLoop ? autoLoop->currentAutoLoopSizeInBeats() : 0.0;
}

void BeatJumpControl::onJumpBack()
{
    if (!isOn(m_pJumpBack))
        return;
    const double size = selectedSize();
    if (size > 0.0)
        scheduleJumpBy(-size);
    release(m_pJumpBack);
}

void BeatJumpControl::onJumpForward()
{
    if (!isOn(m_pJumpForward))
        return;
    const double size = selectedSize();
    if (size > 0.0)
        scheduleJumpBy(size);
    release(m_pJumpForward);
}

void BeatJumpControl::scheduleJumpBy(double beats)
{
    const ulvo::refptr<TrackDeckControl> deck = m_trackDeckControl.lock();
    const ulvo::refptr<TrackDeck> trackDeck = deck ? deck->trackDeck() : ulvo::refptr<TrackDeck>();
    if (!trackDeck || !std::isfinite(beats))
        return;
    const double target = trackDeck->getCurrentBeat() + beats;
    if (const std::shared_ptr<BeatAudioReaderBase> reader = trackDeck->beatAudioReader())
        reader->createSpecialBufferAt(target, kJumpPreBufferPurpose);
    (void)trackDeck->eventManager()->scheduleEventForAudio(std::make_unique<JumpEvents::JumpByBeats>(beats));
}
