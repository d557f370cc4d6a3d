#pragma once
// What the tests of parts rendered by enginetool part share: the run, the
// events file they write, a measuring script's number and the check of the
// tool's real-time counts.
#include "testsupport/besideprogram.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parttool
{

// Writes `text` as "events.txt" in `dir`; returns its path.
inline QString writeEvents(const QTemporaryDir& dir, const QString& text)
{
    const QString path = dir.filePath("events.txt");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    return path;
}

// The number a measuring script beside the test program prints.
inline double python(const char* script, const QStringList& arguments)
{
    QProcess process;
    process.start("python3", QStringList { testsupport::besideProgram(script) } + arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return process.readAllStandardOutput().trimmed().toDouble();
}

// No non-finite sample, and nothing allocated, freed, waited on or logged
// while the part rendered.
inline void expectCleanRealtime(const QJsonObject& json)
{
    EXPECT_EQ(json.value("nonFinite").toInt(), 0);
    const QJsonObject realtime = json.value("realtime").toObject();
    for (const char* key : { "allocations", "frees", "lockWaits", "logCalls" })
        EXPECT_EQ(realtime.value(key).toInt(), 0) << key;
}

#ifdef ULVO_ENGINETOOL_PATH
struct ToolRun {
    int exitCode = -1;
    QJsonObject json;
};

// enginetool part `arguments`, which must succeed; its JSON.
inline QJsonObject runPartJson(const QStringList& arguments)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), QStringList { "part" } + arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// enginetool part `arguments`: its exit code and JSON (a failure shows its errors).
inline ToolRun runPart(const QStringList& arguments)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), QStringList { "part" } + arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << qPrintable(arguments.join(' '));
    ToolRun run;
    run.exitCode = process.exitCode();
    run.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    if (run.exitCode != 0)
        ADD_FAILURE() << process.readAllStandardError().constData();
    return run;
}
#endif

#ifdef ULVO_PITCHOF_SCRIPT
// The strongest frequency between low and high Hz of a WAV's first channel.
inline double pitchOf(const QString& wav, double low, double high, double start = 0.1)
{
    return python(ULVO_PITCHOF_SCRIPT, { wav, QString::number(low), QString::number(high), QString::number(start) });
}
#endif

} // namespace parttool
