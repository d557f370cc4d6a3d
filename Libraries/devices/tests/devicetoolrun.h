#pragma once

// Runs the built devicetool with arguments and keeps what it printed; a run
// that does not end within two minutes is killed and reads as exit code -1.

#include "testsupport/besideprogram.h"
#include <QByteArray>
#include <QProcess>
#include <QStringList>

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolRun devicetool(const QStringList& arguments)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_DEVICETOOL_PATH), arguments);
    ToolRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
