#include "VantorGlobal.h"

#include "ulvo/garbagecollection.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>
#include <QTimer>

#include <atomic>

#include <pthread.h>

namespace
{

class Tracked : public ulvo::refcounted
{
public:
    explicit Tracked(std::atomic<bool>& destroyed)
        : m_destroyed(destroyed)
    {
    }
    ~Tracked() override { m_destroyed = true; }

private:
    std::atomic<bool>& m_destroyed;
};

std::string currentThreadName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

} // namespace

TEST(VantorGlobal, InitInstallsTheThreadInitializerAndDeinitRemovesIt)
{
    VantorGlobal global;
    ASSERT_FALSE(ulvo::Thread::globalThreadInitializer());

    global.init();
    EXPECT_TRUE(ulvo::Thread::globalThreadInitializer());
    EXPECT_EQ(currentThreadName(), "Vantor Main Thr"); // the kernel keeps 15 bytes

    global.deinit();
    EXPECT_FALSE(ulvo::Thread::globalThreadInitializer());
}

TEST(VantorGlobal, InitQtPublishesTheCollectorOnTheApplication)
{
    ulvo::GarbageCollection collector(100);
    VantorGlobal global;
    global.initQt(QCoreApplication::instance());
    EXPECT_EQ(ulvo::GarbageCollection::fromApplication(QCoreApplication::instance()), &collector);
}

TEST(VantorGlobal, RunSwitchesDeferredDeletionOffWhenTheEventLoopEnds)
{
    ulvo::GarbageCollection collector(100);
    VantorGlobal global;
    QCoreApplication* application = QCoreApplication::instance();

    std::atomic<bool> destroyedDuringLoop { false };
    bool releaseReturnedFirst = false;
    QTimer::singleShot(0, application, [&] {
        ulvo::refptr<Tracked> object(new Tracked(destroyedDuringLoop));
        object.reset();
        releaseReturnedFirst = !destroyedDuringLoop;
        QCoreApplication::exit(3);
    });

    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.info=true"));
    QStringList messages;
    int result = 0;
    {
        const testsupport::LogCapture log;
        result = global.runEventLoop(application);
        messages = log.captured();
    }
    QLoggingCategory::setFilterRules(QString());

    EXPECT_EQ(result, 3);
    EXPECT_TRUE(releaseReturnedFirst) << "while the loop ran, releases were deferred";
    EXPECT_TRUE(collector.isDisabled());
    EXPECT_TRUE(messages.contains(QStringLiteral("ulvo.vantor: Vantor shutting down...")));

    // From now on a last release destroys its object before it returns.
    std::atomic<bool> destroyedAfterLoop { false };
    ulvo::refptr<Tracked> object(new Tracked(destroyedAfterLoop));
    object.reset();
    EXPECT_TRUE(destroyedAfterLoop);
}
