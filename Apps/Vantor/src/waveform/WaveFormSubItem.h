#pragma once
// One layer of a deck's waveform, drawn inside a WaveFormItem (QML "WaveFormSubItem").

#include <QQuickItem>

class WaveFormSubItem : public QQuickItem
{
    Q_OBJECT

public:
    explicit WaveFormSubItem(QQuickItem* parent = nullptr)
        : QQuickItem(parent)
    {
    }
};
