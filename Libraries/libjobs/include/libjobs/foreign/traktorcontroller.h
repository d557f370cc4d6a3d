#pragma once
// The library browser's view of the Traktor collection and its import.

#include <QObject>

class TraktorController : public QObject
{
    Q_OBJECT

public:
    explicit TraktorController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
