#include "engine/deck/slicercontrol.h"

#include "../loops/controlsupport.h"

#include "playback/deck/trackdeck.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/event.h"
#include "playback/deck/events/eventmanager.h"

#include "state/presentationchange.h"
#include "state/bindings/qmlpropertyfilter.h"
#include "state/translators/colortranslator.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include <algorithm>
#include <utility>

using namespace loopsupport;

namespace
{

constexpr int kSliceRange = 16777216;

State integerState(int value)
{
    return IntegerTranslator::createInitialState(value, -kSliceRange, kSliceRange);
}

void setInteger(const ulvo::refptr<Property>& property, int value)
{
    if (const auto t = translatorAs<IntegerTranslator>(property))
        t->setUnnormalized(value);
}

void setDouble(const ulvo::refptr<Property>& property, double value)
{
    if (const auto t = translatorAs<DoubleTranslator>(property))
        t->setValue(value);
}

} // namespace

Slice::Slice(SlicerControl* owner, StateMap* map, int index)
    : RefcountedStateNode(owner, "", map, false)
    , m_owner(owner)
    , m_index(index)
{
    const std::string n = std::to_string(index + 1);
    m_pad = registerProperty("Slice" + n, hold("Off", "On"), Observe);
    setEditable(m_pad, false);
    m_activeFlag = registerProperty("SliceActive" + n, hold("Off", "On"), 0);
    m_colour = registerProperty(
        "SliceColor" + n, ColorTranslator::createInitialState(QString(SlicerControl::kActiveSliceColor)), 0);
}

void Slice::stateChanged(Property* property)
{
    if (!property || ControllerChange::isPresentationOnly(property) || property != m_pad.get())
        return;
    if (const ulvo::refptr<SlicerControl> owner = m_owner.lock())
        owner->setSlice(m_index, isOn(m_pad));
}

SlicerControl::SlicerControl(
    RefcountedStateNode* parent, StateMap* map, ulvo::refptr<TrackDeck> deck, unsigned int deckIndex)
    : RefcountedStateNode(parent, kNodeName, map, false)
    , m_deck(std::move(deck))
    , m_deckIndex(deckIndex)
    , m_nodePath(absolutePropertyPath(""))
    , m_sliceFilter(new SimpleFilter(false))
{
    m_held.reserve(kSlices);
    m_slices.reserve(kSlices);
    for (unsigned int i = 0; i < kSlices; ++i) {
        const std::string n = std::to_string(i + 1);
        const ulvo::refptr<Slice>& slice = m_slices.emplace_back(new Slice(this, map, static_cast<int>(i)));
        if (slice->pad())
            slice->pad()->addFilter(m_sliceFilter.get());
        setEditable(registerProperty("Slice" + n + "Label", StringTranslator::createInitialState(n, false), 0), false);
    }
    m_active = registerProperty("Active", twoState("", ""), Observe);
    m_halve = registerProperty("Halve", trigger("", ""), Observe);
    m_double = registerProperty("Double", trigger("", ""), Observe);
    m_fixed = registerProperty("Fixed", twoState("", ""), Observe | Force);
    if (map) {
        m_padView = map->getProperty(deckPath(deckIndex, "Pads/View"));
        m_editBpm = map->getProperty("/GUI/TrackDeckEditBPM" + std::to_string(deckIndex + 1));
        m_staticViewStart = map->getProperty(deckPath(deckIndex, "Track/WaveformStaticViewStart"));
        m_staticViewLength = map->getProperty(deckPath(deckIndex, "Track/WaveformStaticViewLength"));
        m_staticViewActive = map->getProperty(deckPath(deckIndex, "Track/WaveformStaticViewActive"));
    }
    m_currentSliceActive = registerProperty("CurrentSliceActive", twoState("", ""), Force);
    m_currentSliceLoopIn = registerProperty("CurrentSliceLoopIn", integerState(0), Force);
    m_currentSliceLoopOut = registerProperty("CurrentSliceLoopOut", integerState(0), Force);
    m_currentSliceIndex = registerProperty("CurrentSliceIndex", integerState(-1), Force);
    if (map) {
        m_slipMode = map->getProperty(deckPath(deckIndex, "Track/SlipMode"));
        m_direction = map->getProperty(deckPath(deckIndex, "Track/Direction"));
        m_bleep = map->getProperty(deckPath(deckIndex, "Track/Bleep"));
    }
    if (EventManager* const events = m_deck ? m_deck->eventManager() : nullptr) {
        using Side = EventManager::Side;
        events->subscribe(this, &SlicerControl::onActiveSliceChanged, Side::Idle);
        events->subscribe(this, &SlicerControl::onSlicerLoopChanged, Side::Idle);
        events->subscribe(this, &SlicerControl::onJumpByBeats, Side::Idle);
        events->subscribe(this, &SlicerControl::onJump, Side::Idle);
        events->subscribe(this, &SlicerControl::onForceToFixed, Side::Audio);
    }
    m_constructed = true;
}

