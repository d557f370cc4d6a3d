#pragma once
// A child run of one disabled case of the calling test program with its
// sanitizer reports collected apart: the checks that a sanitizer still reports
// what is planted on purpose (and that a clean case stays clean) read them.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace testsupport
{

// The reports of a child run of one disabled case, and its exit code.
struct PlantedChildRun {
    int exitCode = -1;
    QByteArray reports;
};

// Runs the case `name` ("Suite.DISABLED_Case") of this program in a child;
// `options` go to the sanitizers' options after the others.
inline PlantedChildRun runPlantedChild(const QString& name, const QString& options = QString())
{
    PlantedChildRun run;
    QTemporaryDir logs;
    if (!logs.isValid())
        return run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Every race of a run is reported, with the longest history, so that
    // the earlier side keeps its stack; the leak check fails a run only when
    // it halts on its findings.
    const QString handed = QStringLiteral(" exitcode=66 log_path=") + logs.filePath(QStringLiteral("report"))
        + QLatin1Char(' ') + options;
    environment.insert(QStringLiteral("TSAN_OPTIONS"),
        environment.value(QStringLiteral("TSAN_OPTIONS")) + handed + QStringLiteral(" halt_on_error=0 history_size=7"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) + handed);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + name });
    if (!child.waitForFinished(120000))
        return run;
    run.exitCode = child.exitCode();
    for (const QString& log : QDir(logs.path()).entryList({ QStringLiteral("report.*") }, QDir::Files)) {
        QFile file(logs.filePath(log));
        if (file.open(QIODevice::ReadOnly))
            run.reports += file.readAll();
    }
    return run;
}

} // namespace testsupport
