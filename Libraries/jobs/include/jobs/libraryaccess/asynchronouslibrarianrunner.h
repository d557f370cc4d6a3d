#pragma once
// Library reads and writes for threads that must not block (the interface,
// the track data, the analysis queue). Each operation runs one library step
// on a pool thread and hands its single result to a named slot of a receiver
// in the thread that started it (see FutureForward).
//
// Nearly every operation runs on the save pool: one thread, so library
// operations apply strictly in the order they were started, reads ordered
// with writes. File-system checks run on Qt's global pool.
//
// Every operation takes its own arguments, then the receiver (may be null:
// the result is dropped) and the slot's normalised signature. Arguments are
// copied when the operation starts; the librarian is held weakly, so a queued
// operation never keeps it alive and does nothing once it has gone.

#include "jobs/libraryaccess/librarianpointers.h"

#include <QObject>

#include <cstdint>
#include <memory>

class QThreadPool;

namespace librarian
{
class Librarian;
} // namespace librarian

class AsynchronousLibrarianRunner : public QObject
{
    Q_OBJECT

public:
    using WeakLibrarian = std::weak_ptr<librarian::Librarian>;

    // The save pool, created on first use.
    static QThreadPool* getSavePool();
    // Drops the save pool's queued reads; queued writes stay and run. What
    // shut-down and the device change call before they wait for the pool (the
    // pool's own clear() would drop writes too).
    static void clearSavePool();
    // Runs every queued write to its end, drops the queued reads and destroys
    // the pool. Called once when the application object ends; nothing may use
    // the save pool afterwards.
    static void stopSavePool();

    // Registers the record pointer meta-types for queued connections.
    static void registerMetaTypes();

    // --- Tracks and performance data -----------------------------------------

    // Save pool: the track's performance-data record, created when it has
    // none; null when the librarian has gone.
    static void getOrCreatePerformanceDataByUniversalId(
        WeakLibrarian librarian, std::int64_t universalId, QObject* receiver, const char* slot);
    // Save pool: saves the track's changed columns; the track, or null when
    // the save failed ("Failed to save track:").
    static void saveTrack(LibrarianTrackPointer track, bool notifyObservers, QObject* receiver, const char* slot);
    // Save pool: clears the stored analysis of the track, then its analysed
    // flag and tempo; the track, or null when anything failed.
    static void removeAnalysisDataAndSave(
        WeakLibrarian librarian, LibrarianTrackPointer track, QObject* receiver, const char* slot);
    // Global pool: updates whether the track's file is present; the track.
    static void checkTrackIsAvailable(LibrarianTrackPointer track, QObject* receiver, const char* slot);
};
