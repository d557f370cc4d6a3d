// The suppressions and hand-off marks of thread-sanitizer builds must not hide
// a race of the project's own code that passes through Qt. A fixture races on
// purpose in a child run of this program: a worker thread queues a call to
// the main thread and then writes what that call reads, so nothing orders the
// two. The sanitizer must report it there, naming both sides.

#include "testsupport/pumpuntil.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

namespace
{

int g_planted = 0;

[[gnu::noinline]] void plantedWrite()
{
    g_planted = 1;
}

[[gnu::noinline]] int plantedRead()
{
    return g_planted;
}

// The fixture: run only by the case below, in a child of its own.
TEST(SanitizerChecks, DISABLED_PlantedRaceThroughAQueuedCall)
{
    QObject onMain;
    std::atomic<bool> read { false };
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        QMetaObject::invokeMethod(
            &onMain, [&] { read.store(plantedRead() >= 0); }, Qt::QueuedConnection);
        plantedWrite();
    }));
    worker->start();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return read.load(); }));
    ASSERT_TRUE(worker->wait());
}

TEST(SanitizerChecks, APlantedRaceThroughQtIsReported)
{
#if !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "only thread-sanitizer builds check for races";
#else
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TSAN_OPTIONS"),
        environment.value(QStringLiteral("TSAN_OPTIONS")) + QStringLiteral(" exitcode=66 halt_on_error=0 log_path=")
            + logs.filePath(QStringLiteral("race")));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=SanitizerChecks.DISABLED_PlantedRaceThroughAQueuedCall") });
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 66) << child.readAll().toStdString();

    QByteArray reports;
    for (const QString& name : QDir(logs.path()).entryList({ QStringLiteral("race.*") }, QDir::Files)) {
        QFile log(logs.filePath(name));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        reports += log.readAll();
    }
    EXPECT_TRUE(reports.contains("WARNING: ThreadSanitizer: data race")) << reports.toStdString();
    EXPECT_TRUE(reports.contains("plantedWrite")) << reports.toStdString();
    EXPECT_TRUE(reports.contains("plantedRead")) << reports.toStdString();
#endif
}

} // namespace
