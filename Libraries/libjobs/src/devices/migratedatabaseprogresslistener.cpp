#include "libjobs/devices/migratedatabaseprogresslistener.h"

#include "libjobs/devices/migratedatabasejob.h"
#include "libjobs/libjobslogging.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"

#include <string>

MigrateDatabaseProgressListener::MigrateDatabaseProgressListener(
    MigrateDatabaseJob& job, std::weak_ptr<librarian::Device> device)
    : m_job(job)
    , m_device(std::move(device))
{
}

void MigrateDatabaseProgressListener::onMigrationOverallProgressUpdate(librarian::Database& database, float progress)
{
    update(database, "onMigrationOverallProgressUpdate", Kind::Overall, progress);
}

void MigrateDatabaseProgressListener::onMigrationSchemaMigrationProgressIncrement(
    librarian::Database& database, float increment)
{
    update(database, "onMigrationSchemaMigrationProgressIncrement", Kind::Increment, increment);
}

void MigrateDatabaseProgressListener::onMigrationDataMigrationProgressIncrement(
    librarian::Database& database, float increment)
{
    update(database, "onMigrationDataMigrationProgressIncrement", Kind::Increment, increment);
}

bool MigrateDatabaseProgressListener::containsDatabaseToDevice(const librarian::Database& database) const
{
    const std::shared_ptr<librarian::Device> device = m_device.lock();
    if (!device)
        return false;
    std::string root = device->getPath();
    if (root.empty())
        return false;
    const std::string path = database.getPathToDatabase();
    if (path == root)
        return true;
    if (root.back() != '/')
        root += '/';
    return path.compare(0, root.size(), root) == 0;
}

void MigrateDatabaseProgressListener::update(
    librarian::Database& database, const char* operation, Kind kind, float value)
{
    if (!containsDatabaseToDevice(database)) {
        qCDebug(log_libjobs).noquote() << operation << "- ignoring progress on"
                                       << QString::fromStdString(database.getPathToDatabase());
        return;
    }
    qCDebug(log_libjobs).noquote() << operation << value;
    float progress = 0.0f;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (kind == Kind::Overall)
            m_progress = value;
        else
            m_progress += value;
        progress = m_progress;
    }
    m_job.progress(progress);
}
