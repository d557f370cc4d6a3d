#include "playback/deck/position/loopmodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/looputils.h"
#include "playback/deck/position/positionmodifierstack.h"

#include "trackdata/beatgrid/beatgrid.h"

#include <algorithm>
#include <cmath>

using Side = EventManager::Side;
using ulvoDj::PlayDirection;
namespace LU = ulvoDj::LoopUtils;

LoopModifier::LoopModifier(PositionModifierStack* stack)
    : LeastStage(stack, 8)
    , DeferredJumpAspect(stack)
    , m_observer(std::make_unique<PlayDirectionObserver>(stack->eventManager()))
{
    updateFramesWanted();
    EventManager* m = stack->eventManager();
    m->subscribe(this, &LoopModifier::createAutoLoopEvent, Side::Audio);
    m->subscribe(this, &LoopModifier::enableLoopEvent, Side::Audio);
    m->subscribe(this, &LoopModifier::enableClosestLoopEvent, Side::Audio);
    m->subscribe(this, &LoopModifier::disableLoopEvent, Side::Audio);
    m->subscribe(this, &LoopModifier::deleteLoopEvent, Side::Audio);
    m->subscribe(this, &LoopModifier::deleteLoopOutEvent, Side::Audio);
    m->subscribe(this, &LoopModifier::setLoopInEvent, Side::Audio);
    m->subscribe(this, &LoopModifier::setLoopOutEvent, Side::Audio);
    m->subscribe(this, &LoopModifier::halveLoopEvent, Side::Audio);
    m->subscribe(this, &LoopModifier::doubleLoopEvent, Side::Audio);
    m->subscribe(this, &LoopModifier::playbackDirectionChangeEvent, Side::Audio);
    m->subscribe(this, &LoopModifier::playStateChangedEvent, Side::Audio);
    m->subscribe(this, &LoopModifier::shiftLeftEvent, Side::Audio);
    m->subscribe(this, &LoopModifier::shiftRightEvent, Side::Audio);
    m->subscribe(this, &LoopModifier::reloopEvent, Side::Audio);
    m->subscribe(this, &LoopModifier::changeLengthEvent, Side::Audio);
    m->subscribe(this, &LoopModifier::createLoopAt, Side::Audio);
    m->subscribe(this, &LoopModifier::loopRollActiveChangedEvent, Side::Audio);
    m->subscribe(this, &LoopModifier::onSeekStart, Side::Audio);
    m->subscribe(this, &LoopModifier::onSeekStop, Side::Audio);
    m->subscribe(this, &LoopModifier::onSlicerActivated, Side::Audio);
    m->subscribe(this, &LoopModifier::onSlicerDeactivated, Side::Audio);
    m->subscribe(this, &LoopModifier::onHalveAutoLoop, Side::Audio);
    m->subscribe(this, &LoopModifier::onDoubleAutoLoop, Side::Audio);
    m->subscribe(this, &LoopModifier::analyzed, Side::Audio);
}

LoopModifier::~LoopModifier()
{
    EventManager* m = stack()->eventManager();
    m->unsubscribe(this, &LoopModifier::createAutoLoopEvent, Side::Audio);
    m->unsubscribe(this, &LoopModifier::enableLoopEvent, Side::Audio);
    m->unsubscribe(this, &LoopModifier::enableClosestLoopEvent, Side::Audio);
    m->unsubscribe(this, &LoopModifier::disableLoopEvent, Side::Audio);
    m->unsubscribe(this, &LoopModifier::deleteLoopEvent, Side::Audio);
    m->unsubscribe(this, &LoopModifier::deleteLoopOutEvent, Side::Audio);
    m->unsubscribe(this, &LoopModifier::setLoopInEvent, Side::Audio);
    m->unsubscribe(this, &LoopModifier::setLoopOutEvent, Side::Audio);
    m->unsubscribe(this, &LoopModifier::halveLoopEvent, Side::Audio);
    m->unsubscribe(this, &LoopModifier::doubleLoopEvent, Side::Audio);
    m->unsubscribe(this, &LoopModifier::playbackDirectionChangeEvent, Side::Audio);
    m->unsubscribe(this, &LoopModifier::playStateChangedEvent, Side::Audio);
    m->unsubscribe(this, &LoopModifier::shiftLeftEvent, Side::Audio);
    m->unsubscribe(this, &LoopModifier::shiftRightEvent, Side::Audio);
    m->unsubscribe(this, &LoopModifier::reloopEvent, Side::Audio);
    m->unsubscribe(this, &LoopModifier::changeLengthEvent, Side::Audio);
    m->unsubscribe(this, &LoopModifier::createLoopAt, Side::Audio);
    m->unsubscribe(this, &LoopModifier::loopRollActiveChangedEvent, Side::Audio);
    m->unsubscribe(this, &LoopModifier::onSeekStart, Side::Audio);
    m->unsubscribe(this, &LoopModifier::onSeekStop, Side::Audio);
    m->unsubscribe(this, &LoopModifier::onSlicerActivated, Side::Audio);
    m->unsubscribe(this, &LoopModifier::onSlicerDeactivated, Side::Audio);
    m->unsubscribe(this, &LoopModifier::onHalveAutoLoop, Side::Audio);
    m->unsubscribe(this, &LoopModifier::onDoubleAutoLoop, Side::Audio);
    m->unsubscribe(this, &LoopModifier::analyzed, Side::Audio);
}

