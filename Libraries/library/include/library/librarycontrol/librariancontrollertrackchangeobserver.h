#pragma once
// The librarian controller's observer of the library's track changes (held
// weakly by the librarian): passes the move of a track into the library on
// as a signal. Notifications arrive on the thread that changed the library;
// receivers connected automatically get the signal on their own thread.

#include "librarian/tracks/trackchangeobserverinterface.h"

#include <QObject>

#include <cstdint>

class LibrarianControllerTrackChangeObserver : public QObject, public librarian::TrackChangeObserverInterface
{
    Q_OBJECT

public:
    LibrarianControllerTrackChangeObserver() = default;

    void notifyTrackMovedToLibrarian(long long universalId, long long newUniversalId) override;

signals:
    void trackMovedToLibrarian(qint64 universalIdOld, qint64 universalIdNew);
};
