#pragma once
// Values the library's track data is configured with, and the meta-type its
// queued loaders receive the performance-data record as.

// A performance-data record as queued calls carry it: the library runner's
// LibrarianPerformanceDataPointer.
#include "jobs/libraryaccess/librarianpointers.h"

#include <QMetaType>
#include <QObject>

#include <memory>

class LibrarianTrackDataEnums
{
    Q_GADGET

public:
    // Where a play of a track is recorded.
    enum HistoryHandling : int {
        NoHistory = 0,
        AddToHistorylistOfTracksDevice = 1,
        AddToCurrentHistorylist = 2,
    };
    Q_ENUM(HistoryHandling)

    // Registers LibrarianPerformanceDataPointer under its own name, so that
    // queued calls can name it in slot signatures. Safe to call repeatedly.
    static void registerMetaTypes();
};
