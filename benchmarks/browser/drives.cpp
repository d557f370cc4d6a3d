// The librarian controller's drive facts and hot-plug handling over
// folder-backed drives below a temporary device root. Targets: a local
// drive's facts at most 5 µs a call (the hot plugger answers from what it
// read when the drive came, not from the mount table); a pulled drive
// handled by the controller (lists, device, rebuild) within 50 ms.
#include "browserapplication.h"
#include "library/librarycontrol/librariancontroller.h"

#include "devices/ulvodevicehotplugger.h"

#include "librarian/facade/librarian.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace
{

struct Drives {
    Drives()
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ roots.path() });
        ulvoDeviceHotPlugger::Options options;
        options.watchSystem = false;
        plugger = std::make_shared<ulvoDeviceHotPlugger>(options);
        for (int i = 0; i < 8; ++i) {
            const QString drive = roots.path() + "/Drive" + QString::number(i);
            QDir().mkpath(drive);
            plugger->addFolderDrive(drive);
        }
        librarian = std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
        controller = ulvo::refptr<LibrarianController>(new LibrarianController(librarian));
        controller->setHotPlugger(plugger);
        plugger->addObserver(controller.get());
    }
    ~Drives()
    {
        plugger->removeObserver(controller.get());
        controller = {};
        ulvoUtils::path::setAdditionalDeviceRoots({});
    }

    std::unique_ptr<QCoreApplication> application = browserbench::makeApplication();
    QTemporaryDir roots;
    std::shared_ptr<ulvoDeviceHotPlugger> plugger;
    std::shared_ptr<librarian::Librarian> librarian;
    ulvo::refptr<LibrarianController> controller;
};

// One call of each local fact, for a file on the last of 8 drives.
void BM_LocalDriveFacts(benchmark::State& state)
{
    Drives drives;
    const QString file = drives.roots.path() + "/Drive7/Music/Artist/a.mp3";
    for (auto _ : state) {
        benchmark::DoNotOptimize(drives.controller->fileSystemType(file));
        benchmark::DoNotOptimize(drives.controller->isReadOnly(file));
        benchmark::DoNotOptimize(drives.controller->deviceType(file));
        benchmark::DoNotOptimize(drives.controller->deviceName(file));
        benchmark::DoNotOptimize(drives.controller->fileSizeLimit(file));
    }
    // Seconds per fact.
    state.counters["per_call"]
        = benchmark::Counter(5, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LocalDriveFacts);

// A drive pulled out, until the controller has handled it on its thread.
void BM_PulledDriveReachesTheController(benchmark::State& state)
{
    Drives drives;
    const QString drive = drives.roots.path() + "/Pulled";
    QDir().mkpath(drive);
    for (auto _ : state) {
        state.PauseTiming();
        drives.plugger->addFolderDrive(drive);
        while (!drives.controller->ejectableDrivePaths().contains(drive))
            QCoreApplication::processEvents();
        state.ResumeTiming();
        drives.plugger->removeFolderDrive(drive);
        while (drives.controller->ejectableDrivePaths().contains(drive) || drives.controller->isChangingDevices())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_PulledDriveReachesTheController)->Unit(benchmark::kMillisecond);

} // namespace
