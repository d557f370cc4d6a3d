// Sanitizer suppressions of every test program, the program and the tools the tests run.
#if defined(__SANITIZE_THREAD__)
// Qt, GLib and ThreadWeaver are not built with ThreadSanitizer: their
// internal locking (futex-based mutexes, event posting through GLib, the job
// queue's Qt mutexes, Qt Gui's image scaling spread over the Qt thread pool,
// Qt D-Bus's connection thread)
// is invisible to it, so accesses ordered by a Qt event, the Qt thread pool,
// Qt Quick's render thread (which takes over the scene graph's objects under
// Qt's locking) or the job queue look racy. Races whose stacks pass
// through these libraries are suppressed; ours stay reported.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt5Core.so\n"
           "race:libQt5Gui.so\n"
           "race:libQt5DBus.so\n"
           "race:libQt5Quick.so\n"
           "race:libglib-2.0.so\n"
           "race:libKF5ThreadWeaver.so\n";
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
