// Building and tearing down the library browser's tree "/Client/Librarian"
// with the program's children and 4 decks on an open library, as the client
// makes it. Targets: at most 25 ms each.
#include "browserapplication.h"
#include "client/VantorLibrarianChildren.h"

#include "library/librarycontrol/librariancontroller.h"

#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"

#include "ulvo/wallclocktimeservice.h"
#include "ulvo/filefactory.h"
#include "ulvo/timeservice.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

using IdleThreadTimeService = ulvo::WallClockTimeService;

// A client node with the desktop's configuration of 4 decks and every
// foreign library, and a librarian whose library is open.
struct OpenLibrary {
    OpenLibrary()
    {
        map = ulvo::refptr<StateMap>(new StateMap(new TranslatorFactory, nullptr, true));
        map->captureIdleThreadId();
        for (const char* key : { "IntegrateITunes", "IntegrateSerato", "IntegrateTraktor", "IntegrateRekordBox",
                 "ZoneOut", "ZVX7000Support" })
            map->registerProperty(
                std::string("/Configuration/") + key, StringTranslator::createInitialState("True", false), true);
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("4", false), true);
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        QDir(folder.path()).mkpath(QStringLiteral("Library"));
        librarian = std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
        if (!librarian->addDefaultDevice(libraryPath())) {
            std::fprintf(stderr, "benchmark: the library could not be opened\n");
            std::exit(1);
        }
        children
            = std::make_unique<VantorLibrarianChildren>(map.get(), &timer, librarian, ulvo::weakptr<JobController>());
    }

    std::string libraryPath() const { return folder.path().toStdString() + "/Library"; }

    ulvo::refptr<LibrarianController> build()
    {
        LibrarianControllerSetup setup;
        setup.timer = &timer;
        setup.librarian = librarian;
        setup.defaultDevicePath = libraryPath();
        setup.children = children.get();
        return ulvo::refptr<LibrarianController>(new LibrarianController(client.get(), map.get(), setup));
    }

    static void tearDown(ulvo::refptr<LibrarianController>& controller)
    {
        controller->prepareExit();
        LibrarianController* const held = controller.detach();
        held->releaseNow();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<QCoreApplication> application = browserbench::makeApplication();
    QTemporaryDir folder;
    IdleThreadTimeService timer;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    std::shared_ptr<librarian::Librarian> librarian;
    std::unique_ptr<VantorLibrarianChildren> children;
};

void BM_BuildTree(benchmark::State& state)
{
    OpenLibrary library;
    for (auto _ : state) {
        ulvo::refptr<LibrarianController> controller = library.build();
        state.PauseTiming();
        OpenLibrary::tearDown(controller);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_TearDownTree(benchmark::State& state)
{
    OpenLibrary library;
    for (auto _ : state) {
        state.PauseTiming();
        ulvo::refptr<LibrarianController> controller = library.build();
        state.ResumeTiming();
        OpenLibrary::tearDown(controller);
    }
}
BENCHMARK(BM_TearDownTree)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