SlicerControl::~SlicerControl()
{
    if (EventManager* const events = m_deck ? m_deck->eventManager() : nullptr) {
        using Side = EventManager::Side;
        events->unsubscribe(this, &SlicerControl::onActiveSliceChanged, Side::Idle);
        events->unsubscribe(this, &SlicerControl::onSlicerLoopChanged, Side::Idle);
        events->unsubscribe(this, &SlicerControl::onJumpByBeats, Side::Idle);
        events->unsubscribe(this, &SlicerControl::onJump, Side::Idle);
        events->unsubscribe(this, &SlicerControl::onForceToFixed, Side::Audio);
    }
    // A slice may outlive the control by a notification in flight: it
    // loses the filter and leaves the control's path now.
    for (const ulvo::refptr<Slice>& slice : m_slices) {
        if (slice->pad())
            slice->pad()->removeFilter(m_sliceFilter.get());
        slice->cleanForDestruction(false);
    }
}

void SlicerControl::cleanForDestruction(bool recursive)
{
    for (const ulvo::refptr<Slice>& slice : m_slices)
        slice->cleanForDestruction(recursive);
    RefcountedStateNode::cleanForDestruction(recursive);
}

bool SlicerControl::isActive() const
{
    return isOn(m_active);
}

bool SlicerControl::isFixed() const
{
    return isOn(m_fixed);
}

std::vector<int> SlicerControl::heldSlices() const
{
    const std::lock_guard<std::mutex> lock(m_heldMutex);
    return m_held;
}

void SlicerControl::schedule(Event* e)
{
    std::unique_ptr<Event> owned(e);
    if (owned && m_deck && m_deck->eventManager())
        (void)m_deck->eventManager()->scheduleEventForAudio(std::move(owned));
}

void SlicerControl::stateChanged(Property* property)
{
    if (!m_constructed || !property || ControllerChange::isPresentationOnly(property))
        return;
    if (property == m_active.get()) {
        setSlicerLoopActive(isOn(m_active));
    } else if (property == m_halve.get()) {
        if (isOn(m_halve)) {
            halveSlice();
            release(m_halve);
        }
    } else if (property == m_double.get()) {
        if (isOn(m_double)) {
            doubleSlice();
            release(m_double);
        }
    } else if (property == m_fixed.get()) {
        // The pad view writes "Fixed" again when it follows it: only a change is sent.
        const bool fixed = isOn(m_fixed);
        if (m_sentFixed.exchange(fixed ? 1 : 0, std::memory_order_acq_rel) != (fixed ? 1 : 0))
            schedule(new SlicerEvents::Fixed(fixed));
    }
}

void SlicerControl::setSlice(int index, bool pressed)
{
    if (index < 0 || index >= static_cast<int>(kSlices))
        return;
    const std::lock_guard<std::mutex> lock(m_heldMutex);
    // A press that got past the filter as the slicer went off is dropped.
    if (!m_slicing)
        return;
    const auto found = std::find(m_held.begin(), m_held.end(), index);
    if (pressed) {
        if (found != m_held.end())
            return;
        schedule(SlicerEvents::PlaySlice::create(static_cast<unsigned int>(index)).release());
        m_held.push_back(index);
        return;
    }
    if (found == m_held.end())
        return;
    const int playing = m_held.back();
    m_held.erase(found);
    if (m_held.empty())
        schedule(new SlicerEvents::StopSlicing);
    else if (m_held.back() != playing)
        schedule(SlicerEvents::PlaySlice::create(static_cast<unsigned int>(m_held.back())).release());
}

