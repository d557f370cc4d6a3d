// eject [--release-only] DRIVE: releases the drive from the library and, unless
// --release-only, unmounts it through the hot plugger (a mounted volume through
// UDisks2; a folder below --device-roots that is no mount point is a folder
// drive, which unmounts by leaving the hot plugger's registry). Prints
// "drive: gone" or "drive: kept" after the job's messages. An ejection that
// fails for good waits for the DJ's answer in the window; here nobody
// answers, so its reason is printed and the ejection ends, keeping the drive.
#include "libjobs/ejection/ejectdrivejob.h"

#include "library/clientpaths.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "devices/ulvodevicehotplugger.h"

#include "state/propertyvalues.h"

#include "ulvo/pathutils.h"

#include "toolcommand.h"

#include <QFileInfo>
#include <QTimer>

#include <iostream>

namespace
{

// What the job needs besides the library; kept until the tool ends.
struct EjectionServices {
    std::shared_ptr<ulvoDeviceHotPlugger> hotPlugger = std::make_shared<ulvoDeviceHotPlugger>();
    DevicesController devices;
    // Looks for the failure the window would show in its box.
    QTimer failureWatch;
};

constexpr int kFailureWatchMilliseconds = 100;

// Answers a failed ejection as the window's Ok does, after telling why.
void answerFailure(EjectionServices& services, StateMap& map, Job& ejection)
{
    const std::string controller = LibraryClientPaths::kDevicesController;
    if (!PropertyValues::isOn(map.findProperty(controller + "EjectionFailed")))
        return;
    services.failureWatch.stop();
    std::cerr << "error: the drive could not be ejected: "
              << PropertyValues::text(map.findProperty(controller + "EjectionFailureReason")).toStdString() << '\n';
    ejection.requestAbort();
}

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
    auto job = std::make_unique<EjectDriveJob>(
        root, controller, ulvo::refptr<StateMap>(context.stateMap), releaseOnly, false);
    // The job is alive whenever its failure is shown: it waits for the answer.
    EjectDriveJob* ejection = job.get();
    EjectionServices* watched = services.get();
    StateMap* map = context.stateMap;
    services->failureWatch.setInterval(kFailureWatchMilliseconds);
    QObject::connect(&services->failureWatch, &QTimer::timeout,
        [watched, map, ejection]() { answerFailure(*watched, *map, *ejection); });
    services->failureWatch.start();
    context.report = [services, root]() {
        std::cout << "drive: " << (services->hotPlugger->drivePaths().contains(root) ? "kept" : "gone") << '\n';
    };
    return job;
}
