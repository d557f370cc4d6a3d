#pragma once
// enginetool part and the measuring script, run beside the test program.

#include "testsupport/besideprogram.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif
#ifndef ULVO_FXMEASURE_SCRIPT
#error "the build names the measuring script"
#endif

namespace fx1
{

inline QJsonObject runJson(const QString& program, const QStringList& arguments, int& exitCode)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << qPrintable(arguments.join(' '));
    exitCode = process.exitCode();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// enginetool part ARGUMENTS --json; the run must succeed.
inline QJsonObject runPart(const QStringList& arguments)
{
    int exitCode = -1;
    const QJsonObject result = runJson(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        QStringList { "part" } + arguments + QStringList { "--json" }, exitCode);
    EXPECT_EQ(exitCode, 0) << qPrintable(arguments.join(' '));
    return result;
}

inline QJsonObject runTool(const QStringList& arguments, int& exitCode)
{
    return runJson(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), arguments, exitCode);
}

// fxmeasure.py MODE ARGUMENTS.
inline QJsonObject measure(const QStringList& arguments)
{
    int exitCode = -1;
    const QJsonObject result = runJson(QStringLiteral("python3"),
        QStringList { testsupport::besideProgram(ULVO_FXMEASURE_SCRIPT) } + arguments, exitCode);
    EXPECT_EQ(exitCode, 0) << qPrintable(arguments.join(' '));
    return result;
}

} // namespace fx1
