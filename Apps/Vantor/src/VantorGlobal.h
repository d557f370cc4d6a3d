#pragma once
// Process-wide set-up around the application object: thread initializer,
// main-thread naming, the collector's publication and the shut-down order.

#include "ulvo/refcounted.h"
#include "ulvo/thread.h"

#include <memory>

class QCoreApplication;

class VantorGlobal
{
public:
    // Argument the main thread's initializer hooks receive.
    static constexpr int kMainThreadInitializerArgument = 2;

    VantorGlobal();
    ~VantorGlobal();
    VantorGlobal(const VantorGlobal&) = delete;
    VantorGlobal& operator=(const VantorGlobal&) = delete;

    // Installs the thread initializer and runs its hooks for the main thread.
    void init();
    // Publishes the collector on the freshly created application object.
    void initQt(QCoreApplication* application);
    // Runs the main loop; afterwards switches deferred deletion off.
    int run(QCoreApplication* application);
    void deinit();

private:
    ulvo::refptr<ulvo::Thread::ThreadInitializer> m_threadInitializer;
};