bool LoopModifier::almostEqual(double a, double b) noexcept
{
    if (std::fabs(a - b) < 2.220446049250313e-16)
        return true;
    const double ma = std::fabs(a);
    const double mb = std::fabs(b);
    if (ma == mb)
        return a == b;
    const double m = ma > mb ? a : b;
    return std::fabs((a - b) / m) <= 1e-5;
}

bool LoopModifier::fuzzyEqual(double a, double b) noexcept
{
    return std::fabs(a - b) * 1000000000000.0 <= std::min(std::fabs(a), std::fabs(b));
}

double LoopModifier::beat() const noexcept
{
    return stack()->beat();
}

double LoopModifier::quantized(double b) const noexcept
{
    return stack()->beatQuantizer().quantizeToNearest(b);
}

double LoopModifier::firstValidBeat() const noexcept
{
    const BeatAudioReaderBase* r = stack()->reader();
    return r ? r->firstValidBeat() : 0.0;
}

double LoopModifier::lastValidBeat() const noexcept
{
    const BeatAudioReaderBase* r = stack()->reader();
    return r ? r->lastValidBeat() : 0.0;
}

bool LoopModifier::isBeatValid(double b) const noexcept
{
    const BeatAudioReaderBase* r = stack()->reader();
    return r && std::isfinite(b) && r->isBeatValid(b);
}

void LoopModifier::jumpBy(double d)
{
    stack()->jump(d, this);
}

void LoopModifier::reset()
{
    DeferredJumpAspect::reset();
    m_region.clear();
    m_playing = m_loopRollActive = m_seeking = m_slicerActive = m_loopEnabled = m_analysed = false;
    m_wraps = 0;
    m_observer->reset();
    updateFramesWanted();
}

void LoopModifier::sendLoopChanged() noexcept
{
    m_changed.loop = m_region;
    m_changed.executed = false;
    stack()->eventManager()->executeEventInAudio(&m_changed);
    updateFramesWanted();
}

void LoopModifier::updateLoopRegionInEvent(LoopEvents::LoopAspect& e) noexcept
{
    e.loop = m_region;
    sendLoopChanged();
}

void LoopModifier::updateLoopActive() noexcept
{
    const bool wanted = m_loopEnabled && !m_slicerActive;
    if (!m_region.isValid() || m_region.active() == wanted)
        return;
    m_region.setActive(wanted, beat(), dir());
    updateFramesWanted();
    m_activeChanged.value = wanted;
    m_activeChanged.executed = false;
    stack()->eventManager()->executeEventInAudio(&m_activeChanged);
    sendLoopChanged();
}

void LoopModifier::setActive(bool const& on)
{
    m_loopEnabled = on;
    updateLoopActive();
}

void LoopModifier::createLoopFromEvent(double s, double e, LoopEvents::LoopAspect& event) noexcept
{
    if (!(e > s))
        return;
    const double b = beat();
    if (m_region.setStartAndEnd(s, e) != ulvoDj::LoopRegion::Refusal::None)
        return;
    (void)event.loop.setStartAndEnd(s, e);
    m_loopEnabled = true;
    updateLoopActive();
    event.loop.setActive(true, b, dir());
}

