#include "engine/deck/beatjumpcontrol.h"

#include "../loops/controlsupport.h"

#include "engine/deck/loopcontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/loops/autoloopcontrol.h"
#include "playback/deck/events/event.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/beataudioreader.h"

#include <cmath>

using namespace loopsupport;

BeatJumpControl::BeatJumpControl(RefcountedStateNode* parent, StateMap* map)
    : RefcountedStateNode(parent, kNodeName, map, false)
    , m_trackDeckControl(dynamic_cast<TrackDeckControl*>(parent))
{
    m_pJumpBack = registerProperty("JumpBack", trigger("", ""), StateNode::Observe);
    m_pJumpForward = registerProperty("JumpForward", trigger("", ""), StateNode::Observe);
    m_constructed = true;
}

BeatJumpControl::~BeatJumpControl() = default;

void BeatJumpControl::stateChanged(Property* property)
{
    if (!m_constructed || !property || ControllerChange::isPresentationOnly(property))
        return;
    const Change change = Change::of(property);
    if (handledHere(stateMap().get())) {
        handleChange(property, change);
        return;
    }
    if (const ulvo::refptr<TrackDeckControl> deck = m_trackDeckControl.lock())
        deck->callOnMainThread([self = keptAlive(this), property, change] {
            if (self)
                self->handleChange(property, change);
        });
}

void BeatJumpControl::handleChange(Property* property, const Change& change)
{
    // Each press jumps, also one the idle thread reaches after the next.
    if (!change.on)
        return;
    if (property == m_pJumpBack.get())
        jump(m_pJumpBack, -1.0);
    else if (property == m_pJumpForward.get())
        jump(m_pJumpForward, 1.0);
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
    if (isOn(m_pJumpBack))
        jump(m_pJumpBack, -1.0);
}

void BeatJumpControl::onJumpForward()
{
    if (isOn(m_pJumpForward))
        jump(m_pJumpForward, 1.0);
}

void BeatJumpControl::jump(const ulvo::refptr<Property>& button, double direction)
{
    const double size = selectedSize();
    if (size > 0.0)
        scheduleJumpBy(direction * size);
    release(button);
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
