// A Rekordbox collection or Traktor NML import killed (SIGKILL) at many
// points of its run leaves the mirror either as it was or as the file has
// it, its lists all there or none changed; the next run completes.
#include "collectionfixture.h"

#include "testsupport/besideprogram.h"
#include "testsupport/sqlitecli.h"

#include <QProcess>

#include <chrono>

namespace
{

using foreigntest::CollectionFixture;

constexpr int kTracks = 1200;
constexpr int kLists = 21;

// The tracks numbered first to first + kTracks - 1, in kLists lists of 40
// tracks each; `tag` names the lists, so the two versions differ in every list.
QByteArray rekordboxXml(const QString& music, int first, const QString& tag)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\">\n"
                                 "<COLLECTION Entries=\"%1\">\n")
                      .arg(kTracks);
    for (int i = first; i < first + kTracks; ++i)
        xml += QStringLiteral("<TRACK TrackID=\"%1\" Name=\"T%1\" Location=\"%2\"/>\n")
                   .arg(i)
                   .arg(foreigntest::locationOf(music + QStringLiteral("/t%1.wav").arg(i)));
    xml += QStringLiteral("</COLLECTION>\n<PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\" Count=\"%1\">\n").arg(kLists);
    for (int list = 0; list < kLists; ++list) {
        xml += QStringLiteral("<NODE Type=\"1\" Name=\"%1 %2\">").arg(tag).arg(list);
        for (int i = 0; i < 40; ++i)
            xml += QStringLiteral("<TRACK Key=\"%1\"/>").arg(first + list * 40 + i);
        xml += QStringLiteral("</NODE>\n");
    }
    return (xml + QStringLiteral("</NODE></PLAYLISTS></DJ_PLAYLISTS>\n")).toUtf8();
}

QByteArray traktorNml(int first, const QString& tag)
{
    QString nml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\">"
                                 "<HEAD COMPANY=\"www.native-instruments.com\" PROGRAM=\"Traktor\"/>\n"
                                 "<COLLECTION ENTRIES=\"%1\">\n")
                      .arg(kTracks);
    for (int i = first; i < first + kTracks; ++i)
        nml += QStringLiteral(
            "<ENTRY TITLE=\"T%1\"><LOCATION DIR=\"/:\" FILE=\"t%1.wav\" VOLUME=\"Tracks\"/></ENTRY>\n")
                   .arg(i);
    nml += QStringLiteral("</COLLECTION>\n<PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES COUNT=\"%1\">")
               .arg(kLists);
    for (int list = 0; list < kLists; ++list) {
        nml += QStringLiteral("<NODE TYPE=\"PLAYLIST\" NAME=\"%1 %2\"><PLAYLIST ENTRIES=\"40\" TYPE=\"LIST\">")
                   .arg(tag)
                   .arg(list);
        for (int i = 0; i < 40; ++i)
            nml += QStringLiteral("<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"Tracks/:t%1.wav\"/></ENTRY>")
                       .arg(first + list * 40 + i);
        nml += QStringLiteral("</PLAYLIST></NODE>\n");
    }
    return (nml + QStringLiteral("</SUBNODES></NODE></PLAYLISTS></NML>\n")).toUtf8();
}

class ImportKill : public CollectionFixture
{
protected:
    struct Run {
        bool finished = false; // ran to its end (not killed)
        int exitCode = -1;
        int messages = 0;
    };

    // importtool on the library in folder/`name`; killed once `killAt`
    // progress messages were printed (0: never).
    Run tool(const QString& name, const QStringList& arguments, int killAt) const
    {
        const QString library = folder.file(name);
        QDir().mkpath(library + QStringLiteral("/roots"));
        QProcess process;
        process.start(testsupport::besideProgram(ULVO_IMPORTTOOL_PATH),
            QStringList { "--create", "--library", library, "--device-roots", library + "/roots" } + arguments);
        EXPECT_TRUE(process.waitForStarted());
        Run run;
        QByteArray errors;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (process.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < deadline) {
            if (killAt > 0 && run.messages >= killAt) {
                process.kill();
                break;
            }
            process.waitForReadyRead(100);
            errors += process.readAllStandardError();
            run.messages = static_cast<int>(errors.count("message: "));
        }
        if (process.state() != QProcess::NotRunning) {
            EXPECT_TRUE(process.waitForFinished(60000));
        }
        errors += process.readAllStandardError();
        run.messages = static_cast<int>(errors.count("message: "));
        run.finished = process.exitStatus() == QProcess::NormalExit;
        run.exitCode = run.finished ? process.exitCode() : -1;
        return run;
    }

