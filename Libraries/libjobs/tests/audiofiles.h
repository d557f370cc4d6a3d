#pragma once
// Audio files with tags for the job tests, made by ffmpeg in the test's
// folder.

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace libjobstest
{

// Two seconds of a tone encoded by ffmpeg into `path` with the output
// arguments given (codec options, "-metadata" pairs); with `cover`, a small
// PNG picture is attached as the front cover (mp3 only). True on success.
inline bool makeAudioFile(const QString& path, const QStringList& arguments, bool cover = false)
{
    QStringList command { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=44100:duration=2" };
    QString coverPath;
    if (cover) {
        coverPath = path + ".cover.png";
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(QColor(Qt::darkCyan));
        if (!picture.save(coverPath, "PNG"))
            return false;
        command << "-i" << coverPath << "-map"
                << "0:a"
                << "-map"
                << "1:v"
                << "-c:v"
                << "copy"
                << "-id3v2_version"
                << "3"
                << "-metadata:s:v"
                << "comment=Cover (front)";
    }
    command << arguments << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), command);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg failed: " << ffmpeg.readAllStandardError().toStdString();
        return false;
    }
    if (!coverPath.isEmpty())
        QFile::remove(coverPath);
    return true;
}

// An mp3 at 320 kbit/s with the tags given as "-metadata" pairs ("TBPM=127.6").
inline bool makeMp3(const QString& path, const QStringList& tags, bool cover = false)
{
    QStringList arguments { "-c:a", "libmp3lame", "-b:a", "320k" };
    for (const QString& tag : tags)
        arguments << "-metadata" << tag;
    return makeAudioFile(path, arguments, cover);
}

} // namespace libjobstest
