#include "testsupport/realtimehooks.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
    testsupport::installRealtimeHooks();
    // The decks' load steps and timers run on this application's event loop;
    // it outlives every benchmark and goes before the program's statics.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
