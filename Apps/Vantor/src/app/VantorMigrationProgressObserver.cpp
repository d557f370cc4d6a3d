#include "app/VantorMigrationProgressObserver.h"

#include "app/ProgressManager.h"

#include <QCoreApplication>
#include <QThread>

VantorMigrationProgressObserver::VantorMigrationProgressObserver(IProgressInterface* progress)
    : m_progress(progress)
{
}

void VantorMigrationProgressObserver::onMigrationOverallProgressUpdate(librarian::Database&, float)
{
    IProgressInterface* const progress = m_progress.load();
    const QCoreApplication* const application = QCoreApplication::instance();
    if (!progress || !application || QThread::currentThread() != application->thread())
        return;
    progress->setStatusMsg(QCoreApplication::translate(
        "VantorMigrationProgressObserver", "Migrating Database to latest version", "Splash screen progress message"));
    QCoreApplication::processEvents();
}

void VantorMigrationProgressObserver::onMigrationSchemaMigrationProgressIncrement(librarian::Database&, float) { }

void VantorMigrationProgressObserver::onMigrationDataMigrationProgressIncrement(librarian::Database&, float) { }

void VantorMigrationProgressObserver::detach()
{
    m_progress.store(nullptr);
}
