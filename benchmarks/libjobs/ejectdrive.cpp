// Ejecting an idle folder-backed drive that holds a library: the ejection job
// (run on the benchmark's thread) releases the library's device and has the
// hot plugger unmount the drive. No pause falls on this path; the library is
// made again outside the timing for each run.
#include "libjobs/ejection/ejectdrivejob.h"

#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "devices/ulvodevicehotplugger.h"

#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{

void BM_EjectIdleFolderDrive(benchmark::State& state)
{
    // The hot plugger's thread needs the application object.
    static int argc = 1;
    static char name[] = "bench_libjobs";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    Q_UNUSED(application)
    QTemporaryDir folder;
    const QString roots = folder.filePath("Drives");
    const QString drive = roots + "/Stick";
    QDir(folder.path()).mkpath("Drives/Stick");
    ulvoUtils::path::setAdditionalDeviceRoots({ roots });
    const auto librarian = std::make_shared<librarian::Librarian>();
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    ulvoDeviceHotPlugger::Options options;
    options.watchSystem = false;
    const auto hotPlugger = std::make_shared<ulvoDeviceHotPlugger>(options);
    DevicesController devices;
    DevicesController::BlockerSources sources;
    sources.stateMap = map.get();
    devices.setBlockerSources(sources);
    const ulvo::refptr<LibrarianController> controller(new LibrarianController(librarian));
    controller->setHotPlugger(hotPlugger);
    controller->setDevicesController(&devices);

    for (auto _ : state) {
        state.PauseTiming();
        if (!librarian->findOrCreateDeviceForPath(drive.toStdString(), true) || !hotPlugger->addFolderDrive(drive))
            std::abort();
        EjectDriveJob job(drive, controller, map, false, false);
        state.ResumeTiming();
        job.blockingExecute();
        if (job.status() != ThreadWeaver::JobInterface::Status_Success)
            std::abort();
    }
    ulvoUtils::path::setAdditionalDeviceRoots({});
}
BENCHMARK(BM_EjectIdleFolderDrive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
