// Sanitizer suppressions of every test program, the program and the tools the
// tests run. Each names the internals of a library the project does not build
// whose reports are false, never a whole library for races: SANITIZERS.md in
// this folder lists them with their reasons, and what hand-offs
// sanitizer_handoffs.cpp makes visible instead.
#if defined(__SANITIZE_THREAD__)
#include "testsupport/unwatchedlibraries.h"

#include <cstddef>

namespace
{

constexpr const char* kRaces =
    // Qt frees the slot objects of connections cut on another thread once
    // no signal runs them any more, counted under its own locks.
    "race:QObjectPrivate::ConnectionData::deleteOrphaned\n"
    // Qt Test's signal spy records a signal emitted on another thread on
    // that thread, and the test reads it later: the spy has no lock (tests
    // only).
    "race:QSignalSpy::appendArgs\n"
    // ThreadWeaver locks a job's mutex under its queue's while it queues
    // the job, and its queue's under a running collection's mutex while the
    // collection queues its elements: the two never hold one job at once.
    "deadlock:ThreadWeaver::Job::aboutToBeQueued\n"
    "";

// Then each library of testsupport/unwatchedlibraries.h: what it does through
// the sanitizer's interceptors is its own. Put together at compile time: the
// sanitizer asks while it starts, before it could run any code of ours.
struct Suppressions {
    char text[4096] {};
};

constexpr Suppressions allSuppressions()
{
    Suppressions all;
    std::size_t used = 0;
    const auto append = [&all, &used](const char* text) {
        while (*text != '\0' && used + 1 < sizeof(all.text))
            all.text[used++] = *text++;
    };
    append(kRaces);
    for (const char* library : testsupport::kUnwatchedLibraries) {
        append("called_from_lib:");
        append(library);
        append("\n");
    }
    return all;
}

constexpr Suppressions kSuppressions = allSuppressions();

} // namespace

extern "C" const char* __tsan_default_suppressions()
{
    return kSuppressions.text;
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// Qt keeps some objects for the life of the process and never frees them at
// exit: the offscreen platform's screens, font and platform-plugin caches, the
// QML engine's type registrations. Qt's frames carry no frame pointers, so only
// the module can be named: leaks allocated through these modules are not
// reported, leaks allocated by our own code directly still are. ThreadWeaver's
// collections allocate an execute wrapper per element in addJob that a
// collection which never runs does not free (the sequence tests build such).
// Qt Quick's scene graph leaves a few objects with those caches of Qt Gui
// (their whole allocation stacks pass through Qt Gui). On an X server, Qt's D-Bus connections leave
// libdbus's message buffers.
// The tools that show a message box add Qt Widgets' caches.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:ThreadWeaver::Collection::addJob\n"
           "leak:libdbus-1.so\n"
           "leak:libqoffscreen.so\n"
           "leak:libQt5Gui.so\n"
           "leak:libQt5Widgets.so\n"
           "leak:libQt5Qml.so\n"
           "leak:libQt5Quick.so\n"
           "leak:libQt5Core.so\n";
}
#endif
