#pragma once
// The two property observers of a deck's waveform zoom item: the visible
// seconds and the speed, and the slicer loop. They tell their item through
// its signals; the item detaches them when it goes.

#include "state/property.h"
#include "ulvo/refcounted.h"

class WaveFormZoomItem;

class ZoomStateObserver : public Property::Observer, public virtual ulvo::refcounted
{
public:
    explicit ZoomStateObserver(WaveFormZoomItem* item);
    ~ZoomStateObserver() override;

    void setAmountOfSecondsVisibleProperty(Property* property);
    void setSpeedProperty(Property* property);
    // Stops observing both properties and forgets the item.
    void detach();

    double amountOfSecondsVisible() const { return m_amountOfSecondsVisible; }
    void setAmountOfSecondsVisible(double seconds) { m_amountOfSecondsVisible = seconds; }
    double previousAmountOfSecondsVisible() const { return m_previousAmountOfSecondsVisible; }
    void setPreviousAmountOfSecondsVisible(double seconds) { m_previousAmountOfSecondsVisible = seconds; }
    double speed() const { return m_speed; }
    void setSpeed(double speed) { m_speed = speed; }
    double previousSpeed() const { return m_previousSpeed; }
    void setPreviousSpeed(double speed) { m_previousSpeed = speed; }
    bool zoomLocked() const { return m_zoomLocked; }
    // Locked, the visible-seconds property is read-only.
    void setZoomLocked(bool locked);

    void stateChanged(Property* property) override;

    // The speed a speed offset in percent stands for: (u + 100) / 100, at
    // least 0.01.
    static double speedForOffset(double percent);

private:
    WaveFormZoomItem* m_item;
    ulvo::refptr<Property> m_amountOfSecondsVisibleProperty;
    ulvo::refptr<Property> m_speedProperty;
    double m_amountOfSecondsVisible = 0.0;
    double m_previousAmountOfSecondsVisible = 0.0;
    double m_speed = 1.0;
    double m_previousSpeed = 1.0;
    bool m_zoomLocked = false;
};

class SlicerStateObserver : public Property::Observer, public virtual ulvo::refcounted
{
public:
    explicit SlicerStateObserver(WaveFormZoomItem* item);
    ~SlicerStateObserver() override;

    void setSlicerLoopStartProperty(Property* property);
    void setSlicerLoopLengthProperty(Property* property);
    void setSlicerLoopActiveProperty(Property* property);
    void detach();

    double slicerLoopStart() const { return m_slicerLoopStart; }
    double slicerLoopLength() const { return m_slicerLoopLength; }
    bool slicerLoopActive() const { return m_slicerLoopActive; }
    bool previousSlicerLoopActive() const { return m_previousSlicerLoopActive; }
    void setPreviousSlicerLoopActive(bool active) { m_previousSlicerLoopActive = active; }

    void stateChanged(Property* property) override;

private:
    WaveFormZoomItem* m_item;
    ulvo::refptr<Property> m_slicerLoopStartProperty;
    ulvo::refptr<Property> m_slicerLoopLengthProperty;
    ulvo::refptr<Property> m_slicerLoopActiveProperty;
    double m_slicerLoopStart = 0.0;
    double m_slicerLoopLength = 0.0;
    bool m_slicerLoopActive = false;
    bool m_previousSlicerLoopActive = false;
};
