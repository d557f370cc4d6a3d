#pragma once
// The play-position marker over a deck's waveform (QML "WaveFormPosition").

#include <QQuickItem>

class WaveFormPositionItem : public QQuickItem
{
    Q_OBJECT

public:
    explicit WaveFormPositionItem(QQuickItem* parent = nullptr)
        : QQuickItem(parent)
    {
    }
};
