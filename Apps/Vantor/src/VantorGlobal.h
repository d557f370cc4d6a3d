#pragma once
// Process-wide set-up around the application object: thread initializer,
// log forwarding, main-thread naming, the sound engine's voice block size,
// the collector's publication and the shut-down order.

#include "ulvo/refcounted.h"
#include "ulvo/thread.h"

#include <memory>

class DebugSocketClient;
class HighPerformanceTimer;
class QuitSignalNotifier;
class QCoreApplication;
class VantorApplication;

class VantorGlobal
{
public:
    // Argument the main thread's initializer hooks receive.
    static constexpr int kMainThreadInitializerArgument = 2;

    VantorGlobal();
    ~VantorGlobal();
    VantorGlobal(const VantorGlobal&) = delete;
    VantorGlobal& operator=(const VantorGlobal&) = delete;

    // Installs the thread initializer and runs its hooks for the main thread;
    // creates the log forwarder (to 127.0.0.1:45454 until the switches are
    // read); sets the sound engine's voice block size for the built-in parts
    // (ZqVoiceManager::blockSizeFor), before any instance exists.
    void init();
    // Publishes the collector on the freshly created application object and
    // hands the command line to the log forwarder.
    void initQt(QCoreApplication* application);
    // Creates and initialises the application (VantorApp), hands it the quit
    // property "/Client/Quit", turns SIGINT and SIGTERM into quit requests,
    // runs the main loop and deletes the application again. Returns the
    // event loop's result. Signals after the loop, while the application is
    // torn down and its state saved, end nothing: their handlers stay until
    // this object goes, after the application object.
    int run(VantorApplication* application);
    // Runs the main loop; afterwards switches deferred deletion off, so that
    // every release from then on deletes at once, in release order.
    int runEventLoop(QCoreApplication* application);
    void deinit();

    DebugSocketClient* debugSocketClient() const { return m_debugSocketClient.get(); }

private:
    ulvo::refptr<ulvo::Thread::ThreadInitializer> m_threadInitializer;
    // Measures the process's life from init to deinit.
    std::unique_ptr<HighPerformanceTimer> m_lifetimeTimer;
    std::unique_ptr<DebugSocketClient> m_debugSocketClient;
    std::unique_ptr<QuitSignalNotifier> m_quitSignals;
};
