// Switching the library browser between two drives with the device switch
// job while the library pools are idle and no job uses a drive (aim: at most
// 20 ms a switch).
#include "libjobs/devices/changecurrentdevicejob.h"

#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "librarian/facade/librarian.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{

void BM_DeviceSwitchWithIdlePools(benchmark::State& state)
{
    QTemporaryDir roots;
    ulvoUtils::path::setAdditionalDeviceRoots({ roots.path() });
    const QString drives[] = { roots.filePath("DriveA"), roots.filePath("DriveB") };
    auto library = std::make_shared<librarian::Librarian>();
    for (const QString& drive : drives) {
        QDir().mkpath(drive);
        if (!library->findOrCreateDeviceForPath(drive.toStdString() + "/x.mp3", true))
            std::abort();
    }
    const ulvo::refptr<LibrarianController> controller(new LibrarianController(library));
    DevicesController devices;
    LibrarianCollectionController collection;
    LibrarianCollectionController preparelist;
    controller->setDevicesController(&devices);
    controller->setCollectionControllers(&collection, &preparelist);
    if (!controller->changeCurrentDevice(QString(), drives[0]))
        std::abort();

    int from = 0;
    for (auto _ : state) {
        const ThreadWeaver::JobPointer job(
            new ChangeCurrentDeviceJob(drives[from], drives[1 - from], ulvo::weakptr<LibrarianController>(controller)));
        job->blockingExecute();
        if (job->status() != ThreadWeaver::JobInterface::Status_Success)
            std::abort();
        from = 1 - from;
    }
    ulvoUtils::path::setAdditionalDeviceRoots({});
}

} // namespace

BENCHMARK(BM_DeviceSwitchWithIdlePools)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