void LoopModifier::process(double const& beatIn)
{
    if (isActive()) {
        const double slip = stack()->slipModeBeat();
        if (m_region.active() && beatReachedForJump(slip))
            jumpBy((beatToJumpTo() - beatIn) - (beatToJumpFrom() - slip));
        updateFramesWanted();
        return;
    }
    if (!m_region.active() || m_loopRollActive || m_seeking) {
        updateFramesWanted();
        return;
    }
    double b = beatIn;
    if (m_region.process(b, m_observer->scratchAwareDirection())) {
        ++m_wraps;
        jumpBy(b - beatIn);
    }
}

void LoopModifier::jump(double const& delta, PositionModifierBase* source)
{
    note(delta);
    disable();
    updateFramesWanted();
    const int type = source ? source->type() : -1;
    if (type != 9 && type != 2 && type != 5 && type != 12)
        return;
    const double target = beat() + delta;
    if (m_loopEnabled && !LU::beatInLoop(target, m_region, dir())) {
        m_loopEnabled = false;
        updateLoopActive();
    }
    m_region.evaluateRenderFunction(target, dir());
}

void LoopModifier::deferredJumpGotDisabled()
{
    if (!m_region.active())
        return; // the next frame drops the stage once the jump is disarmed
    m_loopEnabled = false;
    updateLoopActive();
    m_region.evaluateRenderFunction(beat(), dir());
    sendLoopChanged();
}

void LoopModifier::beatGridUpdated(BeatGrid* newGrid, BeatGrid* oldGrid)
{
    if (!newGrid || !oldGrid || !m_region.loopComplete())
        return;
    // Both grids are held by the stack and the replacing event for the call.
    (void)LU::updateLoopRegionInBeatsUponTempoChange(m_region, *newGrid, *oldGrid);
}

void LoopModifier::createAutoLoopEvent(LoopEvents::CreateAutoLoop* e)
{
    const int i = e->index();
    const PlayDirection d = dir();
    const bool forward = LU::forward(d);
    const bool ahead = (forward && e->fromStart) || (!forward && !e->fromStart);
    if (i < 0) {
        updateLoopRegionInEvent(*e);
        return;
    }
    const double b = beat();
    const double step = stack()->beatQuantizer().quantizeSizeInBeats();
    bool fits = false;
    double start = 0.0;
    double end = 0.0;
    for (int k = std::min(i, 11); k >= 0 && !fits; --k) {
        const double size = LU::autoLoopSizeByIndex(k);
        const double q = quantized(b);
        start = ahead ? q : q - size;
        end = ahead ? q + size : q;
        if (forward && b > end) {
            start += step;
            end += step;
        } else if (!forward && start > b) {
            start -= step;
            end -= step;
        }
        fits = start >= firstValidBeat() && end <= lastValidBeat();
    }
    if (!fits) {
        updateLoopRegionInEvent(*e);
        return;
    }
    createLoopFromEvent(start, end, *e);
    if (LU::beatAfterEnd(b, m_region, d))
        jumpBy(forward ? -m_region.length() : m_region.length());
    e->accepted = true;
    updateLoopRegionInEvent(*e);
}

void LoopModifier::enableLoopEvent(LoopEvents::Enable* e)
{
    if (!m_region.loopComplete())
        return;
    m_loopEnabled = true;
    updateLoopActive();
    updateLoopRegionInEvent(*e);
    e->accepted = true;
}

