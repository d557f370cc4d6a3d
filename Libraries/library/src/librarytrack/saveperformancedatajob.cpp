#include "library/librarytrack/saveperformancedatajob.h"

#include "library/libraryaccess/operationlocks.h"

#include "librarian/database.h"
#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

SavePerformanceDataJob::SavePerformanceDataJob(std::shared_ptr<librarian::Librarian> librarian,
    std::shared_ptr<librarian::Database> database, std::shared_ptr<librarian::PerformanceData> performanceData)
    : m_librarian(std::move(librarian))
    , m_database(std::move(database))
    , m_performanceData(std::move(performanceData))
{
}

bool SavePerformanceDataJob::isSameAs(const IdempotentJob* other) const
{
    const auto* save = dynamic_cast<const SavePerformanceDataJob*>(other);
    return save != nullptr && save->m_database == m_database && save->m_performanceData == m_performanceData;
}

void SavePerformanceDataJob::idempotentRun(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    if (!m_librarian || !m_database || !m_performanceData) {
        setStatus(Status_Failed);
        return;
    }
    if (const librarian::EErrorCode code = saveIfChanged(*m_librarian, *m_database, *m_performanceData);
        code != librarian::Ok) {
        // The DJ's edit is still in the window, marked to be stored with the
        // deck's next save; the DJ is told it is not stored yet.
        const std::shared_ptr<librarian::Track> track
            = m_librarian->getTrackByUniversalId(m_database->convertIdToUniversalId(m_performanceData->getId()));
        const QString file = track ? QString::fromStdString(track->getAbsoluteFilePath()) : QStringLiteral("a track");
        setError(QStringLiteral("Saving track data"),
            QStringLiteral("The cues, loops and beat grid of %1 were not stored (error %2)").arg(file).arg(code));
        setStatus(Status_Failed);
        return;
    }
    reportProgress(self, 1.0f);
}

librarian::EErrorCode SavePerformanceDataJob::saveIfChanged(
    librarian::Librarian& librarian, librarian::Database& database, librarian::PerformanceData& record)
{
    long long universalId = -1;
    librarian::EErrorCode result = librarian::Ok;
    {
        // One save of the library at a time, the jobs' saves among them.
        const std::lock_guard<std::mutex> saves(ulvoLibraryAccess::trackSaveLock());
        const std::unique_lock<std::mutex> lock = recordLock(record);
        const std::vector<librarian::ValueBase*> changed = record.changedColumns();
        if (changed.empty() && !record._id.hasChanged())
            return librarian::Ok;
        const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
            = database.getDatabaseConnectionPerformanceData();
        if (!connection)
            return librarian::NoPerformanceDataConnection;
        // The window's positions are its own, never shifted: stored cues or
        // loops go with the foreign flags as it holds them (cleared).
        const bool positions = std::find(changed.begin(), changed.end(), &record._quickCues) != changed.end()
            || std::find(changed.begin(), changed.end(), &record._loops) != changed.end();
        if (positions)
            for (librarian::ValueBase* flag :
                { &record._hasSeratoValues, &record._hasRekordboxValues, &record._hasTraktorValues })
                flag->setHasChanged(true);
        // The record may have been read minutes ago: only what the window
        // changed goes over the row, so that a grid, cue or analysis another
        // program stored since stays.
        result = record.saveChangedColumns(*connection);
        universalId = database.convertIdToUniversalId(record.getId());
    }
    // Observers run outside the lock: they may read the record.
    librarian.notifyPerformanceDataChangeObservers(universalId, false);
    return result;
}

std::unique_lock<std::mutex> SavePerformanceDataJob::recordLock(const librarian::PerformanceData& record)
{
    // A few stripes: records are many, writers at the same time few.
    static std::array<std::mutex, 32> stripes;
    const std::size_t stripe = std::hash<const void*>()(&record) % stripes.size();
    return std::unique_lock<std::mutex>(stripes[stripe]);
}
