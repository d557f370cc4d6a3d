#include "playback/deck/position/slicermodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/positionmodifierstack.h"

#include <algorithm>
#include <cmath>

using Side = EventManager::Side;
using ulvoDj::PlayDirection;

SlicerModifier::SlicerModifier(PositionModifierStack* stack)
    : PositionModifierBase(stack, 6)
    , m_direction(std::make_unique<PlayDirectionObserver>(stack->eventManager()))
{
    EventManager* m = stack->eventManager();
    m->subscribe(this, &SlicerModifier::onActivated, Side::Audio);
    m->subscribe(this, &SlicerModifier::onDectivated, Side::Audio);
    m->subscribe(this, &SlicerModifier::onPlaySlice, Side::Audio);
    m->subscribe(this, &SlicerModifier::onStopSlicing, Side::Audio);
    m->subscribe(this, &SlicerModifier::onHalve, Side::Audio);
    m->subscribe(this, &SlicerModifier::onDouble, Side::Audio);
    m->subscribe(this, &SlicerModifier::setFixed, Side::Audio);
    m->subscribe(this, &SlicerModifier::play, Side::Audio);
    m->subscribe(this, &SlicerModifier::stop, Side::Audio);
    wantFrames(false);
}

SlicerModifier::~SlicerModifier()
{
    EventManager* m = stack()->eventManager();
    m->unsubscribe(this, &SlicerModifier::onActivated, Side::Audio);
    m->unsubscribe(this, &SlicerModifier::onDectivated, Side::Audio);
    m->unsubscribe(this, &SlicerModifier::onPlaySlice, Side::Audio);
    m->unsubscribe(this, &SlicerModifier::onStopSlicing, Side::Audio);
    m->unsubscribe(this, &SlicerModifier::onHalve, Side::Audio);
    m->unsubscribe(this, &SlicerModifier::onDouble, Side::Audio);
    m->unsubscribe(this, &SlicerModifier::setFixed, Side::Audio);
    m->unsubscribe(this, &SlicerModifier::play, Side::Audio);
    m->unsubscribe(this, &SlicerModifier::stop, Side::Audio);
}

double SlicerModifier::findMainBeat() const noexcept
{
    const double b = stack()->beat();
    const double p = std::fmod(b, kBeatsPerBar);
    double x = b - p;
    const bool backward = m_direction->direction() == PlayDirection::Backward;
    if (backward)
        x += kBeatsPerBar;
    if (m_playing) {
        if (!backward && p >= 3.0)
            x += kBeatsPerBar;
        else if (backward && p <= 1.0)
            x -= kBeatsPerBar;
    }
    return backward ? x - kRegionBeats : x;
}

bool SlicerModifier::isSlicingValid(double start) const noexcept
{
    const PositionModifierStack* s = stack();
    return s->limitToValidBeatPosition(start) == start
        && s->limitToValidBeatPosition(start + kRegionBeats) == start + kRegionBeats;
}

void SlicerModifier::setSlicerLoopRegionToBeat(ulvoDj::LoopRegion* region, double start) const noexcept
{
    // A start the valid range took is finite: the region takes it.
    if (region->setStartAndEnd(start, start + kRegionBeats) != ulvoDj::LoopRegion::Refusal::None)
        return;
    region->setActive(true, stack()->beat(), m_direction->direction());
}

double SlicerModifier::proceededBeat(double beat) const noexcept
{
    return m_direction->scratchAwareDirection() == PlayDirection::Forward ? beat + kRegionBeats : beat - kRegionBeats;
}

bool SlicerModifier::proceedSliceLoop(ulvoDj::LoopRegion* region) noexcept
{
    const double n = proceededBeat(region->start());
    const bool valid = isSlicingValid(n);
    if (valid)
        setSlicerLoopRegionToBeat(region, n);
    checkForceToFixed();
    return valid;
}

void SlicerModifier::sendLoopChanged() noexcept
{
    m_loopChanged.loop = m_currentRegion;
    m_loopChanged.executed = false;
    stack()->eventManager()->executeEventInAudio(&m_loopChanged);
}

void SlicerModifier::sendActiveSliceLoopChanged() noexcept
{
    m_sliceLoopChanged.loop = m_sliceLoop;
    m_sliceLoopChanged.executed = false;
    stack()->eventManager()->executeEventInAudio(&m_sliceLoopChanged);
}

