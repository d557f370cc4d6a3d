#pragma once
// Runs mappingtool (built beside the test program) and keeps how it ended
// and what it wrote.

#include "testsupport/besideprogram.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace assignmentstest
{

struct ToolRun {
    int code = -1;
    QString output;
    QString errors;
};

inline ToolRun mappingtool(const QStringList& args)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_MAPPINGTOOL_PATH), args);
    EXPECT_TRUE(process.waitForFinished(60000));
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError()) };
}

} // namespace assignmentstest