void LoopModifier::enableClosestLoopEvent(LoopEvents::EnableClosest* e)
{
    const double b = beat();
    const PlayDirection d = dir();
    auto reEnable = [&] {
        m_loopEnabled = true;
        updateLoopActive();
        updateLoopRegionInEvent(*e);
        e->accepted = true;
    };
    if (m_region.isBeatPositionInLoop(b, d)) {
        reEnable();
        return;
    }
    const ulvoDj::LoopRegion* inside = nullptr;
    const ulvoDj::LoopRegion* ahead = nullptr;
    for (const ulvoDj::LoopRegion& v : e->savedLoops()) {
        if (v.isBeatPositionInLoop(b, d)) {
            if (!inside || LU::beatBeforeStart(LU::getLoopStart(*inside, d), v, d))
                inside = &v;
        } else if (!inside && LU::beatBeforeStart(b, v, d)) {
            if (!ahead || LU::beatBeforeStart(LU::getLoopStart(v, d), *ahead, d)
                || (fuzzyEqual(v.start(), ahead->start()) && ahead->length() > v.length()))
                ahead = &v;
        }
    }
    const bool regionAhead = m_region.loopComplete() && LU::beatBeforeStart(b, m_region, d);
    auto apply = [&](const ulvoDj::LoopRegion& l) {
        if (l.end() > l.start())
            createLoopFromEvent(l.start(), l.end(), *e);
        e->accepted = true;
    };
    if (!inside && ahead && regionAhead) {
        const bool regionWins = LU::beatBeforeStart(LU::getLoopStart(m_region, d), *ahead, d)
            || (fuzzyEqual(m_region.start(), ahead->start()) && ahead->length() > m_region.length());
        if (regionWins)
            reEnable();
        else
            apply(*ahead);
        return;
    }
    if (inside)
        apply(*inside);
    else if (ahead)
        apply(*ahead);
    else if (regionAhead)
        reEnable();
}

void LoopModifier::disableLoopEvent(LoopEvents::Disable* e)
{
    m_loopEnabled = false;
    updateLoopActive();
    updateLoopRegionInEvent(*e);
    e->accepted = true;
    disable();
}

void LoopModifier::deleteLoopEvent(LoopEvents::Delete* e)
{
    m_loopEnabled = false;
    updateLoopActive();
    updateLoopRegionInEvent(*e);
    m_region.clear();
}

void LoopModifier::deleteLoopOutEvent(LoopEvents::DeleteLoopOut* e)
{
    if (LU::endSet(m_region, dir())) {
        LU::unsetLoopEnd(m_region, dir());
        e->accepted = true;
    }
    updateLoopRegionInEvent(*e);
}

void LoopModifier::setLoopInEvent(LoopEvents::SetLoopIn* e)
{
    const PlayDirection d = dir();
    const double q = quantized(beat());
    if (e->loop.startSet()) {
        m_region.unsetEnd();
        e->accepted = m_region.setStart(e->loop.start()) == ulvoDj::LoopRegion::Refusal::None;
    } else if (LU::endSet(m_region, d) && (LU::beatAfterEnd(q, m_region, d) || LU::beatBeforeStart(q, m_region, d))) {
        m_region.unsetEnd();
        e->accepted = m_region.setStart(q) == ulvoDj::LoopRegion::Refusal::None;
    } else if (!LU::startSet(m_region, d)) {
        e->accepted = m_region.setStart(q) == ulvoDj::LoopRegion::Refusal::None;
        m_region.unsetEnd();
    } else if (std::fabs(q - LU::getLoopEnd(m_region, d)) >= LU::kMinLoopLength) {
        e->accepted = LU::setLoopStart(m_region, q, d) == ulvoDj::LoopRegion::Refusal::None;
    }
    updateLoopRegionInEvent(*e);
}

bool LoopModifier::setLoopOut() noexcept
{
    const double q = quantized(beat());
    if (!m_region.startSet())
        return false;
    const double start = m_region.start();
    if (LU::forward(dir())) {
        return q > start && m_region.setEnd(q) == ulvoDj::LoopRegion::Refusal::None;
    }
    return start > q && m_region.setStartAndEnd(q, start) == ulvoDj::LoopRegion::Refusal::None;
}

bool LoopModifier::setLoopOutSmart() noexcept
{
    if (!m_region.startSet())
        return false;
    const double b = beat();
    const double start = m_region.start();
    const PlayDirection d = dir();
    if (LU::forward(d) ? !(b >= start) : !(b <= start))
        return false;
    const double distance = std::fabs(start - b);
    double length = 0.0625;
    while (distance > length) {
        if (fuzzyEqual(length, distance))
            break;
        if (std::fabs(2.0 * length - distance) < std::fabs(length - distance))
            length *= 2.0;
        else
            break;
    }
    const double out = LU::advance(start, length, d);
    if (!isBeatValid(out))
        return false;
    if (LU::forward(d))
        return out > start && m_region.setEnd(out) == ulvoDj::LoopRegion::Refusal::None;
    return start > out && m_region.setStartAndEnd(out, start) == ulvoDj::LoopRegion::Refusal::None;
}

