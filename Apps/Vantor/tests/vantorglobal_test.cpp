#include "VantorGlobal.h"

#include "soundengine/framework/zqinstance.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqvoice.h"
#include "ulvo/garbagecollection.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>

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

// What the program sets up before its engine: voice blocks for every
// built-in part, so a program's instance makes a `Sampler` and a
// `SuperAnalog` (whose voices pass the default 2048 bytes).
TEST(VantorGlobal, InitSizesTheVoiceBlocksSoTheProgramMakesEveryBuiltInSynth)
{
    const int saved = ZqVoiceManager::maxVoiceBytes();
    ASSERT_TRUE(ZqVoiceManager::setMaxVoiceBytes(ZqVoiceManager::kDefaultVoiceBytes));
    {
        // At the default size the factory makes no Sampler.
        ZqInstance before(ZqStreamInfo { 2, 2 });
        const std::string text = "<ZqPatch><ZqPart Type='Sampler'/></ZqPatch>";
        const std::unique_ptr<ZqPatch> patch = before.createPatch(text.c_str(), static_cast<long>(text.size() + 1));
        EXPECT_TRUE(!patch || !patch->getPartPointer(0));
    }
    VantorGlobal global;
    global.init();
    EXPECT_EQ(ZqVoiceManager::maxVoiceBytes(), ZqVoiceManager::blockSizeFor(ZqPartFactory::builtIn()));
    EXPECT_GT(ZqVoiceManager::maxVoiceBytes(), ZqVoiceManager::kDefaultVoiceBytes);
    {
        ZqInstance instance(ZqStreamInfo { 2, 2 });
        for (const char* type : { "Sampler", "SuperAnalog" }) {
            const std::string text = std::string("<ZqPatch><ZqPart Type='") + type + "'/></ZqPatch>";
            std::unique_ptr<ZqPatch> patch = instance.createPatch(text.c_str(), static_cast<long>(text.size() + 1));
            ASSERT_NE(patch, nullptr) << type;
            ASSERT_NE(patch->getPartPointer(0), nullptr) << type;
            EXPECT_EQ(patch->getPartType(0), type);
        }
    }
    global.deinit();
    ASSERT_TRUE(ZqVoiceManager::setMaxVoiceBytes(saved));
}
