#pragma once
// What every library job shares: the opening progress values, the item
// progress with its "%1 remaining" message, the drives a job registers with
// the job controller, and when a job writes its collected tracks.

#include "jobs/framework/job.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <set>
#include <string>

namespace librarian
{
class Librarian;
} // namespace librarian

namespace LibraryJobs
{

// Progress while a job is still counting its work (the smallest positive
// step of a float, 2^-23), shown with kCalculatingMessage.
constexpr float kCalculatingProgress = 1.0f / static_cast<float>(1 << 23);
extern const char* const kCalculatingMessage; // "Calculating..."
// Progress of a job that cannot tell how far it is.
constexpr float kIndeterminateProgress = -1.0f;

// Collected tracks are written once this many are pending ...
constexpr std::size_t kNumberOfTracksToAddAtOnceToDatabase = 50;
// ... or when this long has passed since the last write, and after the last item.
constexpr std::chrono::milliseconds kMaximumTimeWithoutDatabaseUpdate { 1000 };

// "%1 remaining" with the number of items not yet finished.
QString remainingMessage(std::size_t remaining);
// "N tracks remaining" with the things named ("1 track remaining" for one).
QString remainingMessage(std::size_t remaining, const char* one, const char* many);

// Reports to the job's progress sink when it has one.
void reportProgress(const Job& job, const ThreadWeaver::JobPointer& self, float progress);
void reportProgressMessage(const Job& job, const ThreadWeaver::JobPointer& self, const QString& message);

} // namespace LibraryJobs

// Progress through n items: each item adds 1/n and names how many are left,
// the current one included.
class ItemProgress
{
public:
    ItemProgress(const Job& job, ThreadWeaver::JobPointer self, std::size_t count);

    // Before item `index` (from 0): progress index/n, "%1 remaining" with n - index.
    void beginItem(std::size_t index) const;
    // Progress 1.
    void finish() const;

private:
    const Job& m_job;
    ThreadWeaver::JobPointer m_self;
    std::size_t m_count;
};

// The drives a job works on, each registered once with the job controller's
// bookkeeping (which releases them when the job leaves the queue). A drive is
// named by the root of its paths: a share for network paths, the drive folder
// below a device root (mount points and the configured extra roots), else "/".
class DriveUse
{
public:
    DriveUse(const Job& job, ThreadWeaver::JobPointer self);

    // Registers the drive of `path` when it is the first path on it.
    void useDriveOf(const QString& path);
    void useDriveOf(const std::string& path) { useDriveOf(QString::fromStdString(path)); }
    const std::set<QString>& drives() const { return m_drives; }
    // Tells the bookkeeping the job is done with every drive registered here.
    void releaseAll();

private:
    const Job& m_job;
    ThreadWeaver::JobPointer m_self;
    std::set<QString> m_drives;
};

// A drive used for one scope: registered on construction, released at the
// end whatever path the job takes.
class ScopedDriveUse
{
public:
    ScopedDriveUse(const Job& job, ThreadWeaver::JobPointer self, const std::string& path);
    ~ScopedDriveUse() { m_use.releaseAll(); }
    ScopedDriveUse(const ScopedDriveUse&) = delete;
    ScopedDriveUse& operator=(const ScopedDriveUse&) = delete;

private:
    DriveUse m_use;
};

// The items a job went on past after the library refused them. The job still
// ends Failed, with an error that says how many, unless it was aborted.
class RefusedItems
{
public:
    // `title`: the error's title; `message`: its text, "%1" for the count.
    RefusedItems(QString title, QString message);

    void add(std::size_t count = 1) { m_count += count; }
    std::size_t count() const { return m_count.load(); }
    // A library of `library` found in use by another program while the job
    // ran fails the job, with that as its error.
    void nameLibrariesInUse(const std::shared_ptr<librarian::Librarian>& library) { m_library = library; }

    // Aborted when `aborted`, else Failed (setting the error) when an item
    // was refused or a library was in use, else Success; the job's status
    // is set to it.
    ThreadWeaver::JobInterface::Status end(Job& job, bool aborted) const;

private:
    QString m_title;
    QString m_message;
    std::atomic<std::size_t> m_count { 0 };
    std::weak_ptr<librarian::Librarian> m_library;
};

// When collected tracks are due to be written: at kNumberOfTracksToAddAtOnce-
// ToDatabase pending, when more than kMaximumTimeWithoutDatabaseUpdate passed
// since the last write (monotonic), or at the last item.
class BatchWriteSchedule
{
public:
    // `interval`: the longest time the collected tracks wait for a write.
    explicit BatchWriteSchedule(std::chrono::milliseconds interval = LibraryJobs::kMaximumTimeWithoutDatabaseUpdate);

    bool isDue(std::size_t pending, bool lastItem) const;
    // More than kMaximumTimeWithoutDatabaseUpdate since the last write.
    bool isOverdue() const;
    // Call after each write.
    void restart();

private:
    std::chrono::milliseconds m_interval;
    std::chrono::steady_clock::time_point m_lastWrite;
};
