#pragma once
// The zoom control of a deck's waveform (QML "WaveFormZoom").

#include <QQuickItem>

class WaveFormZoomItem : public QQuickItem
{
    Q_OBJECT

public:
    explicit WaveFormZoomItem(QQuickItem* parent = nullptr)
        : QQuickItem(parent)
    {
    }
};
