// switch FROM TO: makes the device FROM (a drive folder, or "/" for the
// computer) the library browser's current device, then switches to TO (an
// empty TO: no device) with the device switch job, as the devices view does.
// Prints "current device: PATH" after the job.
#include "toolcommand.h"

#include "libjobs/devices/changecurrentdevicejob.h"

#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"

#include <QFileInfo>

#include <iostream>
#include <string>
#include <vector>

namespace
{

// The controllers the switch works with, for the tool's run.
struct SwitchControllers {
    explicit SwitchControllers(const std::shared_ptr<librarian::Librarian>& librarian, JobController* jobs)
        : librarianController(new LibrarianController(librarian))
    {
        librarianController->setDevicesController(&devices);
        librarianController->setCollectionControllers(&collection, &preparelist);
        librarianController->setJobController(ulvo::refptr<JobController>(jobs));
        DevicesController::BlockerSources sources;
        sources.jobController = ulvo::refptr<JobController>(jobs);
        devices.setBlockerSources(sources);
    }

    ulvo::refptr<LibrarianController> librarianController;
    DevicesController devices;
    LibrarianCollectionController collection;
    LibrarianCollectionController preparelist;
};

QString devicePath(const QString& argument)
{
    return argument.isEmpty() ? argument : QFileInfo(argument).absoluteFilePath();
}

} // namespace

std::unique_ptr<Job> makeSwitch(ToolContext& context, const QStringList& arguments)
{
    if (arguments.size() != 2 || arguments[0].isEmpty())
        return nullptr;
    const QString from = devicePath(arguments[0]);
    const QString to = devicePath(arguments[1]);
    // Both drives' libraries are written by the switch (TO empty: no device).
    std::vector<std::string> drives { from.toStdString() };
    if (!to.isEmpty())
        drives.push_back(to.toStdString());
    if (!holdDriveLibrariesForRun(context, drives))
        return nullptr;
    auto controllers = std::make_shared<SwitchControllers>(context.librarian, context.jobController);
    if (!controllers->librarianController->changeCurrentDevice(QString(), from)) {
        std::cerr << "no device at " << from.toStdString() << '\n';
        return nullptr;
    }
    context.blocking = true;
    context.report = [controllers] {
        std::cout << "current device: " << controllers->librarianController->currentDevicePath().toStdString() << '\n';
    };
    return std::make_unique<ChangeCurrentDeviceJob>(
        from, to, ulvo::weakptr<LibrarianController>(controllers->librarianController));
}
