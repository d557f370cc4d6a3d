#include "testsupport/realtimehooks.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    // Benchmarks that promise a real-time path count its allocations, locks
    // and log calls with ulvo::RealtimeScope.
    testsupport::installRealtimeHooks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