void SlicerModifier::setLoopRegion(const ulvoDj::LoopRegion& region) noexcept
{
    m_currentRegion = region;
    publishCurrentRegion();
    if (m_currentRegion.active())
        prebuffer();
    sendLoopChanged();
}

void SlicerModifier::checkForceToFixed() noexcept
{
    if (isSlicingValid(proceededBeat(m_workingRegion.start())))
        return;
    m_forceToFixed.executed = false;
    stack()->eventManager()->executeEventInAudio(&m_forceToFixed);
}

void SlicerModifier::publishCurrentRegion() noexcept
{
    // A reader may see the points of one change with the flags of the next;
    // it publishes again at its next pass.
    m_shownComplete.store(false, std::memory_order_release);
    m_shownStart.store(m_currentRegion.start(), std::memory_order_relaxed);
    m_shownEnd.store(m_currentRegion.end(), std::memory_order_relaxed);
    m_shownActive.store(m_currentRegion.active(), std::memory_order_relaxed);
    m_shownComplete.store(m_currentRegion.loopComplete(), std::memory_order_release);
}

void SlicerModifier::createPreBuffer(double beat, int purpose) noexcept
{
    if (BeatAudioReaderBase* reader = stack()->reader())
        reader->createSpecialBufferAt(beat, purpose);
}

void SlicerModifier::prebuffer() noexcept
{
    // The current region, and in running mode the next one too.
    const int count = m_fixed ? 8 : 16;
    const bool forward = m_direction->direction() == PlayDirection::Forward;
    const double step = forward ? 1.0 : -1.0;
    const double first = forward ? m_currentRegion.start() : m_currentRegion.end();
    for (int i = 0; i < count; ++i)
        createPreBuffer(first + i * step, kSliceStartPurpose + i);
}

void SlicerModifier::onActivated(SlicerEvents::Activate* e)
{
    const double start = findMainBeat();
    if (!isSlicingValid(start))
        return;
    setSlicerLoopRegionToBeat(&m_workingRegion, start);
    setLoopRegion(m_workingRegion);
    checkForceToFixed();
    m_active = true;
    wantFrames(true);
    e->accepted = true;
}

void SlicerModifier::onDectivated(SlicerEvents::Deactivate*)
{
    m_active = false;
    wantFrames(false);
    // A held pad's loop ends with the slicer, as a release would end it: a
    // slicer switched on again starts without it.
    m_slicing = false;
    if (m_sliceLoop.active()) {
        m_sliceLoop.setActive(false, stack()->beat(), m_direction->direction());
        sendActiveSliceLoopChanged();
    }
    if (m_currentRegion.active()) {
        m_currentRegion.setActive(false, stack()->beat(), m_direction->direction());
        publishCurrentRegion();
        sendLoopChanged();
    }
}

void SlicerModifier::onPlaySlice(SlicerEvents::PlaySlice* e)
{
    m_requestedSlice = e->slice();
    // A held pad's loop moves to the new slice at its next end.
    if (m_slicing)
        return;
    m_currentSlice = m_requestedSlice + 1;
    const double s = m_sliceLength;
    const double beat = stack()->beat();
    const double start = std::floor(beat / s) * s;
    if (m_sliceLoop.setStartAndEnd(start, start + s) != ulvoDj::LoopRegion::Refusal::None)
        return;
    m_sliceLoop.setActive(true, beat, m_direction->direction());
    createPreBuffer(start, kSliceLoopPurpose);
    sendActiveSliceLoopChanged();
    m_slicing = true;
}

void SlicerModifier::onHalve(SlicerEvents::Halve*)
{
    m_sliceLoopLength = std::max(m_sliceLoopLength * 0.5, kShortestSliceLoop);
}

void SlicerModifier::onDouble(SlicerEvents::Double*)
{
    m_sliceLoopLength = std::min(m_sliceLoopLength * 2.0, kLongestSliceLoop);
}

void SlicerModifier::setFixed(SlicerEvents::Fixed* e)
{
    m_fixed = e->value;
    if (m_fixed && m_slicing) {
        m_workingRegion = m_currentRegion;
        sendLoopChanged();
    } else if (m_active) {
        prebuffer();
    }
}

