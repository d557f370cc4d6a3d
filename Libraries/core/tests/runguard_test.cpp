#include "testsupport/besideprogram.h"
#include "ulvo/runguard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include <unistd.h>

#ifndef ULVO_INSTANCEGUARD_PATH
#error "ULVO_INSTANCEGUARD_PATH must name the instanceguard helper program"
#endif

namespace
{

// Generous: a helper process starts slowly under a sanitizer on a busy machine.
constexpr int kTimeoutMs = 60000;

// How a helper is started: whether it shows the box, the temporary folder
// it is given (empty: the test's own) and its lock file (empty: none).
struct HelperStart {
    bool withMessage = false;
    QString temporaryFolder;
    QString lockFile;
};

// Each test guards its own key and lock file, so tests may run in parallel
// and beside a running program; the system objects of the key are removed
// afterwards.
class RunGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static std::atomic<int> counter { 0 };
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_key = QStringLiteral("ULVO.Vantor.test.%1.%2.%3").arg(::getpid()).arg(counter++).arg(info->name());
        ASSERT_TRUE(m_folder.isValid());
        m_lockFile = m_folder.filePath(QStringLiteral("instance.lock"));
    }

    void TearDown() override
    {
        // Helpers let go of what they hold as they quit; one that does not is killed.
        for (auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->write("quit\n");
                process->closeWriteChannel();
                if (!process->waitForFinished(kTimeoutMs))
                    process->kill();
                process->waitForFinished(kTimeoutMs);
            }
        }
        removeNamedObjects();
        // A killed helper's objects are named after its temporary folder.
        for (const QTemporaryDir* folder : { &m_firstTemporary, &m_secondTemporary }) {
            const QByteArray own = qgetenv("TMPDIR");
            const bool hadOwn = qEnvironmentVariableIsSet("TMPDIR");
            qputenv("TMPDIR", QFile::encodeName(folder->path()));
            removeNamedObjects();
            if (hadOwn)
                qputenv("TMPDIR", own);
            else
                qunsetenv("TMPDIR");
        }
    }

    // Removes the key's named objects as this process's temporary folder names them.
    void removeNamedObjects() const
    {
        // Taking a semaphore over in create mode makes its destruction remove
        // it: the guard's and the one the shared memory names after its key.
        const QString memoryKey = RunGuard::generateKeyHash(m_key, "_sharedmemKey");
        QSystemSemaphore(RunGuard::generateKeyHash(m_key, "_memLockKey"), 1, QSystemSemaphore::Create);
        {
            QSharedMemory leftover(memoryKey);
            if (leftover.attach())
                leftover.detach();
        }
        QSystemSemaphore(memoryKey, 1, QSystemSemaphore::Create);
    }

    // A helper with the test's lock file.
    QProcess& startHelper(bool withMessage = false)
    {
        return startHelper(HelperStart { withMessage, QString(), m_lockFile });
    }

    QProcess& startHelper(const HelperStart& start)
    {
        m_processes.push_back(std::make_unique<QProcess>());
        QProcess& process = *m_processes.back();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        if (!start.temporaryFolder.isEmpty())
            environment.insert("TMPDIR", start.temporaryFolder);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments { m_key };
        if (start.withMessage)
            arguments << "--message";
        if (!start.lockFile.isEmpty())
            arguments << "--lock-file" << start.lockFile;
        process.start(testsupport::besideProgram(ULVO_INSTANCEGUARD_PATH), arguments);
        EXPECT_TRUE(process.waitForStarted(kTimeoutMs));
        return process;
    }

    // The helper's next line of output ("holding", "refused", "box: ...").
    static QString nextLine(QProcess& process)
    {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(kTimeoutMs))
                return QStringLiteral("<no output>");
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    static int finish(QProcess& process)
    {
        if (!process.waitForFinished(kTimeoutMs))
            return -1000;
        return process.exitCode();
    }

    static void quit(QProcess& process)
    {
        process.write("quit\n");
        process.closeWriteChannel();
        EXPECT_EQ(finish(process), 0);
    }

    QTemporaryDir m_folder;
    // Temporary folders for helpers (TMPDIR).
    QTemporaryDir m_firstTemporary;
    QTemporaryDir m_secondTemporary;
    QString m_key;
    QString m_lockFile;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST(RunGuardKeys, NamesDeriveFromTheKey)
{
    EXPECT_EQ(RunGuard::generateKeyHash(RunGuard::kKey, "_memLockKey"), "c96f615d923e025eb7aac12be5067bb49cd655c3");
    EXPECT_EQ(RunGuard::generateKeyHash(RunGuard::kKey, "_sharedmemKey"), "0141faf9a872a1b6ae324da0910a82fbdf9fdc60");
    EXPECT_STREQ(RunGuard::kErrorMessage, "A version of Solvane is already running");
}

TEST_F(RunGuardTest, SecondInstanceIsRefusedWithTheWarningBox)
{
    QProcess& first = startHelper();
    ASSERT_EQ(nextLine(first), "holding");

    QProcess& second = startHelper(true);
    EXPECT_EQ(nextLine(second), "box: Warning|A version of Solvane is already running");
    EXPECT_EQ(nextLine(second), "refused");
    EXPECT_EQ(finish(second), 255);

    quit(first);
    QProcess& third = startHelper();
    EXPECT_EQ(nextLine(third), "holding");
    quit(third);
}

