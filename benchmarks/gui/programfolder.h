#pragma once
// The program run to its end in a folder of its own: "home" is its home
// (with its data under "home/.local/share"), "config", "cache" and "runtime"
// its other folders, and "probe" the skin folder it loads. On an X server
// when DISPLAY names one, offscreen otherwise.

#include "testsupport/besideprogram.h"

#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace guibench
{

// The program's output; `startedAt` (when given) takes the wall time of its start.
inline QByteArray runProgramIn(const QTemporaryDir& root, qint64* startedAt = nullptr)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("home/.local/share")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
    if (!environment.contains(QStringLiteral("DISPLAY")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    if (startedAt)
        *startedAt = QDateTime::currentMSecsSinceEpoch();
    program.start(testsupport::besideProgram(SOLVANE_PATH),
        { QStringLiteral("-d0"), QStringLiteral("-noSplashScreen"), QStringLiteral("-skindir"),
            root.filePath(QStringLiteral("probe")) });
    if (!program.waitForFinished(300000))
        program.kill();
    program.waitForFinished(10000);
    return program.readAll();
}

} // namespace guibench