    // The tracks, the lists and each list's entries of the mirror file.
    QString dump(const QString& name, const char* mirror) const
    {
        const QString db = folder.file(name) + QLatin1Char('/') + QLatin1String(mirror);
        return testsupport::sqliteWaiting(
                   db, QStringLiteral("SELECT group_concat(path, '|') FROM (SELECT path FROM Track ORDER BY path)"))
            + QLatin1Char('#')
            + testsupport::sqliteWaiting(db,
                QStringLiteral("SELECT group_concat(t, '|') FROM (SELECT p.title || ':' || count(l.trackId) AS t "
                               "FROM List p LEFT JOIN ListTrackList l ON l.listId = p.id WHERE p.type = 1 "
                               "GROUP BY p.id ORDER BY p.title)"));
    }

    // Kills runs at `points` spread over a whole run's messages, each run
    // importing the version the mirror does not hold; after each kill the
    // mirror is whole and one of the two versions.
    void killRounds(const char* mirror, const QStringList& first, const QStringList& second, int points)
    {
        const Run referenceFirst = tool(QStringLiteral("First"), first, 0);
        ASSERT_EQ(referenceFirst.exitCode, 0);
        ASSERT_EQ(tool(QStringLiteral("Second"), second, 0).exitCode, 0);
        const QString versions[] = { dump(QStringLiteral("First"), mirror), dump(QStringLiteral("Second"), mirror) };
        ASSERT_NE(versions[0], versions[1]);
        ASSERT_EQ(versions[0].count(QLatin1Char(':')), kLists + 1) << "every list and the collection";

        ASSERT_EQ(tool(QStringLiteral("Killed"), first, 0).exitCode, 0);
        int held = 0;
        int killed = 0;
        for (int point = 1; point <= points; ++point) {
            const int at = std::max(1, referenceFirst.messages * point / (points + 1));
            const Run run = tool(QStringLiteral("Killed"), held == 0 ? second : first, at);
            SCOPED_TRACE("killed at message " + std::to_string(at));
            killed += run.finished ? 0 : 1;
            const QString db = folder.file(QStringLiteral("Killed")) + QLatin1Char('/') + QLatin1String(mirror);
            EXPECT_EQ(testsupport::sqliteWaiting(db, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
            const QString now = dump(QStringLiteral("Killed"), mirror);
            ASSERT_TRUE(now == versions[0] || now == versions[1]) << now.right(400).toStdString();
            held = now == versions[0] ? 0 : 1;
        }
        EXPECT_GE(killed, points / 2) << "most runs were killed before their end";
        const Run last = tool(QStringLiteral("Killed"), held == 0 ? second : first, 0);
        EXPECT_EQ(last.exitCode, 0);
        EXPECT_EQ(dump(QStringLiteral("Killed"), mirror), versions[held == 0 ? 1 : 0]);
    }
};

TEST_F(ImportKill, ARekordboxCollectionKeepsEveryListOrNone)
{
    const QString first = writePlist(rekordboxXml(music(), 1, QStringLiteral("First")), QStringLiteral("a.xml"));
    const QString second = writePlist(rekordboxXml(music(), 101, QStringLiteral("Second")), QStringLiteral("b.xml"));
    killRounds("rbm.db", { "rekordbox-xml", first }, { "rekordbox-xml", second }, 16);
}

TEST_F(ImportKill, ATraktorCollectionKeepsEveryListOrNone)
{
    const QString volume = QStringLiteral("Tracks=") + music();
    const QString first = writePlist(traktorNml(1, QStringLiteral("First")), QStringLiteral("a.nml"));
    const QString second = writePlist(traktorNml(101, QStringLiteral("Second")), QStringLiteral("b.nml"));
    killRounds("trm.db", { "traktor", first, "--volume", volume }, { "traktor", second, "--volume", volume }, 16);
}

} // namespace
