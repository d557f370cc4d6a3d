#pragma once
// The application the browser benchmarks' Qt objects need. Made as the first
// member of a fixture, so that it exists before any member starts a timer (a
// time service's tick starts in its constructor).

#include <QCoreApplication>

#include <memory>

namespace browserbench
{

// Null when the process has an application already.
inline std::unique_ptr<QCoreApplication> makeApplication()
{
    if (QCoreApplication::instance())
        return nullptr;
    static int argc = 1;
    static char name[] = "bench_browser";
    static char* argv[] = { name, nullptr };
    return std::make_unique<QCoreApplication>(argc, argv);
}

} // namespace browserbench
