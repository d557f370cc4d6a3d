#pragma once
// The effect parts' tool tests: a render through enginetool part that must be
// finite and clean on the audio thread, and the output of the measuring
// script beside the test programs.
#include "testsupport/besideprogram.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif
#ifndef ULVO_MODFX_MEASURE_SCRIPT
#error "the build names the measuring script"
#endif

namespace corefx
{

// enginetool part `arguments` (in `workingDirectory` when one is given); its JSON.
inline QJsonObject runCleanPart(const QStringList& arguments, const QString& workingDirectory = QString())
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), QStringList { "part" } + arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << qPrintable(arguments.join(' '));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QJsonObject json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    EXPECT_EQ(json.value("nonFinite").toInt(), 0) << qPrintable(arguments.join(' '));
    const QJsonObject realtime = json.value("realtime").toObject();
    for (const char* key : { "allocations", "frees", "lockWaits", "logCalls" })
        EXPECT_EQ(realtime.value(key).toInt(), 0) << key << " " << qPrintable(arguments.join(' '));
    return json;
}

// What the measuring script prints for `arguments`.
inline QByteArray measureOutput(const QStringList& arguments)
{
    QProcess process;
    process.start("python3", QStringList { testsupport::besideProgram(ULVO_MODFX_MEASURE_SCRIPT) } + arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return process.readAllStandardOutput();
}

} // namespace corefx
