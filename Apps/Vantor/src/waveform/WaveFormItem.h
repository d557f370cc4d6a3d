#pragma once
// A deck's scrolling waveform in the interface (QML "WaveFormItem").

#include <QQuickItem>

class WaveFormItem : public QQuickItem
{
    Q_OBJECT

public:
    // Texels on both sides of a tile texture that repeat the neighbouring
    // blocks (half on each side), so filtering sees across tile edges.
    static constexpr int kTileBorderInPixel = 48;
    // The width of a beat marker's quad.
    static constexpr int kBeatNodeWidth = 60;

    explicit WaveFormItem(QQuickItem* parent = nullptr)
        : QQuickItem(parent)
    {
    }
};