void SlicerControl::setSlicerLoopActive(bool on)
{
    if (on) {
        setOn(m_slipMode, false);
        setOn(m_direction, false);
        setOn(m_bleep, false);
        if (translatorAs<TwoStateTranslator>(m_editBpm))
            setOn(m_editBpm, false);
        // A new session starts with nothing held.
        {
            const std::lock_guard<std::mutex> lock(m_heldMutex);
            m_held.clear();
            m_slicing = true;
        }
        allowSlicing(true);
        schedule(new SlicerEvents::Activate);
    } else {
        closeAndRelease();
    }
    for (const ulvo::refptr<Property>& locked : { m_slipMode, m_direction, m_bleep })
        setEditable(locked, !on);
    updateActiveState();
}

void SlicerControl::closeAndRelease()
{
    // The pads go off while the filter is as it was: when the slicer was on,
    // each release reaches setSlice.
    for (const ulvo::refptr<Slice>& slice : m_slices)
        setOn(slice->pad(), false);
    schedule(new SlicerEvents::Deactivate);
    {
        const std::lock_guard<std::mutex> lock(m_heldMutex);
        m_held.clear();
        m_slicing = false;
    }
    schedule(new SlicerEvents::StopSlicing);
    allowSlicing(false);
    if (const auto view = translatorAs<StringListTranslator>(m_padView)) {
        const QString text = view->string();
        if (text == QLatin1String("SLICER") || text == QLatin1String("FIXED"))
            view->setCurrentIdx(0);
    }
    setOn(m_staticViewActive, false);
}

void SlicerControl::updateActiveState()
{
    const bool editable = beatGridAvailable() && isActive();
    for (const ulvo::refptr<Slice>& slice : m_slices)
        setEditable(slice->pad(), editable);
}

void SlicerControl::setBeatGridAvailable(bool const& available)
{
    m_beatGridAvailable.store(available, std::memory_order_release);
    m_activeSlice.reset();
    {
        const std::lock_guard<std::mutex> lock(m_heldMutex);
        m_held.clear();
    }
    if (!available)
        setOn(m_active, false);
    updateActiveState();
}

void SlicerControl::idle()
{
    if (isFixed() || !m_forceToFixedPending.exchange(false, std::memory_order_acq_rel))
        return;
    setOn(m_fixed, true);
}

void SlicerControl::halveSlice()
{
    schedule(new SlicerEvents::Halve);
}

void SlicerControl::doubleSlice()
{
    schedule(new SlicerEvents::Double);
}

void SlicerControl::allowSlicing(bool allow)
{
    m_sliceFilter->setOpen(allow);
}

void SlicerControl::onActiveSliceChanged(SlicerEvents::ActiveSliceChanged* e)
{
    if (!e)
        return;
    if (m_activeSlice)
        setOn(m_activeSlice->activeFlag(), false);
    if (e->value == 0 || e->value > kSlices) {
        m_activeSlice.reset();
        return;
    }
    m_activeSlice = m_slices[e->value - 1];
    if (const auto colour = translatorAs<ColorTranslator>(m_activeSlice->colour()))
        colour->setString(QString(kActiveSliceColor));
    setOn(m_activeSlice->activeFlag(), true);
    setOn(m_currentSliceActive, true);
    setInteger(m_currentSliceIndex, m_activeSlice->index());
}

void SlicerControl::onSlicerLoopChanged(SlicerEvents::LoopChanged* e)
{
    if (!e)
        return;
    m_window = e->loop;
    if (m_window.active()) {
        setDouble(m_staticViewStart, m_window.start());
        setDouble(m_staticViewLength, m_window.length());
        setOn(m_staticViewActive, true);
    } else {
        setOn(m_staticViewActive, false);
    }
}

void SlicerControl::onJumpByBeats(JumpEvents::JumpByBeats*)
{
    setSlicerLoopActive(false);
}

void SlicerControl::onJump(JumpEvents::Jump*)
{
    if (m_window.active())
        setSlicerLoopActive(false);
}

void SlicerControl::onForceToFixed(SlicerEvents::ForceToFixed*)
{
    m_forceToFixedPending.store(true, std::memory_order_release);
}
