#pragma once
// Values the library's track data is configured with. Its queued loaders
// receive the performance-data record as a LibrarianPerformanceDataPointer.

#include "library/libraryaccess/librarianpointers.h"

#include <QMetaType>
#include <QObject>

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
