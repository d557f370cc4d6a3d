#pragma once
// Packing through exporttool, run as a program: the computer's library in
// Library/, folder-backed drives below Drives/, audio made by ffmpeg in src/.

#include "testsupport/besideprogram.h"
#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join("\", \"").prepend('"').append('"').toStdString() << ']';
}

namespace packingtest
{

struct PackRun {
    int exitCode = -1;
    QJsonObject outcome;
    QString errors;

    QString status() const { return outcome.value("status").toString(); }
    int result() const { return outcome.value("result").toInt(-1); }
    int copied() const { return outcome.value("copied").toInt(-1); }
    int inserted() const { return outcome.value("inserted").toInt(-1); }
    QString errorTitle() const { return outcome.value("error").toObject().value("title").toString(); }
    QString errorMessage() const { return outcome.value("error").toObject().value("message").toString(); }
    std::vector<double> progress() const
    {
        std::vector<double> values;
        for (const QJsonValue& value : outcome.value("progress").toArray())
            values.push_back(value.toDouble());
        return values;
    }
    QStringList messages() const
    {
        QStringList list;
        for (const QJsonValue& message : outcome.value("messages").toArray())
            list << message.toString();
        return list;
    }
};

class PackingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            GTEST_SKIP() << "ffmpeg is not installed";
        QDir(folder.path()).mkpath("Library");
        QDir(folder.path()).mkpath("Drives/USB");
        QDir(folder.path()).mkpath("src");
    }

    QString usb() const { return folder.file("Drives/USB"); }
    QString library(const QString& drive) const { return drive + "/Korvel Library"; }
    QString music(const QString& drive) const { return library(drive) + "/Music"; }
    QString sql(const QString& drive, const QString& query) const
    {
        return testsupport::sqliteWaiting(library(drive) + "/m.db", query);
    }

    // A short MP3 with tags; `seconds` and `frequency` make files differ.
    QString makeSong(const QString& name, const QString& artist = "A/B", const QString& album = "Vol. 1",
        double seconds = 1.0, int frequency = 440) const
    {
        const QString path = folder.file(name);
        QDir().mkpath(QFileInfo(path).path());
        QStringList arguments { "-loglevel", "error", "-f", "lavfi", "-i",
            QString("sine=frequency=%1:duration=%2").arg(frequency).arg(seconds) };
        if (!artist.isEmpty())
            arguments << "-metadata"
                      << "artist=" + artist;
        if (!album.isEmpty())
            arguments << "-metadata"
                      << "album=" + album;
        arguments << "-y" << path;
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", arguments);
        EXPECT_TRUE(ffmpeg.waitForFinished(60000));
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
        return path;
    }

    QStringList toolCommand(const QStringList& arguments, const QString& drive) const
    {
        QStringList command { testsupport::besideProgram(ULVO_EXPORTTOOL_PATH), "--create", "--library",
            folder.file("Library"), "--device-roots", folder.file("Drives"), "pack", "--drive", drive, "--json" };
        return command + arguments;
    }

    // `prefix`: a program that runs the tool (prlimit ...).
    PackRun pack(const QStringList& arguments, const QString& drive = QString(), const QStringList& prefix = {}) const
    {
        QStringList command = prefix + toolCommand(arguments, drive.isEmpty() ? usb() : drive);
        QProcess tool;
        tool.start(command.takeFirst(), command);
        EXPECT_TRUE(tool.waitForFinished(120000));
        PackRun run;
        run.exitCode = tool.exitCode();
        run.outcome = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
        run.errors = QString::fromUtf8(tool.readAllStandardError());
        return run;
    }

    static bool sameBytes(const QString& a, const QString& b)
    {
        QFile first(a);
        QFile second(b);
        return first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly)
            && first.readAll() == second.readAll();
    }

    // A tool run as a child process: started (the test fails when it cannot
    // be), seen ended (its state is only looked at while waiting), waited
    // for (an end seen already counts: waitForFinished is false then).
    static void start(QProcess& tool, QStringList command)
    {
        tool.start(command.takeFirst(), command);
        ASSERT_TRUE(tool.waitForStarted());
    }
    static bool ended(QProcess& tool) { return tool.state() == QProcess::NotRunning || tool.waitForFinished(0); }
    static bool finished(QProcess& tool, int milliseconds)
    {
        return tool.state() == QProcess::NotRunning || tool.waitForFinished(milliseconds);
    }
    // Whether the process has the file open (waiting on its lock, say).
    static bool holdsOpen(qint64 pid, const QString& file)
    {
        const QString fds = QString("/proc/%1/fd").arg(pid);
        for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System))
            if (QFileInfo(fds + "/" + fd).symLinkTarget() == file)
                return true;
        return false;
    }

    // Every file below the folder (hidden ones too), relative to it, sorted.
    static QStringList filesBelow(const QString& root)
    {
        QStringList files;
        QDirIterator::IteratorFlags flags = QDirIterator::Subdirectories;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, flags);
        while (it.hasNext())
            files << QDir(root).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    testsupport::TempFolder folder;
};

} // namespace packingtest
