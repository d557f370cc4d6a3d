#pragma once
// Runs the developer tool libjobs as a program on a library in a folder
// ("Library", drives below "Drives").

#include "testsupport/besideprogram.h"
#include "testsupport/tempfolder.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace libjobstest
{

struct ToolRun {
    int exitCode;
    QString output;
    QString errors;
};

// Starts the tool in `tool`; `prefix`: a program and its arguments that run
// it (e.g. as another user).
inline void startTool(
    QProcess& tool, const testsupport::TempFolder& folder, const QStringList& arguments, const QStringList& prefix = {})
{
    QDir(folder.path()).mkpath("Library");
    QDir(folder.path()).mkpath("Drives");
    QStringList command = prefix;
    command << testsupport::besideProgram(ULVO_LIBJOBS_TOOL_PATH) << "--create"
            << "--library" << folder.file("Library") << "--device-roots" << folder.file("Drives");
    command += arguments;
    tool.start(command.takeFirst(), command);
}

// The end of a run started with startTool; one that takes longer than
// `timeoutMilliseconds` fails the test.
inline ToolRun finishTool(QProcess& tool, const QStringList& arguments, int timeoutMilliseconds = 120000)
{
    const bool finished = tool.waitForFinished(timeoutMilliseconds);
    EXPECT_TRUE(finished) << arguments.join(' ').toStdString() << " ran longer than " << timeoutMilliseconds << " ms";
    if (!finished) {
        tool.kill();
        tool.waitForFinished();
    }
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    return { tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
        QString::fromUtf8(tool.readAllStandardError()) };
}

// `prefix`: a program and its arguments that run the tool (e.g. as another
// user); a run that takes longer than `timeoutMilliseconds` fails the test.
inline ToolRun runTool(const testsupport::TempFolder& folder, const QStringList& arguments,
    const QStringList& prefix = {}, int timeoutMilliseconds = 120000)
{
    QProcess tool;
    startTool(tool, folder, arguments, prefix);
    return finishTool(tool, arguments, timeoutMilliseconds);
}

} // namespace libjobstest