void LoopModifier::setLoopOutEvent(LoopEvents::SetLoopOut* e)
{
    e->accepted = e->smart ? setLoopOutSmart() : setLoopOut();
    if (m_region.isValid() && !m_region.active()) {
        m_loopEnabled = true;
        updateLoopActive();
    }
    updateLoopRegionInEvent(*e);
    const double b2 = beat();
    const PlayDirection d = dir();
    if (m_region.isValid() && LU::beatAfterEnd(b2, m_region, d))
        jumpBy(LU::forward(d) ? -m_region.length() : m_region.length());
    m_region.evaluateRenderFunction(b2, d);
}

void LoopModifier::decreaseLoopLengthTo(double length) noexcept
{
    if (!m_region.isValid() || length < LU::kMinLoopLength)
        return;
    const PlayDirection d = dir();
    const double b = beat();
    const bool wasInside = m_region.isBeatPositionInLoop(b, d);
    if (LU::setLoopEnd(m_region, LU::advance(LU::getLoopStart(m_region, d), length, d), d)
        != ulvoDj::LoopRegion::Refusal::None)
        return;
    if (m_playing && wasInside && m_region.active() && !m_region.isBeatPositionInLoop(b, d)) {
        // Back by whole new lengths: a loop of none of the sizes halves to
        // the size below, less than half its length, and a beat in its last
        // part lies more than one new length past the new end.
        jumpBy(LU::wrappedIntoShorterLoop(b, m_region, d) - b);
        m_region.evaluateRenderFunction(beat(), d);
    }
}

void LoopModifier::increaseLoopLengthTo(double length) noexcept
{
    if (!m_region.isValid())
        return;
    const PlayDirection d = dir();
    const double e = LU::advance(LU::getLoopStart(m_region, d), length, d);
    if (!isBeatValid(e))
        return;
    if (LU::setLoopEnd(m_region, e, d) != ulvoDj::LoopRegion::Refusal::None)
        return;
    if (m_region.active() && m_region.isBeatPositionInLoop(beat(), d))
        m_region.evaluateRenderFunction(beat(), d);
}

void LoopModifier::shiftLoopBy(double d) noexcept
{
    const PlayDirection dirNow = dir();
    const double b = beat();
    const bool wasInside = m_region.isBeatPositionInLoop(b, dirNow);
    const double s = m_region.start() + d;
    const double e = m_region.end() + d;
    if (!isBeatValid(s) || !isBeatValid(e))
        return;
    if (m_region.setStartAndEnd(s, e) != ulvoDj::LoopRegion::Refusal::None)
        return;
    const bool against = (!LU::forward(dirNow) && d > 0.0) || (LU::forward(dirNow) && d < 0.0);
    if (against && m_playing && m_region.active() && wasInside && !m_region.isBeatPositionInLoop(b, dirNow))
        jumpBy(m_region.isBeatPositionInLoop(b + d, dirNow) ? d : 2.0 * d);
    m_region.evaluateRenderFunction(beat(), dirNow);
}

void LoopModifier::halveLoopEvent(LoopEvents::HalveLoop* e)
{
    const double target = m_region.length() * 0.5;
    decreaseLoopLengthTo(target);
    if (m_region.isValid() && fuzzyEqual(m_region.length(), target)) {
        updateLoopRegionInEvent(*e);
        e->accepted = true;
    }
}

void LoopModifier::doubleLoopEvent(LoopEvents::DoubleLoop* e)
{
    const double target = m_region.length() * 2.0;
    increaseLoopLengthTo(target);
    if (m_region.isValid() && fuzzyEqual(m_region.length(), target)) {
        e->accepted = true;
        updateLoopRegionInEvent(*e);
    }
}

void LoopModifier::onHalveAutoLoop(LoopEvents::HalveAutoLoop* e)
{
    const double length = m_region.length();
    const double target = m_analysed ? LU::previousAutoLoopLength(length) : length * 0.5;
    decreaseLoopLengthTo(target);
    if (m_region.isValid() && almostEqual(m_region.length(), target)) {
        e->accepted = true;
        updateLoopRegionInEvent(*e);
    }
}

