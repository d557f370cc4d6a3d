#pragma once
// Shows the library's database migration on the start-up progress: every
// overall progress report sets the status "Migrating Database to latest
// version" (the value stays) and processes pending events once.
//
// Reports come only while start-up runs: the client detaches the observer
// when start-up is over and its progress display goes away. Reports from
// threads other than the application's own are not shown (the progress
// display and the event loop belong to the main thread).

#include "librarian/facade/devicechangeobserverinterface.h"

#include <atomic>

class IProgressInterface;

class VantorMigrationProgressObserver : public librarian::DatabaseMigrationProgressObserverInterface
{
public:
    explicit VantorMigrationProgressObserver(IProgressInterface* progress);

    void onMigrationOverallProgressUpdate(librarian::Database& database, float progress) override;
    void onMigrationSchemaMigrationProgressIncrement(librarian::Database& database, float increment) override;
    void onMigrationDataMigrationProgressIncrement(librarian::Database& database, float increment) override;

    // From now on reports go nowhere.
    void detach();

private:
    std::atomic<IProgressInterface*> m_progress;
};
