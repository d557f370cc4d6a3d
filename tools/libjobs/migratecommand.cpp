// migrate [--embedded] DRIVE: opens the drive's library and brings it to the
// current schema version; --embedded (a player or console) creates the
// library when the drive has none, the desktop only opens an existing one.
// Prints "migration progress: N" (whole percent, as the device list shows
// it) after the job.
#include "toolcommand.h"

#include "libjobs/devices/migratedatabasejob.h"

#include "library/librarycontrol/devicemodel.h"
#include "library/librarycontrol/migrationprogressobserver.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "ulvo/pathutils.h"

#include <QFileInfo>

#include <iostream>

namespace
{

// The device list with the drive's row, shown the migration's progress.
struct MigrationView {
    explicit MigrationView(const QString& drive)
        : observer(std::make_shared<MigrationProgressObserver>(model))
    {
        model.setDevicePaths({ drive });
    }

    DeviceModel model;
    std::shared_ptr<MigrationProgressObserver> observer;
};

} // namespace

std::unique_ptr<Job> makeMigrate(ToolContext& context, const QStringList& given)
{
    QStringList arguments = given;
    const bool embedded = !arguments.isEmpty() && arguments.first() == QLatin1String("--embedded");
    if (embedded)
        arguments.removeFirst();
    if (arguments.size() != 1)
        return nullptr;
    const QString drive = ulvoUtils::path::getRootFromPath(QFileInfo(arguments[0]).absoluteFilePath());
    librarian::Librarian& library = *context.librarian;
    std::shared_ptr<librarian::Device> device = library.getDeviceByPath(drive.toStdString());
    if (!device)
        device = library.addDevice(drive.toStdString());
    if (!device || drive == QLatin1String("/")) {
        std::cerr << "no drive at " << arguments[0].toStdString() << '\n';
        return nullptr;
    }
    auto view = std::make_shared<MigrationView>(drive);
    library.databaseMigrationProgressNotification().addObserver(view->observer);
    context.report
        = [view, drive] { std::cout << "migration progress: " << view->model.migrationProgress(drive) << '\n'; };
    return std::make_unique<MigrateDatabaseJob>(context.librarian, device, embedded);
}