void SlicerModifier::process(double const& beat)
{
    if (!m_active)
        return;
    PositionModifierStack* s = stack();
    double b0 = beat;
    double b = beat;
    const PlayDirection d = m_direction->scratchAwareDirection();
    // Running mode: the region moves on once the slip position passed it.
    if (!m_fixed) {
        double slip = s->slipModeBeat();
        if (!ulvoDj::regionStepIsIdle(m_workingRegion, slip) && m_workingRegion.process(slip, d)
            && proceedSliceLoop(&m_workingRegion)) {
            if (!m_sliceLoop.active())
                setLoopRegion(m_workingRegion);
            checkForceToFixed();
        }
    }
    if (!ulvoDj::regionStepIsIdle(m_sliceLoop, b) && m_sliceLoop.process(b, d)) {
        if (!m_slicing) {
            // The pad is released: the loop ends here and the slip stage
            // returns the deck.
            m_sliceLoop.setActive(false, s->beat(), d);
            if (!m_fixed)
                setLoopRegion(m_workingRegion);
            sendActiveSliceLoopChanged();
            return;
        }
        if (m_sliceLoopLength != m_sliceLength) {
            const double oldEnd = m_sliceLoop.end();
            static_cast<void>(m_sliceLoop.setEnd(m_sliceLoop.start() + m_sliceLoopLength));
            m_sliceLength = m_sliceLoopLength;
            // Backward the wrap went to the old end: it goes to the new one.
            if (d == PlayDirection::Backward)
                b += m_sliceLoop.end() - oldEnd;
            m_sliceLoop.evaluateRenderFunction(s->beat(), d);
        }
        if (m_currentSlice == m_requestedSlice) {
            s->jump(b - b0, this);
        } else {
            const double t = m_currentRegion.start() + m_requestedSlice;
            if (m_sliceLoop.setStartAndEnd(t, t + m_sliceLength) == ulvoDj::LoopRegion::Refusal::None) {
                double target = t;
                if (d == PlayDirection::Backward) {
                    // Backward the slice plays from its end.
                    m_sliceLoop.evaluateRenderFunction(s->beat(), d);
                    target = t + m_sliceLength;
                }
                m_currentSlice = m_requestedSlice;
                s->jump(target - b0, this);
                m_sliceLoop.evaluateRenderFunction(s->beat(), d);
            }
        }
        // The region's step below works from where the jump left the deck.
        b0 = s->beat();
        b = b0;
    }
    if (!ulvoDj::regionStepIsIdle(m_currentRegion, b) && m_currentRegion.process(b, d)) {
        if (m_fixed)
            s->jump(b - b0, this);
        else {
            static_cast<void>(proceedSliceLoop(&m_currentRegion));
            publishCurrentRegion();
        }
    }
}

void SlicerModifier::idle()
{
    // The region as the audio thread left it, whole.
    ulvoDj::LoopRegion current;
    if (m_shownComplete.load(std::memory_order_acquire)) {
        current = ulvoDj::LoopRegion(
            m_shownStart.load(std::memory_order_relaxed), m_shownEnd.load(std::memory_order_relaxed));
        current.setActive(m_shownActive.load(std::memory_order_relaxed));
    }
    if (m_publishedRegion != current || m_publishedRegion.active() != current.active()) {
        m_publishedRegion = current;
        SlicerEvents::LoopChanged e;
        e.loop = m_publishedRegion;
        stack()->eventManager()->executeEventInIdle(e);
    }
    unsigned int n = 0;
    if (m_playingShown.load(std::memory_order_relaxed) && m_publishedRegion.active()) {
        const double f = std::fmod(stack()->publishedBeat() - m_publishedRegion.start(), kRegionBeats);
        const long k = std::isfinite(f) ? static_cast<long>(f) : 0;
        // Before the region (a negative phase) counts as its first slice.
        n = k < 0 || k >= static_cast<long>(kSlices) ? 1u : static_cast<unsigned int>(1 + k);
    }
    if (n != m_activeSliceSent) {
        m_activeSliceSent = n;
        SlicerEvents::ActiveSliceChanged e(n);
        stack()->eventManager()->executeEventInIdle(e);
    }
}

void SlicerModifier::reset()
{
    m_sliceLoop = ulvoDj::LoopRegion();
    m_workingRegion = ulvoDj::LoopRegion();
    m_currentRegion = ulvoDj::LoopRegion();
    // The idle side owns what it published: it sees the empty region and
    // the stopped play flag, and republishes by itself.
    publishCurrentRegion();
    m_active = false;
    m_playing = false;
    m_playingShown.store(false, std::memory_order_relaxed);
    m_fixed = false;
    m_slicing = false;
    m_currentSlice = 0;
    m_requestedSlice = 0;
    m_direction->reset();
    wantFrames(false);
}
