#include "VantorGlobal.h"

#include "VantorApplication.h"
#include "app/QuitSignalNotifier.h"
#include "app/VantorApp.h"
#include "debug/DebugSocketClient.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqvoice.h"
#include "ulvo/garbagecollection.h"
#include "ulvo/logging.h"
#include "ulvo/timing.h"
#include "state/state.h"
#include "state/statemap.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>
#include <QTimer>

namespace
{

// The application needs no per-thread set-up yet; the hooks stay empty.
class VantorThreadInitializer final : public ulvo::Thread::ThreadInitializer
{
public:
    void initializeThread(int) override { }
    void uninitializeThread(int) override { }
};

} // namespace

VantorGlobal::VantorGlobal()
{
    // Before anything of the state tree exists.
    StateAllocator::initialize();
}

VantorGlobal::~VantorGlobal()
{
    if (m_threadInitializer)
        deinit();
    // After everything that used states is gone.
    StateAllocator::deinitialize();
}

void VantorGlobal::init()
{
    m_threadInitializer = ulvo::refptr<ulvo::Thread::ThreadInitializer>(new VantorThreadInitializer);
    ulvo::Thread::setGlobalThreadInitializer(m_threadInitializer);
    m_threadInitializer->initializeThread(kMainThreadInitializerArgument);
    m_debugSocketClient
        = std::make_unique<DebugSocketClient>(QHostAddress(QHostAddress::LocalHost), DebugSocketClient::kDefaultPort);
    m_lifetimeTimer = std::make_unique<HighPerformanceTimer>(QStringLiteral("Lifetime"));
    ulvo::Thread::setCurrentThreadName("Vantor Main Thread");
    // Before the first sound-engine instance makes its voice pool: blocks big
    // enough for the voices of every built-in part.
    if (!ZqVoiceManager::setMaxVoiceBytes(ZqVoiceManager::blockSizeFor(ZqPartFactory::builtIn())))
        qCWarning(log_vantor) << "The sound engine's voice blocks keep their size of" << ZqVoiceManager::maxVoiceBytes()
                              << "bytes";
}

void VantorGlobal::initQt(QCoreApplication* application)
{
    if (ulvo::GarbageCollection* collector = ulvo::GarbageCollection::s_theGarbageCollection.load())
        collector->publishOn(application);
    if (m_debugSocketClient)
        m_debugSocketClient->parseCommandLineArguments(QCoreApplication::arguments());
}

int VantorGlobal::run(VantorApplication* application)
{
    m_quitSignals = std::make_unique<QuitSignalNotifier>();
    auto app = std::make_unique<VantorApp>();
    app->initialize();
    const ulvo::refptr<Property> quit = app->stateMap()->getProperty("/Client/Quit");
    application->setQuitProperty(quit.get());
    // A quit the interface asked for while it was loaded went to an event
    // loop that was not running yet: it is asked for again inside it.
    const ulvo::refptr<Translator> quitTranslator = quit->translator();
    if (const auto* quitState = dynamic_cast<const TwoStateTranslator*>(quitTranslator.get());
        quitState && quitState->state())
        QTimer::singleShot(0, application, &QCoreApplication::quit);
    m_quitSignals->deliver();
    const int result = runEventLoop(application);
    m_quitSignals->stopDelivering();
    app.reset();
    application->setQuitProperty(nullptr);
    if (const int late = m_quitSignals->takeLateSignals(); late > 0)
        qCInfo(log_vantor) << "Quit signals while shutting down:" << late << "(the shut-down went on)";
    qCInfo(log_vantor).noquote() << QStringLiteral("Vantor shut down. Return code %1").arg(result);
    return result;
}

int VantorGlobal::runEventLoop(QCoreApplication* application)
{
    const int result = application->exec();
    qCInfo(log_vantor) << "Vantor shutting down...";
    if (ulvo::GarbageCollection* collector = ulvo::GarbageCollection::s_theGarbageCollection.load())
        collector->disableGC();
    return result;
}

void VantorGlobal::deinit()
{
    m_lifetimeTimer.reset();
    m_debugSocketClient.reset();
    if (!m_threadInitializer)
        return;
    m_threadInitializer->uninitializeThread(kMainThreadInitializerArgument);
    m_threadInitializer.reset();
    ulvo::Thread::setGlobalThreadInitializer(nullptr);
}
