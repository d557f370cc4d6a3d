#include "ZoomStateObservers.h"

#include "WaveFormZoomItem.h"

#include "state/translators/doubletranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/twostatetranslator.h"

namespace
{

// Stops observing the held property, holds the new one and observes it.
void replaceObserved(Property::Observer* observer, ulvo::refptr<Property>& held, Property* next)
{
    if (held)
        held->removeObserver(observer);
    held = ulvo::refptr<Property>(next);
    if (held)
        held->addObserver(observer);
}

template <class T> T* translatorOf(Property* property, ulvo::refptr<Translator>& hold)
{
    hold = property->translator();
    return qobject_cast<T*>(hold.get());
}

} // namespace

ZoomStateObserver::ZoomStateObserver(WaveFormZoomItem* item)
    : m_item(item)
{
}

ZoomStateObserver::~ZoomStateObserver() = default;

void ZoomStateObserver::setAmountOfSecondsVisibleProperty(Property* property)
{
    replaceObserved(this, m_amountOfSecondsVisibleProperty, property);
}

void ZoomStateObserver::setSpeedProperty(Property* property)
{
    replaceObserved(this, m_speedProperty, property);
}

void ZoomStateObserver::detach()
{
    replaceObserved(this, m_amountOfSecondsVisibleProperty, nullptr);
    replaceObserved(this, m_speedProperty, nullptr);
    m_item = nullptr;
}

double ZoomStateObserver::speedForOffset(double percent)
{
    const double speed = (percent + 100.0) / 100.0;
    return speed > 0.01 ? speed : 0.01;
}

void ZoomStateObserver::setZoomLocked(bool locked)
{
    m_zoomLocked = locked;
    if (!m_amountOfSecondsVisibleProperty)
        return;
    ulvo::refptr<Translator> hold;
    auto* seconds = translatorOf<NormalizedFloatTranslator>(m_amountOfSecondsVisibleProperty.get(), hold);
    if (seconds && seconds->editable() != !locked)
        seconds->setEditable(!locked);
}

void ZoomStateObserver::stateChanged(Property* property)
{
    if (!property || !m_item)
        return;
    ulvo::refptr<Translator> hold;
    if (property == m_amountOfSecondsVisibleProperty.get()) {
        auto* seconds = translatorOf<NormalizedFloatTranslator>(property, hold);
        if (!seconds)
            return;
        m_amountOfSecondsVisible = seconds->unnormalized();
        emit m_item->amountOfSecondsVisibleChanged();
    } else if (property == m_speedProperty.get()) {
        auto* speed = translatorOf<NormalizedFloatTranslator>(property, hold);
        if (!speed)
            return;
        m_speed = speedForOffset(speed->unnormalized());
        emit m_item->speedChanged();
        if (m_zoomLocked)
            m_previousSpeed = m_speed;
    }
}

SlicerStateObserver::SlicerStateObserver(WaveFormZoomItem* item)
    : m_item(item)
{
}

SlicerStateObserver::~SlicerStateObserver() = default;

void SlicerStateObserver::setSlicerLoopStartProperty(Property* property)
{
    replaceObserved(this, m_slicerLoopStartProperty, property);
}

void SlicerStateObserver::setSlicerLoopLengthProperty(Property* property)
{
    replaceObserved(this, m_slicerLoopLengthProperty, property);
}

void SlicerStateObserver::setSlicerLoopActiveProperty(Property* property)
{
    replaceObserved(this, m_slicerLoopActiveProperty, property);
}

void SlicerStateObserver::detach()
{
    replaceObserved(this, m_slicerLoopStartProperty, nullptr);
    replaceObserved(this, m_slicerLoopLengthProperty, nullptr);
    replaceObserved(this, m_slicerLoopActiveProperty, nullptr);
    m_item = nullptr;
}

void SlicerStateObserver::stateChanged(Property* property)
{
    if (!property || !m_item)
        return;
    ulvo::refptr<Translator> hold;
    if (property == m_slicerLoopStartProperty.get()) {
        if (auto* start = translatorOf<DoubleTranslator>(property, hold))
            m_slicerLoopStart = start->value();
    } else if (property == m_slicerLoopLengthProperty.get()) {
        if (auto* length = translatorOf<DoubleTranslator>(property, hold))
            m_slicerLoopLength = length->value();
    } else if (property == m_slicerLoopActiveProperty.get()) {
        if (auto* active = translatorOf<TwoStateTranslator>(property, hold)) {
            m_slicerLoopActive = active->state();
            emit m_item->slicerLoopActiveChanged();
        }
    }
}
