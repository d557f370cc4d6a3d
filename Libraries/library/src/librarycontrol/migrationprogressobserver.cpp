#include "library/librarycontrol/migrationprogressobserver.h"

#include "library/librarycontrol/devicemodel.h"

#include "librarian/database.h"

#include "ulvo/pathutils.h"

MigrationProgressObserver::MigrationProgressObserver(DeviceModel& deviceModel)
    : m_deviceModel(&deviceModel)
{
}

void MigrationProgressObserver::onMigrationOverallProgressUpdate(librarian::Database& database, float progress)
{
    if (DeviceModel* model = m_deviceModel.data())
        model->setMigrationProgress(
            ulvoUtils::path::getRootFromPath(QString::fromStdString(database.getPathToDatabase())), progress);
}
