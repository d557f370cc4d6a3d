#include "library/librarytrack/saveperformancedatajob.h"

#include "librarian/database.h"
#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"

#include <array>
#include <functional>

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
    if (saveIfChanged(*m_librarian, *m_database, *m_performanceData) != librarian::Ok) {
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
        const std::unique_lock<std::mutex> lock = recordLock(record);
        bool changed = false;
        for (const librarian::ValueBase* column : record.columns())
            changed = changed || column->hasChanged();
        if (!changed)
            return librarian::Ok;
        const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
            = database.getDatabaseConnectionPerformanceData();
        if (!connection)
            return librarian::NoPerformanceDataConnection;
        result = record.save(*connection);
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
