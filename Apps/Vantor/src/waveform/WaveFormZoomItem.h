#pragma once
// The zoom of a deck's waveform (QML "WaveFormZoom"): draws nothing; holds
// the deck's visible seconds, speed and slicer loop through two observers
// and signals their changes to the waveform item.

#include "ZoomStateObservers.h"

#include "library/track/itrackdata.h"
#include "ulvo/refcounted.h"

#include <QPointer>
#include <QQuickItem>

#include "state/bindings/qobjproperty.h"

class WaveFormZoomItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QObjProperty* amountOfSecondsVisibleProperty READ amountOfSecondsVisibleProperty WRITE
            setAmountOfSecondsVisibleProperty)
    Q_PROPERTY(QObjProperty* speedProperty READ speedProperty WRITE setSpeedProperty)
    Q_PROPERTY(QObjProperty* slicerLoopStartProperty READ slicerLoopStartProperty WRITE setSlicerLoopStartProperty)
    Q_PROPERTY(QObjProperty* slicerLoopLengthProperty READ slicerLoopLengthProperty WRITE setSlicerLoopLengthProperty)
    Q_PROPERTY(QObjProperty* slicerLoopActiveProperty READ slicerLoopActiveProperty WRITE setSlicerLoopActiveProperty
            NOTIFY slicerLoopActivePropertyChanged)
    Q_PROPERTY(ITrackData* trackData READ trackDataObject WRITE setTrackData NOTIFY trackDataChanged)

public:
    explicit WaveFormZoomItem(QQuickItem* parent = nullptr);
    ~WaveFormZoomItem() override;

    QObjProperty* amountOfSecondsVisibleProperty() const { return m_amountOfSecondsVisibleProperty; }
    void setAmountOfSecondsVisibleProperty(QObjProperty* property);
    QObjProperty* speedProperty() const { return m_speedProperty; }
    void setSpeedProperty(QObjProperty* property);
    QObjProperty* slicerLoopStartProperty() const { return m_slicerLoopStartProperty; }
    void setSlicerLoopStartProperty(QObjProperty* property);
    QObjProperty* slicerLoopLengthProperty() const { return m_slicerLoopLengthProperty; }
    void setSlicerLoopLengthProperty(QObjProperty* property);
    QObjProperty* slicerLoopActiveProperty() const { return m_slicerLoopActiveProperty; }
    void setSlicerLoopActiveProperty(QObjProperty* property);

    ulvo::refptr<ITrackData> trackData() const { return m_trackData; }
    ITrackData* trackDataObject() const { return m_trackData.get(); }
    void setTrackData(ITrackData* trackData);

    ZoomStateObserver& zoomStateObserver() { return *m_zoomObserver; }
    SlicerStateObserver& slicerStateObserver() { return *m_slicerObserver; }

signals:
    void amountOfSecondsVisibleChanged();
    void speedChanged();
    void slicerLoopActiveChanged();
    void slicerLoopActivePropertyChanged();
    void trackDataChanged();

private:
    QPointer<QObjProperty> m_amountOfSecondsVisibleProperty;
    QPointer<QObjProperty> m_speedProperty;
    QPointer<QObjProperty> m_slicerLoopStartProperty;
    QPointer<QObjProperty> m_slicerLoopLengthProperty;
    QPointer<QObjProperty> m_slicerLoopActiveProperty;
    ulvo::refptr<ZoomStateObserver> m_zoomObserver;
    ulvo::refptr<SlicerStateObserver> m_slicerObserver;
    ulvo::refptr<ITrackData> m_trackData;
};
