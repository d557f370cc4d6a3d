#pragma once
// Values the library's track data is configured with, and the meta-type its
// queued loaders receive the performance-data record as.

#include <QMetaType>
#include <QObject>

#include <memory>

namespace librarian
{
class PerformanceData;
}

// A performance-data record as queued calls carry it.
using LibrarianPerformanceDataPointer = std::shared_ptr<librarian::PerformanceData>;
Q_DECLARE_METATYPE(LibrarianPerformanceDataPointer)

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
