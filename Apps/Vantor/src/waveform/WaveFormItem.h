#pragma once
// A deck's scrolling waveform in the interface (QML "WaveFormItem").

#include <QQuickItem>

class WaveFormItem : public QQuickItem
{
    Q_OBJECT

public:
    explicit WaveFormItem(QQuickItem* parent = nullptr)
        : QQuickItem(parent)
    {
    }
};
