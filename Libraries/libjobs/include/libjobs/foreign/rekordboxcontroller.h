#pragma once
// The library browser's view of the Rekordbox collection (XML and device
// export) and its import.

#include <QObject>

class RekordBoxController : public QObject
{
    Q_OBJECT

public:
    explicit RekordBoxController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
