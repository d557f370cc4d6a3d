// A Rekordbox collection, iTunes library, Traktor NML or Serato import killed (SIGKILL) at
// many points of its run leaves each mirror either as it was or as the files
// have it, its lists all there or none changed (a list the list rules refuse
// left out of both); the next run completes.
#include "collectionfixture.h"
#include "seratowriter.h"

#include "testsupport/besideprogram.h"
#include "testsupport/sqlitecli.h"

#include <QProcess>

#include <chrono>
#include <functional>
#include <iostream>

namespace
{

using foreigntest::CollectionFixture;

constexpr int kTracks = 1200;
constexpr int kLists = 21;
constexpr int kSeratoCrates = 19;

// The tracks numbered first to first + kTracks - 1, in kLists lists of 40
// tracks each; `tag` names the lists and the tracks, so the two versions
// differ in every list and in every track they both hold (stored a batch at a
// time as the run finds them).
QByteArray rekordboxXml(const QString& music, int first, const QString& tag)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\">\n"
                                 "<COLLECTION Entries=\"%1\">\n")
                      .arg(kTracks);
    for (int i = first; i < first + kTracks; ++i)
        xml += QStringLiteral("<TRACK TrackID=\"%1\" Name=\"T%1 %3\" Location=\"%2\"/>\n")
                   .arg(i)
                   .arg(foreigntest::locationOf(music + QStringLiteral("/t%1.wav").arg(i)), tag);
    xml += QStringLiteral("</COLLECTION>\n<PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\" Count=\"%1\">\n").arg(kLists);
    for (int list = 0; list < kLists; ++list) {
        xml += QStringLiteral("<NODE Type=\"1\" Name=\"%1 %2\">").arg(tag).arg(list);
        for (int i = 0; i < 40; ++i)
            xml += QStringLiteral("<TRACK Key=\"%1\"/>").arg(first + list * 40 + i);
        xml += QStringLiteral("</NODE>\n");
    }
    // A folder and a plain playlist of one name: the first version's playlist comes first (the playlist in
    // the folder is left out, counted), the second's folder (the playlist is left out).
    const QString playlist
        = QStringLiteral("<NODE Type=\"1\" Name=\"%1 Same\"><TRACK Key=\"%2\"/></NODE>").arg(tag).arg(first);
    const QString folder = QStringLiteral("<NODE Type=\"0\" Name=\"%1 Same\"><NODE Type=\"1\" Name=\"Inside\">"
                                          "<TRACK Key=\"%2\"/></NODE></NODE>\n")
                               .arg(tag)
                               .arg(first + 1);
    xml += first == 1 ? playlist + folder : folder + playlist;
    return (xml + QStringLiteral("</NODE></PLAYLISTS></DJ_PLAYLISTS>\n")).toUtf8();
}

// The same as an iTunes library (its files must be there).
QByteArray itunesPlist(const QString& music, int first, const QString& tag)
{
    std::vector<foreigntest::PlistTrack> tracks;
    for (int i = first; i < first + kTracks; ++i) {
        foreigntest::PlistTrack track;
        track.id = static_cast<std::uint64_t>(i);
        track.name = QStringLiteral("T%1 %2").arg(i).arg(tag);
        track.location = foreigntest::locationOf(music + QStringLiteral("/t%1.wav").arg(i));
        tracks.push_back(track);
    }
    std::vector<foreigntest::PlistPlaylist> lists;
    for (int list = 0; list < kLists; ++list) {
        foreigntest::PlistPlaylist playlist;
        playlist.name = QStringLiteral("%1 %2").arg(tag).arg(list);
        playlist.persistentId = QStringLiteral("%1%2").arg(tag).arg(list);
        for (int i = 0; i < 40; ++i)
            playlist.items.push_back(static_cast<std::uint64_t>(first + list * 40 + i));
        lists.push_back(playlist);
    }
    return foreigntest::plist(tracks, &lists);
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
    // A folder and a plain playlist of one name, as in the Rekordbox collection.
    const auto playlist = [](const QString& name, int track) {
        return QStringLiteral("<NODE TYPE=\"PLAYLIST\" NAME=\"%1\"><PLAYLIST ENTRIES=\"1\" TYPE=\"LIST\"><ENTRY>"
                              "<PRIMARYKEY TYPE=\"TRACK\" KEY=\"Tracks/:t%2.wav\"/></ENTRY></PLAYLIST></NODE>")
            .arg(name)
            .arg(track);
    };
    const QString plain = playlist(tag + QStringLiteral(" Same"), first);
    const QString folder = QStringLiteral("<NODE TYPE=\"FOLDER\" NAME=\"%1 Same\"><SUBNODES>").arg(tag)
        + playlist(QStringLiteral("Inside"), first + 1) + QStringLiteral("</SUBNODES></NODE>\n");
    nml += first == 1 ? plain + folder : folder + plain;
    return (nml + QStringLiteral("</SUBNODES></NODE></PLAYLISTS></NML>\n")).toUtf8();
}

