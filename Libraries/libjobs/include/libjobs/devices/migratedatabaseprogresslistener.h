#pragma once
// Turns the migration progress of one device's databases into its
// MigrateDatabaseJob's progress: an overall value replaces the progress, an
// increment adds to it. Progress of other devices' databases is ignored.

#include "librarian/facade/devicechangeobserverinterface.h"

#include <memory>
#include <mutex>

class MigrateDatabaseJob;

class MigrateDatabaseProgressListener : public librarian::DatabaseMigrationProgressObserverInterface
{
public:
    MigrateDatabaseProgressListener(MigrateDatabaseJob& job, std::weak_ptr<librarian::Device> device);

    void onMigrationOverallProgressUpdate(librarian::Database& database, float progress) override;
    void onMigrationSchemaMigrationProgressIncrement(librarian::Database& database, float increment) override;
    void onMigrationDataMigrationProgressIncrement(librarian::Database& database, float increment) override;

    // Whether the database lies on the device: its path is the device path
    // or lies below it (the next character is "/", so a drive "Drive2" is
    // not on the drive "Drive"). False when the device is gone.
    bool containsDatabaseToDevice(const librarian::Database& database) const;

private:
    enum class Kind { Overall, Increment };
    void update(librarian::Database& database, const char* operation, Kind kind, float value);

    MigrateDatabaseJob& m_job;
    const std::weak_ptr<librarian::Device> m_device;
    std::mutex m_mutex;
    float m_progress = 0.0f;
};
