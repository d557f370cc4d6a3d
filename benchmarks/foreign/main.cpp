#include "testsupport/realtimehooks.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// The imports' tag pass runs a queue of its own, which wants an application object.
int main(int argc, char** argv)
{
    testsupport::installRealtimeHooks();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
