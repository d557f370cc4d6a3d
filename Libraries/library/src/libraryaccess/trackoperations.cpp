// The runner's track and performance-data operations and their bodies.
#include "library/libraryaccess/asynchronouslibrarianrunner.h"

#include "library/libraryaccess/databaseutilities.h"
#include "library/libraryaccess/operationlocks.h"
#include "library/libraryaccess/operationtask.h"
#include "library/libraryaccess/trackoperationbodies.h"
#include "library/librarylogging.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <QThreadPool>

#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace ulvoLibraryAccess
{

namespace
{

void warnFailure(const char* what, const std::string& path, int code)
{
    qCWarning(log_library) << what << path.c_str() << ", error code:" << code;
}

} // namespace

std::mutex& trackSaveLock()
{
    static std::mutex lock;
    return lock;
}

std::mutex& playlistInsertLock()
{
    static std::mutex lock;
    return lock;
}

LibrarianPerformanceDataPointer _getOrCreatePerformanceDataByUniversalId(
    const WeakLibrarian& librarian, std::int64_t universalId)
{
    static std::mutex ownLock;
    const std::lock_guard<std::mutex> lock(ownLock);
    const auto strong = librarian.lock();
    return strong ? strong->getOrCreatePerformanceDataByUniversalId(universalId) : nullptr;
}

namespace
{

// _saveTrack's body, under the save lock.
LibrarianTrackPointer saveUnderLock(const LibrarianTrackPointer& track, bool notifyObservers)
{
    if (!track)
        return nullptr;
    if (!track->getDatabase().lock())
        return track;
    // The track's own changes go over what another save stored since it was
    // read (a row that cannot be read is saved as it is, and fails there).
    if (track->hasChangedColumns())
        (void)track->takeStoredValuesOfUnchangedColumns();
    const librarian::EErrorCode saved = track->save(notifyObservers);
    if (saved == librarian::Ok || saved == librarian::TrackNotValid)
        return track;
    warnFailure("Failed to save track:", track->getAbsoluteFilePath(), saved);
    return nullptr;
}

} // namespace

LibrarianTrackPointer _saveTrack(const LibrarianTrackPointer& track, bool notifyObservers)
{
    const std::lock_guard<std::mutex> lock(trackSaveLock());
    return saveUnderLock(track, notifyObservers);
}

LibrarianTrackPointer _changeAndSaveTrack(
    const LibrarianTrackPointer& track, const std::function<bool(librarian::Track&)>& change, bool notifyObservers)
{
    const std::lock_guard<std::mutex> lock(trackSaveLock());
    if (!track || !change(*track))
        return nullptr;
    return saveUnderLock(track, notifyObservers);
}

LibrarianTrackPointer _removeAnalysisDataAndSave(const WeakLibrarian& librarian, const LibrarianTrackPointer& track)
{
    const std::lock_guard<std::mutex> lock(trackSaveLock());
    const auto strong = librarian.lock();
    if (!strong || !track)
        return nullptr;
    // A track that never had a performance-data record has no stored analysis
    // there to remove: only its own columns are cleared, so that reanalysing
    // it goes ahead instead of failing.
    const auto record = strong->getPerformanceDataByUniversalId(track->getUniversalId());
    const auto database = track->getDatabase().lock();
    if (!database)
        return nullptr;

    // The track and its record may have been read some time ago (when the
    // track was queued): only what is cleared here is written, so that an
    // edit saved meanwhile (a title, a rating, cues, the file's mark) stays.
    if (record) {
        record->_isAnalyzed.setValue(false);
        record->_beatData.setNull();
        record->_overviewWaveFormData.setNull();
        record->_highResolutionWaveFormData.setNull();
        const auto connection = database->getDatabaseConnectionPerformanceData();
        const librarian::EErrorCode recordSaved = connection
            ? record->updateOnlyColumns(*connection,
                { &record->_isAnalyzed, &record->_beatData, &record->_overviewWaveFormData,
                    &record->_highResolutionWaveFormData },
                { &record->_id })
            : librarian::NoPerformanceDataConnection;
        if (recordSaved != librarian::Ok) {
            warnFailure("Failed to save performance data for file:", track->getAbsoluteFilePath(), recordSaved);
            return nullptr;
        }
    }

    track->_isAnalyzed.setValue(false);
    track->_bpmAnalyzed.setNull();
    const librarian::EErrorCode trackSaved = track->saveOnly({ &track->_isAnalyzed, &track->_bpmAnalyzed }, true);
    if (trackSaved != librarian::Ok) {
        warnFailure("Failed to save meta data for file:", track->getAbsoluteFilePath(), trackSaved);
        return nullptr;
    }
    return track;
}

LibrarianTrackPointer _checkTrackIsAvailable(const LibrarianTrackPointer& track)
{
    static std::mutex ownLock;
    const std::lock_guard<std::mutex> lock(ownLock);
    return DatabaseUtilities::updateTrackAvailability(track);
}

LibrarianPerformanceDataPointer _savePerformanceData(const LibrarianPerformanceDataPointer& performanceData,
    const std::shared_ptr<librarian::DatabaseConnectionInterface>& connection)
{
    const std::lock_guard<std::mutex> lock(trackSaveLock());
    if (!performanceData || !connection)
        return nullptr;
    // Only what the holder changed: the record may be older than its row.
    const librarian::EErrorCode saved = performanceData->saveChangedColumns(*connection);
    if (saved == librarian::Ok)
        return performanceData;
    warnFailure("Failed to save performance data to database:", connection->getPathToDatabase(), saved);
    return nullptr;
}

} // namespace ulvoLibraryAccess

using ulvoLibraryAccess::OperationKind;
using ulvoLibraryAccess::startOperation;

void AsynchronousLibrarianRunner::getOrCreatePerformanceDataByUniversalId(
    WeakLibrarian librarian, std::int64_t universalId, Callback<LibrarianPerformanceDataPointer> callback)
{
    startOperation<LibrarianPerformanceDataPointer>(
        getSavePool(), OperationKind::Read,
        [librarian, universalId] {
            return ulvoLibraryAccess::_getOrCreatePerformanceDataByUniversalId(librarian, universalId);
        },
        nullptr, std::move(callback));
}

void AsynchronousLibrarianRunner::saveTrack(
    LibrarianTrackPointer track, bool notifyObservers, Callback<LibrarianTrackPointer> callback)
{
    startOperation<LibrarianTrackPointer>(
        getSavePool(), OperationKind::Write,
        [track, notifyObservers] { return ulvoLibraryAccess::_saveTrack(track, notifyObservers); }, nullptr,
        std::move(callback));
}

void AsynchronousLibrarianRunner::removeAnalysisDataAndSave(
    WeakLibrarian librarian, LibrarianTrackPointer track, Callback<LibrarianTrackPointer> callback)
{
    startOperation<LibrarianTrackPointer>(
        getSavePool(), OperationKind::Write,
        [librarian, track] { return ulvoLibraryAccess::_removeAnalysisDataAndSave(librarian, track); }, nullptr,
        std::move(callback));
}

void AsynchronousLibrarianRunner::checkTrackIsAvailable(
    LibrarianTrackPointer track, Callback<LibrarianTrackPointer> callback)
{
    startOperation<LibrarianTrackPointer>(
        QThreadPool::globalInstance(), OperationKind::Read,
        [track] { return ulvoLibraryAccess::_checkTrackIsAvailable(track); }, nullptr, std::move(callback));
}
