#include "statetestsupport.h"

#include "state/files/debugcontroller.h"

#include "ulvo/logging.h"

// The debug controller is tried on one of the family's categories.
Q_DECLARE_LOGGING_CATEGORY(log_vantor_gui)

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <thread>

#include <sys/stat.h>

using namespace statetest;

Q_LOGGING_CATEGORY(debugTestSwitches, "ulvo.test.switches", QtWarningMsg)
Q_LOGGING_CATEGORY(debugTestSaved, "ulvo.test.saved", QtWarningMsg)
Q_LOGGING_CATEGORY(debugTestWorker, "ulvo.test.worker", QtWarningMsg)

namespace
{

struct DebugControllerTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    QTemporaryDir dir;
    QString stateFile = dir.filePath("VantorDebugState.json");

    ulvo::refptr<DebugController> makeController(StateMap* target)
    {
        return ulvo::refptr<DebugController>(new DebugController(nullptr, target, stateFile));
    }
    QString switches(StateMap* target, const char* name)
    {
        return StringTranslator::stringFromState(target->getProperty(std::string("/Debug/") + name)->state());
    }
    void setSwitches(StateMap* target, const char* name, const char* value)
    {
        auto* translator
            = dynamic_cast<StringTranslator*>(target->getProperty(std::string("/Debug/") + name)->translator().get());
        ASSERT_TRUE(translator);
        translator->setString(value);
    }
};

} // namespace

TEST_F(DebugControllerTest, ExistingCategoriesGetTheirSwitchesAtOnce)
{
    log_vantor_gui(); // the category exists before the controller
    debugTestSwitches();
    ulvo::refptr<DebugController> controller = makeController(map.get());
    EXPECT_EQ(switches(map.get(), "ulvo.vantor.gui"), "0011");
    EXPECT_EQ(switches(map.get(), "ulvo.test.switches"), "0011");

    setSwitches(map.get(), "ulvo.test.switches", "1111");
    EXPECT_TRUE(debugTestSwitches().isDebugEnabled());
    EXPECT_TRUE(debugTestSwitches().isInfoEnabled());

    for (const char* ignored : { "011", "00000", "" }) {
        setSwitches(map.get(), "ulvo.test.switches", ignored);
        EXPECT_TRUE(debugTestSwitches().isDebugEnabled()) << ignored;
    }
    setSwitches(map.get(), "ulvo.test.switches", "abcd"); // four characters: every one that is not "1" is off
    EXPECT_FALSE(debugTestSwitches().isWarningEnabled());
    setSwitches(map.get(), "ulvo.test.switches", "0000");
    EXPECT_FALSE(debugTestSwitches().isCriticalEnabled());
    EXPECT_FALSE(debugTestSwitches().isInfoEnabled());
}

TEST_F(DebugControllerTest, SwitchesAreSavedAndAppliedInTheNextRun)
{
    debugTestSaved();
    {
        ulvo::refptr<DebugController> controller = makeController(map.get());
        setSwitches(map.get(), "ulvo.test.saved", "1101");
    }
    ASSERT_TRUE(QFile::exists(stateFile));
    // Back to the default, as in a new process.
    const_cast<QLoggingCategory&>(debugTestSaved()).setEnabled(QtDebugMsg, false);
    const_cast<QLoggingCategory&>(debugTestSaved()).setEnabled(QtInfoMsg, false);

    ulvo::refptr<StateMap> next = makeMap();
    ulvo::refptr<DebugController> controller = makeController(next.get());
    EXPECT_EQ(switches(next.get(), "ulvo.test.saved"), "1101");
    EXPECT_TRUE(debugTestSaved().isDebugEnabled());
    EXPECT_TRUE(debugTestSaved().isInfoEnabled());
    EXPECT_FALSE(debugTestSaved().isWarningEnabled());
}

TEST_F(DebugControllerTest, CategoryFromAWorkerThreadWaitsForTheEventLoop)
{
    ulvo::refptr<DebugController> controller = makeController(map.get());
    std::thread worker([] { debugTestWorker(); });
    worker.join();
    EXPECT_FALSE(map->propertyExists("/Debug/ulvo.test.worker"));
    QCoreApplication::processEvents();
    EXPECT_EQ(switches(map.get(), "ulvo.test.worker"), "0011");
}

TEST_F(DebugControllerTest, FilterIsRemovedWithTheController)
{
    QLoggingCategory::CategoryFilter before = QLoggingCategory::installFilter(nullptr);
    QLoggingCategory::installFilter(before);
    {
        ulvo::refptr<DebugController> controller = makeController(map.get());
    }
    QLoggingCategory::CategoryFilter after = QLoggingCategory::installFilter(nullptr);
    QLoggingCategory::installFilter(after);
    EXPECT_EQ(after, before);
    QLoggingCategory late("ulvo.test.afterwards");
    EXPECT_TRUE(late.isWarningEnabled());
}

TEST_F(DebugControllerTest, AStateFileThatIsAFifoIsNeitherReadNorWritten)
{
    // A FIFO without a writer: reading returns at once, saving leaves it a FIFO.
    ASSERT_EQ(::mkfifo(QFile::encodeName(stateFile).constData(), 0600), 0);
    LogCapture log;
    {
        ulvo::refptr<DebugController> controller = makeController(map.get());
        EXPECT_EQ(log.count("not a regular file; nothing is read"), 1);
    }
    EXPECT_EQ(log.count("nothing is saved"), 1);
    EXPECT_TRUE(log.contains("Debug switches could not be saved"));
    struct stat info {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(stateFile).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(DebugControllerTest, CategoriesNamedLikePathStepsGetNoSwitch)
{
    ulvo::refptr<DebugController> controller = makeController(map.get());
    for (const char* name : { ".", "..", "ulvo/test" }) {
        QLoggingCategory category(name);
        controller->initCategory(&category);
        EXPECT_FALSE(map->propertyExists(std::string("/Debug/") + name)) << name;
    }
}
