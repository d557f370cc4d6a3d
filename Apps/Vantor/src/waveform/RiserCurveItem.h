#pragma once
// The riser effect's curve (QML "RiserCurve").

#include <QQuickItem>

class RiserCurveItem : public QQuickItem
{
    Q_OBJECT

public:
    explicit RiserCurveItem(QQuickItem* parent = nullptr)
        : QQuickItem(parent)
    {
    }
};
