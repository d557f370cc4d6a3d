#pragma once
// Runs the engine tool and keeps its exit code, JSON answer and error text.

#include "testsupport/besideprogram.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace decktest
{

struct ToolRun {
    int exitCode = -1;
    QJsonObject json;
    QString errors;
};

inline ToolRun tool(const QStringList& args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), args);
    EXPECT_TRUE(p.waitForFinished(timeoutMs));
    ToolRun r;
    r.exitCode = p.exitCode();
    r.errors = QString::fromUtf8(p.readAllStandardError());
    r.json = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    return r;
}

// The "user" folder a render keeps its state in and a "runtime" folder,
// made the process's XDG_RUNTIME_DIR, both in `folder`.
inline bool makeRenderFolders(const QTemporaryDir& folder)
{
    if (!QDir().mkpath(folder.filePath("user")) || !QDir().mkpath(folder.filePath("runtime")))
        return false;
    qputenv("XDG_RUNTIME_DIR", folder.filePath("runtime").toLocal8Bit());
    return true;
}

// Writes a script for the tool's "--script" into `folder`; the file's path,
// or empty when it could not be written.
inline QString writeScript(const QTemporaryDir& folder, const QString& name, const QString& script)
{
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) != script.toUtf8().size())
        return {};
    return file.fileName();
}

// The entry of a render's "gets" recorded for `path` at `at` seconds (a
// test failure, and an empty entry, when there is none).
inline QJsonObject entryAt(const QJsonArray& gets, const QString& path, double at)
{
    for (const QJsonValue& v : gets) {
        const QJsonObject e = v.toObject();
        if (e["path"].toString() == path && std::abs(e["at"].toDouble() - at) < 1e-9)
            return e;
    }
    ADD_FAILURE() << "no entry for " << path.toStdString() << " at " << at;
    return {};
}

} // namespace decktest