// A Serato library on the computer of kTracks tracks (of the folder
// `music`, numbered from `first`) in kSeratoCrates crates of 40 and one more
// inside the first; `tag` names the crates.
seratotest::Library seratoComputer(const QString& music, int first, const QString& tag)
{
    seratotest::Library library;
    const auto recorded = [&](int i) { return (music + QStringLiteral("/t%1.wav").arg(i)).mid(1); };
    for (int i = first; i < first + kTracks; ++i)
        library.database += seratotest::track(recorded(i), { { "tsng", QStringLiteral("T%1").arg(i) } });
    for (int crate = 0; crate <= kSeratoCrates; ++crate) {
        std::vector<QString> entries;
        for (int i = 0; i < 40; ++i)
            entries.push_back(recorded(first + crate * 40 + i));
        library.crates.emplace_back(
            crate == kSeratoCrates ? tag + QStringLiteral(" 0%%Inner") : QStringLiteral("%1 %2").arg(tag).arg(crate),
            entries);
    }
    return library;
}

// A drive's Serato library: 200 tracks of its own in two crates.
seratotest::Library seratoDrive(int first, const QString& tag)
{
    seratotest::Library library;
    std::vector<QString> entries;
    for (int i = first; i < first + 200; ++i) {
        entries.push_back(QStringLiteral("music/d%1.wav").arg(i));
        library.database += seratotest::track(entries.back());
    }
    library.crates = { { tag + QStringLiteral(" A"), { entries.begin(), entries.begin() + 100 } },
        { tag + QStringLiteral(" B"), { entries.begin() + 100, entries.end() } } };
    return library;
}

class ImportKill : public CollectionFixture
{
protected:
    struct Run {
        bool finished = false; // ran to its end (not killed)
        int exitCode = -1;
        int messages = 0;
        int cratesAt = 0; // the message that began the lists (Serato), 0: none seen
        QByteArray output;
    };

    // A mirror file of the kill rounds: its path in the tool's library folder and the type of its lists.
    struct Mirror {
        QString file;
        int listType;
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
        const auto count = [&] {
            run.messages = static_cast<int>(errors.count("message: "));
            const int crates = errors.indexOf("message: Creating crate structure");
            if (crates >= 0)
                run.cratesAt = static_cast<int>(errors.left(crates).count("message: ")) + 1;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (process.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < deadline) {
            if (killAt > 0 && run.messages >= killAt) {
                process.kill();
                break;
            }
            process.waitForReadyRead(100);
            errors += process.readAllStandardError();
            count();
        }
        if (process.state() != QProcess::NotRunning) {
            EXPECT_TRUE(process.waitForFinished(60000));
        }
        errors += process.readAllStandardError();
        count();
        run.output = process.readAllStandardOutput();
        run.finished = process.exitStatus() == QProcess::NormalExit;
        run.exitCode = run.finished ? process.exitCode() : -1;
        return run;
    }

