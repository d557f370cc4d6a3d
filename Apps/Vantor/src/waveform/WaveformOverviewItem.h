#pragma once
// The whole-track overview of a deck's waveform (QML "WaveformOverviewView").

#include <QQuickItem>

class WaveformOverviewItem : public QQuickItem
{
    Q_OBJECT

public:
    explicit WaveformOverviewItem(QQuickItem* parent = nullptr)
        : QQuickItem(parent)
    {
    }
};