void LoopModifier::onDoubleAutoLoop(LoopEvents::DoubleAutoLoop* e)
{
    const double length = m_region.length();
    const double target = m_analysed ? LU::nextAutoLoopLength(length) : length * 2.0;
    increaseLoopLengthTo(target);
    if (m_region.isValid() && almostEqual(m_region.length(), target)) {
        e->accepted = true;
        updateLoopRegionInEvent(*e);
    }
}

void LoopModifier::playbackDirectionChangeEvent(PlaybackEvents::DirectionChange*)
{
    m_region.evaluateRenderFunction(beat(), dir());
    sendLoopChanged();
}

void LoopModifier::shiftLeftEvent(LoopEvents::ShiftLeft* e)
{
    if (!m_region.isValid())
        return;
    shiftLoopBy(-m_region.length());
    updateLoopRegionInEvent(*e);
    e->accepted = true;
}

void LoopModifier::shiftRightEvent(LoopEvents::ShiftRight* e)
{
    if (!m_region.isValid())
        return;
    shiftLoopBy(m_region.length());
    updateLoopRegionInEvent(*e);
    e->accepted = true;
}

void LoopModifier::reloopEvent(LoopEvents::Reloop* e)
{
    if (!m_region.isValid())
        return;
    const PlayDirection d = dir();
    const double target = LU::forward(d) ? m_region.start() : m_region.end();
    const double b = beat();
    m_loopEnabled = true;
    updateLoopActive();
    jumpBy(target - b);
    m_region.evaluateRenderFunction(beat(), d);
    updateLoopRegionInEvent(*e);
    e->accepted = true;
}

void LoopModifier::changeLengthEvent(LoopEvents::ChangeAutoLoopLength* e)
{
    const int i = e->index();
    const PlayDirection d = dir();
    const bool forward = LU::forward(d);
    const bool keepStart = (forward && e->fromStart) || (!forward && !e->fromStart);
    if (i < 0 || !m_region.loopComplete()) {
        updateLoopRegionInEvent(*e);
        return;
    }
    double size = 0.0;
    for (int k = std::min(i, 11); k >= 0 && !e->accepted; --k) {
        size = LU::autoLoopSizeByIndex(k);
        if (keepStart) {
            const double end = m_region.start() + size;
            if (end <= lastValidBeat())
                e->accepted = m_region.setEnd(end) == ulvoDj::LoopRegion::Refusal::None;
        } else {
            const double start = m_region.end() - size;
            if (start >= firstValidBeat())
                e->accepted = m_region.setStart(start) == ulvoDj::LoopRegion::Refusal::None;
        }
    }
    if (e->accepted) {
        const double b2 = beat();
        if (m_playing && m_region.active() && !m_region.isBeatPositionInLoop(b2, d)) {
            const double s = m_region.start();
            const double en = m_region.end();
            const double target
                = forward ? s + std::fmod(b2 > s ? b2 - en : b2 + en, size) : en - std::fmod(s + b2, size);
            jumpBy(target - b2);
        }
        m_region.evaluateRenderFunction(beat(), d);
    }
    updateLoopRegionInEvent(*e);
}

void LoopModifier::createLoopAt(LoopEvents::CreateLoopAt* e)
{
    createLoopFromEvent(e->loop.start(), e->loop.end(), *e);
    const PlayDirection d = dir();
    if (e->jump && m_region.active() && !m_region.isBeatPositionInLoop(beat(), d)) {
        const double ls = LU::getLoopStart(m_region, d);
        if (!jumpDeferred(ls, m_region))
            jumpBy(ls - beat());
    }
    m_region.evaluateRenderFunction(beat(), d);
    updateLoopRegionInEvent(*e);
}

void LoopModifier::onSlicerActivated(SlicerEvents::Activate* e)
{
    // The slicer, which hears the event first, refuses a region off the track.
    if (!e->accepted)
        return;
    m_slicerActive = true;
    updateLoopActive();
}

void LoopModifier::onSlicerDeactivated(SlicerEvents::Deactivate*)
{
    m_slicerActive = false;
    updateLoopActive();
}
