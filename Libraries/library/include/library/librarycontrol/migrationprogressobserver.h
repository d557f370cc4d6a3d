#pragma once
// Shows the overall migration progress of every drive's library in the
// devices view's list (DeviceModel), as whole percentages in the drive's row.

#include "librarian/facade/devicechangeobserverinterface.h"

#include <QPointer>

class DeviceModel;

class MigrationProgressObserver : public librarian::DatabaseMigrationProgressObserverInterface
{
public:
    explicit MigrationProgressObserver(DeviceModel& deviceModel);

    void onMigrationOverallProgressUpdate(librarian::Database& database, float progress) override;
    void onMigrationSchemaMigrationProgressIncrement(librarian::Database&, float) override { }
    void onMigrationDataMigrationProgressIncrement(librarian::Database&, float) override { }

private:
    QPointer<DeviceModel> m_deviceModel;
};
