#pragma once
// In sanitizer builds, what a sanitizer says of a program a test runs fails
// the test, even a test that expects that program to fail: the test main
// hands every program the tests start a folder of this run for the
// sanitizers' reports (their log_path) and an exit code no tool gives for a
// failure of its own (kSanitizerExitCode; tools give 1 or 2), and fails the
// run at its end when a report landed there. Elsewhere it does nothing.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <iostream>
#include <memory>

#include <unistd.h>

namespace testsupport
{

inline constexpr int kSanitizerExitCode = 66;

class ChildSanitizerReports final : public ::testing::Environment
{
public:
    ChildSanitizerReports()
        : m_owner(::getpid())
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        m_folder = std::make_unique<QTemporaryDir>();
        m_folder->setAutoRemove(false);
        if (!m_folder->isValid())
            return;
        const QByteArray handed = " exitcode=" + QByteArray::number(kSanitizerExitCode)
            + " log_path=" + QFile::encodeName(m_folder->filePath(QStringLiteral("child")));
        for (const char* options : { "ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS" })
            qputenv(options, (qgetenv(options) + handed).trimmed());
#endif
    }
    ~ChildSanitizerReports() override
    {
        if (::getpid() == m_owner && m_folder && m_folder->isValid())
            m_folder->remove();
    }
    ChildSanitizerReports(const ChildSanitizerReports&) = delete;
    ChildSanitizerReports& operator=(const ChildSanitizerReports&) = delete;

    void TearDown() override
    {
        if (!m_folder || !m_folder->isValid())
            return;
        for (const QString& name : QDir(m_folder->path()).entryList(QDir::Files)) {
            QFile file(m_folder->filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // A log of suppressions used alone is no report.
            const QByteArray log = file.readAll();
            if (!log.contains("ERROR: ") && !log.contains("WARNING: ThreadSanitizer") && !log.contains("runtime error"))
                continue;
            std::cerr << log.constData();
            ADD_FAILURE() << "a program this run started has a sanitizer's report (" << name.toStdString()
                          << ", above)";
        }
    }

private:
    const pid_t m_owner;
    // Only in sanitizer builds.
    std::unique_ptr<QTemporaryDir> m_folder;
};

} // namespace testsupport