TEST_F(RunGuardTest, KilledHolderDoesNotBlockTheNextStart)
{
    QProcess& first = startHelper();
    ASSERT_EQ(nextLine(first), "holding");
    first.kill();
    ASSERT_TRUE(first.waitForFinished(kTimeoutMs));

    QProcess& second = startHelper();
    EXPECT_EQ(nextLine(second), "holding");
    QProcess& third = startHelper();
    EXPECT_EQ(nextLine(third), "refused");
    EXPECT_EQ(finish(third), 255);
    quit(second);
}

TEST_F(RunGuardTest, HolderAndOtherProcessesSeeEachOther)
{
    auto guard = std::make_unique<RunGuard>(m_key, m_lockFile);
    EXPECT_FALSE(guard->isAnotherRunning());
    ASSERT_TRUE(guard->tryToRunInternal());
    EXPECT_TRUE(guard->tryToRunInternal());
    EXPECT_FALSE(guard->isAnotherRunning());

    QProcess& refused = startHelper();
    EXPECT_EQ(nextLine(refused), "refused");
    EXPECT_EQ(finish(refused), 255);

    guard->release();
    QProcess& holder = startHelper();
    ASSERT_EQ(nextLine(holder), "holding");
    EXPECT_TRUE(guard->isAnotherRunning());
    EXPECT_FALSE(guard->tryToRunInternal());

    quit(holder);
    EXPECT_FALSE(guard->isAnotherRunning());
    EXPECT_TRUE(guard->tryToRunInternal());
    guard.reset();

    // Destroying the guard gave the marker up.
    QProcess& next = startHelper();
    EXPECT_EQ(nextLine(next), "holding");
    quit(next);
}

// The named objects follow TMPDIR; the lock file does not.
TEST_F(RunGuardTest, InstancesWithDifferentTemporaryFoldersMeetAtTheLockFile)
{
    ASSERT_TRUE(m_firstTemporary.isValid() && m_secondTemporary.isValid());
    const HelperStart inFirst { false, m_firstTemporary.path(), m_lockFile };
    const HelperStart inSecond { false, m_secondTemporary.path(), m_lockFile };

    QProcess& first = startHelper(inFirst);
    ASSERT_EQ(nextLine(first), "holding");
    // This process has a third temporary folder.
    EXPECT_TRUE(RunGuard(m_key, m_lockFile).isAnotherRunning());
    QProcess& second = startHelper(inSecond);
    EXPECT_EQ(nextLine(second), "refused");
    EXPECT_EQ(finish(second), 255);

    quit(first);
    EXPECT_FALSE(RunGuard(m_key, m_lockFile).isAnotherRunning());
    QProcess& third = startHelper(inSecond);
    EXPECT_EQ(nextLine(third), "holding");
    quit(third);
}

// A killed holder keeps neither its lock file nor, once looked at, its marker.
TEST_F(RunGuardTest, KilledHolderInAnotherTemporaryFolderDoesNotBlockTheNextStart)
{
    ASSERT_TRUE(m_firstTemporary.isValid() && m_secondTemporary.isValid());
    const HelperStart inFirst { false, m_firstTemporary.path(), m_lockFile };
    const HelperStart inSecond { false, m_secondTemporary.path(), m_lockFile };

    QProcess& killed = startHelper(inFirst);
    ASSERT_EQ(nextLine(killed), "holding");
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(kTimeoutMs));

    QProcess& next = startHelper(inSecond);
    EXPECT_EQ(nextLine(next), "holding");
    // The killed holder's marker is taken over in its own temporary folder,
    // but the lock file is the next holder's.
    QProcess& refused = startHelper(inFirst);
    EXPECT_EQ(nextLine(refused), "refused");
    EXPECT_EQ(finish(refused), 255);
    quit(next);
}

// A lock file that cannot be made leaves the named objects to guard alone.
TEST_F(RunGuardTest, LockFileThatCannotBeMadeLeavesTheMarkerToGuard)
{
    const HelperStart unmade { false, QString(), m_folder.filePath(QStringLiteral("missing/instance.lock")) };
    QProcess& first = startHelper(unmade);
    ASSERT_EQ(nextLine(first), "holding");
    QProcess& second = startHelper(unmade);
    EXPECT_EQ(nextLine(second), "refused");
    EXPECT_EQ(finish(second), 255);
    quit(first);
}

TEST_F(RunGuardTest, MarkerOfAProcessThatNoLongerRunsIsNotAnotherInstance)
{
    QProcess finished;
    finished.start("true", QStringList());
    ASSERT_TRUE(finished.waitForStarted(kTimeoutMs));
    const std::int64_t deadPid = finished.processId();
    ASSERT_TRUE(finished.waitForFinished(kTimeoutMs));

    // A segment still attached here but naming a process that has ended.
    QSharedMemory marker(RunGuard::generateKeyHash(m_key, "_sharedmemKey"));
    ASSERT_TRUE(marker.create(8));
    const std::int64_t livePid = ::getpid();
    std::memcpy(marker.data(), &livePid, sizeof(livePid));

    RunGuard guard(m_key);
    EXPECT_TRUE(guard.isAnotherRunning());
    std::memcpy(marker.data(), &deadPid, sizeof(deadPid));
    EXPECT_FALSE(guard.isAnotherRunning());
}

} // namespace
