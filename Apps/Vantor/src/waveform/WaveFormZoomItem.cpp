#include "WaveFormZoomItem.h"

#include "state/bindings/qobjproperty.h"

namespace
{

Property* wrapped(QObjProperty* property)
{
    return property ? property->prop() : nullptr;
}

} // namespace

WaveFormZoomItem::WaveFormZoomItem(QQuickItem* parent)
    : QQuickItem(parent)
    , m_zoomObserver(new ZoomStateObserver(this))
    , m_slicerObserver(new SlicerStateObserver(this))
{
}

WaveFormZoomItem::~WaveFormZoomItem()
{
    m_trackData.reset();
    // Released observers live on until their deferred deletion: nothing may
    // reach this item through them from now on.
    m_slicerObserver->detach();
    m_slicerObserver.reset();
    m_zoomObserver->detach();
    m_zoomObserver.reset();
}

void WaveFormZoomItem::setAmountOfSecondsVisibleProperty(QObjProperty* property)
{
    m_amountOfSecondsVisibleProperty = property;
    m_zoomObserver->setAmountOfSecondsVisibleProperty(wrapped(property));
}

void WaveFormZoomItem::setSpeedProperty(QObjProperty* property)
{
    m_speedProperty = property;
    m_zoomObserver->setSpeedProperty(wrapped(property));
}

void WaveFormZoomItem::setSlicerLoopStartProperty(QObjProperty* property)
{
    m_slicerLoopStartProperty = property;
    m_slicerObserver->setSlicerLoopStartProperty(wrapped(property));
}

void WaveFormZoomItem::setSlicerLoopLengthProperty(QObjProperty* property)
{
    m_slicerLoopLengthProperty = property;
    m_slicerObserver->setSlicerLoopLengthProperty(wrapped(property));
}

void WaveFormZoomItem::setSlicerLoopActiveProperty(QObjProperty* property)
{
    m_slicerLoopActiveProperty = property;
    m_slicerObserver->setSlicerLoopActiveProperty(wrapped(property));
    emit slicerLoopActivePropertyChanged();
}

void WaveFormZoomItem::setTrackData(ITrackData* trackData)
{
    m_trackData = ulvo::refptr<ITrackData>(trackData);
    emit trackDataChanged();
}
