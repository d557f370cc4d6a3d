#pragma once
// The application object the network benchmarks need; the benchmark program
// has none of its own.

#include <QCoreApplication>

namespace networkbench
{

inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench_network";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)application;
}

} // namespace networkbench
