#pragma once
// The one application object of bench_jobs, made by whichever benchmark runs
// first.

#include <QCoreApplication>

inline void ensureBenchApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "bench_jobs";
    static char* argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
}
