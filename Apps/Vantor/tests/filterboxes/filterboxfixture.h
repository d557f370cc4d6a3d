#pragma once
// A generated library for the filter boxes' tests: 200 tracks added with
// tools/libjobs, then given with sqlite3 five genres ("Genre 0" ... "Genre
// 4", by id modulo 5), seven artists, three albums, BPMs 120.0 to 130.9
// (120 + (id modulo 110) / 10) and keys 0 to 23 (id modulo 24); a playlist
// folder "Sets" with the playlist "One" (3 tracks). Helpers read the file
// with sqlite3.

#include "testsupport/besideprogram.h"
#include "browser/browsertree.h"

#include "lists/FilterBoxController.h"
#include "lists/ListsController.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace filterboxtest
{

inline QStringList sqlite(const QString& database, const QString& query)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), { database, query });
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class GeneratedLibrary
{
public:
    static constexpr int kTracks = 200;
    static GeneratedLibrary& get()
    {
        static GeneratedLibrary library;
        return library;
    }
    QString path() const { return folder.file(QStringLiteral("Library")); }
    QString roots() const { return folder.file(QStringLiteral("roots")); }
    QString database() const { return folder.file(QStringLiteral("Library/m.db")); }
    QString music(int n) const
    {
        return folder.file(QStringLiteral("Music/Song %1.wav").arg(n, 3, 10, QLatin1Char('0')));
    }
    QStringList common() const { return { "--library", path(), "--device-roots", roots() }; }
    void libjobs(const QStringList& arguments) const
    {
        browsertest::run(testsupport::besideProgram(LIBJOBS_PATH), common() + arguments);
    }
    QStringList query(const QString& sql) const { return sqlite(database(), sql); }

private:
    GeneratedLibrary()
    {
        QDir().mkpath(folder.file(QStringLiteral("Music")));
        QDir().mkpath(roots());
        const QString first = music(1);
        browsertest::run(
            QStringLiteral("sox"), { "-n", "-r", "8000", "-c", "1", first, "synth", "0.2", "sine", "440" });
        for (int n = 2; n <= kTracks; ++n)
            EXPECT_TRUE(QFile::copy(first, music(n)));
        browsertest::run(testsupport::besideProgram(LIBJOBS_PATH),
            QStringList { "--create" } + common()
                + QStringList { "add", "--folder", folder.file(QStringLiteral("Music")) });
        query(QStringLiteral("DELETE FROM MetaData WHERE type IN (2, 3, 4);"
                             "INSERT INTO MetaData (id, type, text) SELECT id, 2, 'Artist ' || (id % 7) FROM Track;"
                             "INSERT INTO MetaData (id, type, text) SELECT id, 3, 'Album ' || (id % 3) FROM Track;"
                             "INSERT INTO MetaData (id, type, text) SELECT id, 4, 'Genre ' || (id % 5) FROM Track;"
                             "DELETE FROM MetaDataInteger WHERE type = 4;"
                             "INSERT INTO MetaDataInteger (id, type, value) SELECT id, 4, id % 24 FROM Track;"
                             "UPDATE Track SET bpmAnalyzed = 120.0 + (id % 110) / 10.0;"));
        libjobs({ "mklist", "--folder", "Sets" });
        libjobs({ "mklist", "Sets/One" });
        libjobs({ "add", "--playlist", "Sets/One", music(1), music(2), music(3) });
    }

    testsupport::TempFolder folder;
};

} // namespace filterboxtest
