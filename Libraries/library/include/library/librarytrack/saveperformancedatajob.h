#pragma once
// Writes one track's performance-data record to its library when a column of
// it changed, and tells the library's observers. Jobs for the same record
// object in the same database object are the same job: one queued while
// another runs makes that one run once more.
//
// The record is shared with the track data that edits it on the main thread;
// both sides hold recordLock() while they touch its columns.

#include "jobs/framework/job.h"

#include "librarian/errorcode.h"

#include <memory>
#include <mutex>

namespace librarian
{
class Database;
class Librarian;
class PerformanceData;
} // namespace librarian

class SavePerformanceDataJob : public IdempotentJob
{
public:
    SavePerformanceDataJob(std::shared_ptr<librarian::Librarian> librarian,
        std::shared_ptr<librarian::Database> database, std::shared_ptr<librarian::PerformanceData> performanceData);

    bool isSameAs(const IdempotentJob* other) const override;
    void idempotentRun(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

    // Saves the record when a column changed, then tells the observers (also
    // after a failed save). Ok when there was nothing to save; NoConnection
    // without a performance-data connection.
    static librarian::EErrorCode saveIfChanged(
        librarian::Librarian& librarian, librarian::Database& database, librarian::PerformanceData& record);

    // Guards the columns of one record against its writers on other threads.
    static std::unique_lock<std::mutex> recordLock(const librarian::PerformanceData& record);

private:
    std::shared_ptr<librarian::Librarian> m_librarian;
    std::shared_ptr<librarian::Database> m_database;
    std::shared_ptr<librarian::PerformanceData> m_performanceData;
};
