// eject [--release-only] DRIVE: releases the drive from the library and, unless
// --release-only, unmounts it through the hot plugger (a mounted volume through
// UDisks2; a folder below --device-roots that is no mount point is a folder
// drive, which unmounts by leaving the hot plugger's registry). Prints
// "drive: gone" or "drive: kept" after the job's messages.
#include "libjobs/ejection/ejectdrivejob.h"

#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "devices/ulvodevicehotplugger.h"

#include "ulvo/pathutils.h"

#include "toolcommand.h"

#include <QFileInfo>

#include <iostream>

namespace
{

// What the job needs besides the library; kept until the tool ends.
struct EjectionServices {
    std::shared_ptr<ulvoDeviceHotPlugger> hotPlugger = std::make_shared<ulvoDeviceHotPlugger>();
    DevicesController devices;
};

} // namespace

std::unique_ptr<Job> makeEject(ToolContext& context, const QStringList& given)
{
    QStringList arguments = given;
    const bool releaseOnly = !arguments.isEmpty() && arguments.first() == QLatin1String("--release-only");
    if (releaseOnly)
        arguments.removeFirst();
    if (arguments.size() != 1)
        return nullptr;
    const QString root = ulvoUtils::path::getRootFromPath(QFileInfo(arguments[0]).absoluteFilePath());
    if (root == QLatin1String("/")) {
        std::cerr << "not a drive: " << arguments[0].toStdString() << '\n';
        return nullptr;
    }
    auto services = std::make_shared<EjectionServices>();
    services->hotPlugger->rescan();
    if (!services->hotPlugger->drivePaths().contains(root) && !services->hotPlugger->addFolderDrive(root)) {
        std::cerr << "no drive at " << root.toStdString() << '\n';
        return nullptr;
    }
    DevicesController::BlockerSources sources;
    sources.stateMap = context.stateMap;
    services->devices.setBlockerSources(sources);
    // The job keeps the controller alive while it runs.
    const ulvo::refptr<LibrarianController> controller(new LibrarianController(context.librarian));
    controller->setHotPlugger(services->hotPlugger);
    controller->setDevicesController(&services->devices);
    context.report = [services, root]() {
        std::cout << "drive: " << (services->hotPlugger->drivePaths().contains(root) ? "kept" : "gone") << '\n';
    };
    return std::make_unique<EjectDriveJob>(
        root, controller, ulvo::refptr<StateMap>(context.stateMap), releaseOnly, false);
}
