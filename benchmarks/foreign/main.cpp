#include "testsupport/realtimehooks.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

// The imports' tag pass runs a queue of its own, which wants an application object.
int main(int argc, char** argv)
{
    testsupport::installRealtimeHooks();
    QCoreApplication app(argc, argv);
    // The files are empty: the tag pass's warning for each is not what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.*.warning=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