    // The tracks with their titles, the lists and each list's entries of one mirror file.
    QString dump(const QString& name, const Mirror& mirror) const
    {
        const QString db = folder.file(name) + QLatin1Char('/') + mirror.file;
        return testsupport::sqliteWaiting(
                   db, QStringLiteral("SELECT group_concat(path, '|') FROM (SELECT path FROM Track ORDER BY path)"))
            + QLatin1Char('#')
            + testsupport::sqliteWaiting(db,
                QStringLiteral("SELECT group_concat(text, '|') FROM (SELECT m.text FROM Track t JOIN MetaData m ON "
                               "m.id = t.id AND m.type = 1 ORDER BY t.path)"))
            + QLatin1Char('#')
            + testsupport::sqliteWaiting(db,
                QStringLiteral("SELECT group_concat(t, '|') FROM (SELECT p.title || ':' || count(l.trackId) AS t "
                               "FROM List p LEFT JOIN ListTrackList l ON l.listId = p.id WHERE p.type = %1 "
                               "GROUP BY p.id ORDER BY p.title)")
                    .arg(mirror.listType));
    }

    // Kills runs at `points` spread over a whole run's messages and at the
    // first messages of its lists, each run importing the version the
    // mirrors do not hold (`prepare(v)` writes what version v reads, before
    // each run); after each kill every mirror is whole and one of the two
    // versions. `lists`: the lists (of all mirrors) of a version; `exitCode`:
    // the status of a whole run (3: it left something out).
    void killRounds(const std::vector<Mirror>& mirrors, const QStringList (&versions)[2], int points, int lists,
        const std::function<void(int)>& prepare = {}, int exitCode = 0)
    {
        const QString killed = QStringLiteral("Killed");
        const auto run = [&](int version, int killAt) {
            if (prepare)
                prepare(version);
            return tool(killed, versions[version], killAt);
        };
        const auto now = [&] {
            std::vector<QString> dumps;
            for (const Mirror& mirror : mirrors)
                dumps.push_back(dump(killed, mirror));
            return dumps;
        };
        // Both versions whole, each once: what a kill may leave.
        const Run whole = run(1, 0);
        ASSERT_EQ(whole.exitCode, exitCode) << whole.output.toStdString();
        const std::vector<QString> second = now();
        ASSERT_EQ(run(0, 0).exitCode, exitCode);
        const std::vector<QString> first = now();
        const std::vector<QString> states[] = { first, second };
        int listed = 0;
        for (std::size_t m = 0; m < mirrors.size(); ++m) {
            ASSERT_NE(first[m], second[m]) << mirrors[m].file.toStdString();
            listed += static_cast<int>(first[m].count(QLatin1Char(':')));
        }
        ASSERT_EQ(listed, lists) << "every list";

        // Over the messages up to the lists where the run has them (what
        // follows is the tag pass, after the commit).
        const int span = whole.cratesAt > 0 ? whole.cratesAt : whole.messages;
        std::vector<int> at;
        for (int point = 1; point <= points; ++point)
            at.push_back(std::max(1, span * point / (points + 1)));
        for (int k = 0; whole.cratesAt > 0 && k < 4; ++k)
            at.push_back(whole.cratesAt + k);
        std::vector<int> held(mirrors.size(), 0);
        int kills = 0;
        int kept[2] = { 0, 0 };
        for (const int message : at) {
            // The version the first mirror does not hold.
            const int target = held.front() == 0 ? 1 : 0;
            const Run round = run(target, message);
            SCOPED_TRACE("killed at message " + std::to_string(message));
            kills += round.finished ? 0 : 1;
            for (std::size_t m = 0; m < mirrors.size(); ++m) {
                const QString db = folder.file(killed) + QLatin1Char('/') + mirrors[m].file;
                EXPECT_EQ(
                    testsupport::sqliteWaiting(db, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
                const QString state = dump(killed, mirrors[m]);
                ASSERT_TRUE(state == first[m] || state == second[m])
                    << mirrors[m].file.toStdString() << ": " << state.right(400).toStdString();
                held[m] = state == first[m] ? 0 : 1;
                ++kept[held[m] == target ? 1 : 0];
            }
        }
        std::cout << kills << " of " << at.size() << " runs killed; mirrors left as they were " << kept[0] << ", whole "
                  << kept[1] << ", partial 0\n";
        EXPECT_GE(kills, points / 2) << "most runs were killed before their end";
        // Each mirror whole again with the version the next run brings.
        const int target = held.front() == 0 ? 1 : 0;
        EXPECT_EQ(run(target, 0).exitCode, exitCode);
        for (std::size_t m = 0; m < mirrors.size(); ++m)
            EXPECT_EQ(dump(killed, mirrors[m]), states[target][m]) << mirrors[m].file.toStdString();
    }
};

TEST_F(ImportKill, ARekordboxCollectionKeepsEveryListOrNone)
{
    const QString first = writePlist(rekordboxXml(music(), 1, QStringLiteral("First")), QStringLiteral("a.xml"));
    const QString second = writePlist(rekordboxXml(music(), 101, QStringLiteral("Second")), QStringLiteral("b.xml"));
    const QStringList versions[] = { { "rekordbox-xml", first }, { "rekordbox-xml", second } };
    // The first version's lists, its sibling playlist and the collection's (the one inside the folder left out).
    killRounds({ { QStringLiteral("rbm.db"), 1 } }, versions, 16, kLists + 2, {}, 3);
}

TEST_F(ImportKill, AnITunesLibraryKeepsEveryListOrNone)
{
    for (int i = 1; i < 101 + kTracks; ++i) {
        QFile file(music() + QStringLiteral("/t%1.wav").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString first = writePlist(itunesPlist(music(), 1, QStringLiteral("First")), QStringLiteral("a.xml"));
    const QString second = writePlist(itunesPlist(music(), 101, QStringLiteral("Second")), QStringLiteral("b.xml"));
    const QStringList versions[] = { { "itunes", first }, { "itunes", second } };
    killRounds({ { QStringLiteral("itm.db"), 1 } }, versions, 16, kLists);
}

TEST_F(ImportKill, ATraktorCollectionKeepsEveryListOrNone)
{
    const QString volume = QStringLiteral("Tracks=") + music();
    const QString first = writePlist(traktorNml(1, QStringLiteral("First")), QStringLiteral("a.nml"));
    const QString second = writePlist(traktorNml(101, QStringLiteral("Second")), QStringLiteral("b.nml"));
    const QStringList versions[]
        = { { "traktor", first, "--volume", volume }, { "traktor", second, "--volume", volume } };
    killRounds({ { QStringLiteral("trm.db"), 1 } }, versions, 16, kLists + 2, {}, 3);
}

TEST_F(ImportKill, SeratoLibrariesKeepEachMirrorWholeOrAsItWas)
{
    // The computer's library in two versions (a folder each), a drive's
    // library written before each run with the version it imports.
    const QString computer[]
        = { folder.file(QStringLiteral("SeratoFirst")), folder.file(QStringLiteral("SeratoSecond")) };
    ASSERT_TRUE(seratoComputer(music(), 1, QStringLiteral("First")).write(computer[0]));
    ASSERT_TRUE(seratoComputer(music(), 101, QStringLiteral("Second")).write(computer[1]));
    const QString drive = folder.file(QStringLiteral("Killed/roots/Stick"));
    ASSERT_TRUE(QDir().mkpath(drive + QStringLiteral("/music")));
    const QStringList versions[] = { { "serato", "--music", computer[0] }, { "serato", "--music", computer[1] } };
    const std::vector<Mirror> mirrors
        = { { QStringLiteral("sm.db"), 4 }, { QStringLiteral("roots/Stick/Korvel Library/sm.db"), 4 } };
    killRounds(mirrors, versions, 16, kSeratoCrates + 1 + 2, [&](int version) {
        ASSERT_TRUE(
            seratoDrive(version == 0 ? 1 : 51, version == 0 ? QStringLiteral("First") : QStringLiteral("Second"))
                .write(drive));
    });
}

} // namespace
