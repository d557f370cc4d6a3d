#pragma once
// The library browser's view of the iTunes library and its import.

#include <QObject>

class ITunesController : public QObject
{
    Q_OBJECT

public:
    explicit ITunesController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
