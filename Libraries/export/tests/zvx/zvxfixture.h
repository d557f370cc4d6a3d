#pragma once
// exporttool zvx-convert on folder drives packed by exporttool and analysed
// by analysisctl, with the drive-database inspector to read the result.
#include "packingfixture.h"

#include "trackdata/cues/cuedata.h"
#include "trackdata/perfdata/performancedatacolumns.h"

#include <QCryptographicHash>

namespace packingtest
{

class ZvxConvertTest : public PackingTest
{
protected:
    // A 44.1 kHz stereo MP3 at 320 kbit/s, as the older controller plays it.
    QString song(const QString& name, const QString& artist, int frequency = 440, const QString& bitrate = "320k") const
    {
        const QString path = folder.file("src/" + name);
        QStringList arguments { "-loglevel", "error", "-f", "lavfi", "-i",
            QString("sine=frequency=%1:duration=3").arg(frequency), "-ac", "2", "-ar", "44100", "-b:a", bitrate,
            "-metadata", "album=Alb", "-metadata", "title=" + name };
        if (!artist.isEmpty())
            arguments << "-metadata"
                      << "artist=" + artist;
        arguments << "-y" << path;
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", arguments);
        EXPECT_TRUE(ffmpeg.waitForFinished(60000));
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
        return path;
    }

    QString run(const QString& program, const QStringList& arguments, int& exitCode) const
    {
        QProcess tool;
        tool.start(program, arguments);
        EXPECT_TRUE(tool.waitForFinished(180000));
        exitCode = tool.exitCode();
        lastErrors = QString::fromUtf8(tool.readAllStandardError());
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    // Packed, analysed and marked compatible (the compatibility check's mark).
    void prepare(const QStringList& files)
    {
        const PackRun packed = pack(QStringList { "--files" } + files);
        ASSERT_EQ(packed.status(), "Success") << packed.errors.toStdString();
        analyseAndMark();
    }

    void analyseAndMark()
    {
        int code = -1;
        run(testsupport::besideProgram(ULVO_ANALYSISCTL_PATH),
            { "queue", "--library", folder.file("Library"), "--device-roots", folder.file("Drives"), "--unanalyzed" },
            code);
        ASSERT_EQ(code, 0) << lastErrors.toStdString();
        sql(usb(), "UPDATE MetaDataInteger SET value = 1 WHERE type = 12");
    }

    void tool(const char* program, const QStringList& arguments) const
    {
        int code = -1;
        run(testsupport::besideProgram(program),
            QStringList { "--create", "--library", folder.file("Library"), "--device-roots", folder.file("Drives") }
                + arguments,
            code);
        EXPECT_EQ(code, 0) << lastErrors.toStdString();
    }

    // The ids of a legacy list file.
    QJsonArray containerIds(const QString& file) const
    {
        int code = -1;
        const QString json = run(testsupport::besideProgram(ULVO_LEGACY_INSPECT_PATH), { "--container", file }, code);
        EXPECT_EQ(code, 0) << file.toStdString() << lastErrors.toStdString();
        return QJsonDocument::fromJson(json.toUtf8()).object().value("ids").toArray();
    }

    QString trackId(const QString& fileName) const
    {
        return sql(usb(), QString("SELECT id FROM Track WHERE filename = '%1'").arg(fileName));
    }

    void setColumn(const QString& fileName, PerformanceDataColumn column, const QByteArray& blob) const
    {
        const QByteArray stored = PerformanceDataColumns::wrap(column, blob);
        testsupport::sqliteWaiting(library(usb()) + "/p.db",
            QString("UPDATE PerformanceData SET %1 = X'%2' WHERE id = %3")
                .arg(QString::fromLatin1(PerformanceDataColumns::name(column)), QString::fromLatin1(stored.toHex()),
                    trackId(fileName)));
    }

    void setMainCue(const QString& fileName, double samples) const
    {
        CueData cues(8);
        cues.setMainCuePositionFromDeck(samples, -1);
        setColumn(fileName, PerformanceDataColumn::QuickCues, cues.serialize());
    }

    PackRun convert(const QStringList& more = {}) const
    {
        int code = -1;
        const QString out = run(testsupport::besideProgram(ULVO_EXPORTTOOL_PATH),
            QStringList { "--library", folder.file("Library"), "--device-roots", folder.file("Drives"), "zvx-convert",
                "--drive", usb(), "--json" }
                + more,
            code);
        PackRun result;
        result.exitCode = code;
        result.outcome = QJsonDocument::fromJson(out.toUtf8()).object();
        result.errors = lastErrors;
        return result;
    }

    QString legacy() const { return usb() + "/KESTROMDJ2"; }
    QString zdj() const { return legacy() + "/ZDJ_MUSIC"; }

    // The inspector's JSON of the workspace; `ok` when --check found nothing.
    QString inspect(bool& ok) const
    {
        int code = -1;
        const QString json
            = run(testsupport::besideProgram(ULVO_LEGACY_INSPECT_PATH), { "--check", legacy() + "/qbeWork" }, code);
        ok = code == 0;
        return json;
    }

    QJsonObject memo(const QString& file) const
    {
        int code = -1;
        const QString json = run(testsupport::besideProgram(ULVO_LEGACY_INSPECT_PATH), { "--memo", file }, code);
        EXPECT_EQ(code, 0) << lastErrors.toStdString();
        return QJsonDocument::fromJson(json.toUtf8()).object();
    }

    // Every file below the folder with the hash of its bytes.
    static QMap<QString, QByteArray> hashes(const QString& root)
    {
        QMap<QString, QByteArray> result;
        for (const QString& file : filesBelow(root)) {
            QFile f(root + "/" + file);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            result.insert(file, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
        }
        return result;
    }

    QStringList trackPaths() const
    {
        return sql(usb(), "SELECT path FROM Track ORDER BY id").split('\n', Qt::SkipEmptyParts);
    }

    mutable QString lastErrors;
};

} // namespace packingtest
