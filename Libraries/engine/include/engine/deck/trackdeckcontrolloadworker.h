#pragma once
// Loads tracks onto a track deck on a worker thread of its own, so that the
// interface and the engine never wait for a file.

#include <QObject>

class TrackDeckControlLoadWorker : public QObject
{
    Q_OBJECT

public:
    explicit TrackDeckControlLoadWorker(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
