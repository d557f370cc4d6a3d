// Sanitizer suppressions of every test program, the program and the tools the
// tests run. Each names the internals of a library the project does not build
// whose reports are false, never a whole library for races: docs/sanitizers.md
// lists them with their reasons, and what hand-offs
// sanitizer_handoffs.cpp makes visible instead.
#if defined(__SANITIZE_THREAD__)
#include "testsupport/unwatchedlibraries.h"

#include <cstddef>

namespace
{

constexpr const char* kRaces =
    // ThreadWeaver locks a job's mutex under its queue's while it queues
    // the job, and its queue's under a running collection's mutex while the
    // collection queues its elements: the two never hold one job at once.
    "deadlock:ThreadWeaver::Job::aboutToBeQueued\n"
    // A task of a job's private queue (CallTask) counts its references in a
    // block of Qt's, which the last strong reference's deleter reads: on a
    // ThreadWeaver thread that let go of the task, which then drops its weak
    // count in ThreadWeaver's own code (unseen) before the thread that queued
    // the task frees the block as the last weak holder. Only that deleter's
    // own reads, as the top frame: what it calls (the task's destruction,
    // its call's captures) is still watched (CallTaskRaces plants a race
    // there and expects it reported).
    "race_top:QtSharedPointer::ExternalRefCountWithCustomDeleter<CallTask, QtSharedPointer::NormalDeleter>::deleter\n"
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
// A module unloaded before the leak check at exit takes the pointers its
// globals held with it (what they held looks leaked) and leaves its frames
// without a name, which no suppression can match: Mesa unloads its OpenGL
// driver when Qt closes the X connection. Instrumented programs keep every
// module loaded to the end (the module's destructors still run at exit).
extern "C" int dlclose(void*) noexcept
{
    return 0;
}

// Leaks of objects Qt and the libraries below it keep for the life of the
// process, named by the Qt function that makes them (Qt's frames carry no
// frame pointers: a stack ends at the first of them), or by the module of a
// library without symbols. A leak of the project's own objects is still
// reported (its stack starts in the project's code): what Qt allocates for
// such an object goes with it as an indirect leak.
extern "C" const char* __lsan_default_suppressions()
{
    return
        // The platform's screens, with what hangs on them.
        "leak:QWindowSystemInterface::handleScreenAdded\n"
        "leak:QPlatformScreen::QPlatformScreen\n"
        "leak:QScreen::QScreen\n"
        // The offscreen platform plug-in's own objects (no symbols).
        "leak:libqoffscreen.so\n"
        // Qt Quick's pointer device for each touch device, kept for the
        // process's life.
        "leak:QQuickPointerDevice::touchDevice\n"
        // A weak pointer's count block: only ever indirect, held by a leaked
        // object (reported itself). Nothing that points back at its object
        // (a QObject's private part does) may be named here: what a suppressed
        // block reaches is not reported either.
        "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
        // Qt Quick's OpenGL renderer keeps what it adds to a clip node of its
        // own copy of the scene; a renderer that goes with nodes left frees
        // the nodes but not that.
        "leak:QSGBatchRenderer::Renderer::nodeWasAdded\n"
        // On an X server: Qt's D-Bus connections leave libdbus's buffers
        // (named by module: its frames have no symbols).
        "leak:libdbus-1.so\n";
}
#endif
