#pragma once
// An application for a benchmark that needs Qt's event machinery, owned by
// the benchmark and gone before main returns: one destroyed among the exit
// handlers meets Qt's own statics already gone, and crashed there. None when
// the program has one already.

#include <QCoreApplication>

#include <memory>

namespace bench
{

// `name` must outlive the application (a literal).
template <class Application = QCoreApplication> std::unique_ptr<Application> ownApplication(const char* name)
{
    if (QCoreApplication::instance())
        return nullptr;
    // Qt keeps the count and the arguments for the application's life.
    static int argc = 1;
    static char* argv[] = { nullptr, nullptr };
    argv[0] = const_cast<char*>(name);
    return std::make_unique<Application>(argc, argv);
}

} // namespace bench
