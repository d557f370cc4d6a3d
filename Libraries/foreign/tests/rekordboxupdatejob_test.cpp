// The Rekordbox collection XML into the Rekordbox mirror: tracks with their
// attributes and marks, the playlist tree, re-runs, and hostile files.
#include "collectionfixture.h"
#include "livetracks.h"
#include "openedahead.h"

#include "foreign/rekordboxupdatejob.h"

#include "librarian/facade/trackcollection.h"

#include "testsupport/logcapture.h"

#include "ulvo/key.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <algorithm>
#include <functional>

namespace
{

using foreigntest::CollectionFixture;

struct Mark {
    int num;
    QString start;
    QString end; // empty: none
    QString name;
    QString rgb; // "r,g,b" or empty
};

QString trackXml(int id, const QString& location, const QString& attributes, const std::vector<Mark>& marks)
{
    QString xml
        = QStringLiteral("<TRACK TrackID=\"%1\" Location=\"%2\" %3>").arg(id).arg(location.toHtmlEscaped(), attributes);
    for (const Mark& mark : marks) {
        xml += QStringLiteral("<POSITION_MARK Num=\"%1\" Start=\"%2\"").arg(mark.num).arg(mark.start);
        if (!mark.end.isEmpty())
            xml += QStringLiteral(" End=\"%1\"").arg(mark.end);
        if (!mark.name.isEmpty())
            xml += QStringLiteral(" Name=\"%1\"").arg(mark.name);
        if (!mark.rgb.isEmpty()) {
            const QStringList c = mark.rgb.split(QLatin1Char(','));
            xml += QStringLiteral(" Red=\"%1\" Green=\"%2\" Blue=\"%3\"").arg(c[0], c[1], c[2]);
        }
        xml += QStringLiteral("/>");
    }
    return xml + QStringLiteral("</TRACK>\n");
}

QByteArray collectionXml(const QString& tracks, const QString& playlists, const QString& entries = QString())
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\">\n"
                           "<PRODUCT Name=\"rekordbox\"/>\n<COLLECTION%1>\n")
                .arg(entries.isEmpty() ? QString() : QStringLiteral(" Entries=\"%1\"").arg(entries))
        + tracks + QStringLiteral("</COLLECTION>\n<PLAYLISTS>\n<NODE Type=\"0\" Name=\"ROOT\" Count=\"3\">\n")
        + playlists + QStringLiteral("</NODE>\n</PLAYLISTS>\n</DJ_PLAYLISTS>\n"))
        .toUtf8();
}

class RekordBoxCollectionImport : public CollectionFixture
{
protected:
    ThreadWeaver::JobInterface::Status import(const QString& path, RekordBoxUpdateJob::Summary* summary = nullptr)
    {
        const auto job = QSharedPointer<RekordBoxUpdateJob>::create(librarian, path, map, types);
        const auto status = runJob(job);
        if (summary)
            *summary = job->summary();
        return status;
    }
    std::shared_ptr<librarian::Track> track(const QString& path) const
    {
        return librarian->findTrackByPathInRekordBoxDatabase(path.toStdString());
    }
    QString dump() const { return dumpOf("rbm.db"); }

    // Three WAVs: one with "#" in its name, one with a composed letter.
    void SetUp() override
    {
        CollectionFixture::SetUp();
        for (const QString& name :
            { QStringLiteral("Tune#1.wav"), QStringLiteral("Caf\u00e9.wav"), QStringLiteral("plain.wav") })
            ASSERT_TRUE(foreigntest::makeWav(song(name)));
    }
    QString tunes() const
    {
        const QString decomposed = QStringLiteral("Cafe\u0301.wav");
        std::vector<Mark> marks { { 0, "1.5", "", "", "" }, { 3, "2", "", "Three", "170,114,255" },
            { 4, "3", "", "", "170,114,255" }, { 8, "4", "", "", "" }, { 1, "5", "", "", "40,226,20" },
            { 2, "6", "", "", ",9,9" }, { -1, "7", "", "memory", "" } };
        for (int i = 0; i < 9; ++i)
            marks.push_back({ -1, QString::number(10 + i), QString::number(10.5 + i), "", "" });
        return trackXml(1, foreigntest::locationOf(song("Tune#1.wav")),
                   "Name=\"Hash\" Artist=\"A\" AverageBpm=\"127.99\" Rating=\"153\" DateAdded=\"2020-02-03\" "
                   "Tonality=\"Am\" SampleRate=\"44100\" BitRate=\"1411\" Year=\"1999\" TotalTime=\"183\"",
                   marks)
            + trackXml(2, foreigntest::locationOf(song(decomposed)), "Name=\"Cafe\" Rating=\"60\"", {})
            + trackXml(3, foreigntest::locationOf(song("plain.wav")), "Name=\"Plain\" SampleRate=\"48000\"",
                { { -1, "1", "2", "", "" } });
    }
    QString tree() const
    {
        return QStringLiteral("<NODE Type=\"0\" Name=\"Sets\" Count=\"2\">"
                              "<NODE Type=\"1\" Name=\";A;B;\" Entries=\"3\"><TRACK Key=\"3\"/><TRACK Key=\"1\"/>"
                              "<TRACK Key=\"1\"/><TRACK Key=\"99\"/><TRACK Key=\"x\"/></NODE>"
                              "<NODE Type=\"0\" Name=\"Deep\"><NODE Type=\"1\" Name=\"\"><TRACK Key=\"2\"/></NODE>"
                              "</NODE></NODE>"
                              "<NODE Type=\"2\" Name=\"Smart\"><NODE Type=\"1\" Name=\"Inner\"/></NODE>\n");
    }
};

TEST_F(RekordBoxCollectionImport, TracksMarksAndTree)
{
    testsupport::LogCapture log;
    const QString path = writePlist(collectionXml(tunes(), tree()), QStringLiteral("rekordbox.xml"));
    RekordBoxUpdateJob::Summary summary;
    ASSERT_EQ(import(path, &summary), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.added, 3u);

    const auto hash = track(song("Tune#1.wav"));
    ASSERT_TRUE(hash) << "the \"#\" stays part of the name";
    EXPECT_EQ(hash->_title.getValue(), "Hash");
    EXPECT_EQ(hash->_bpm.getValue(), 127);
    EXPECT_EQ(hash->_rating.getValue(), 60);
    EXPECT_EQ(hash->_year.getValue(), 1999);
    EXPECT_EQ(hash->_key.getValue(), Key::getIndex(QStringLiteral("Am"), Key::Alphabetical));
    EXPECT_EQ(hash->_dateImported.getValue(), QDateTime(QDate(2020, 2, 3), QTime(0, 0)).toSecsSinceEpoch());
    const auto cafe = track(song(QStringLiteral("Caf\u00e9.wav")));
    ASSERT_TRUE(cafe) << "a decomposed name takes the composed file where only that one is";
    EXPECT_EQ(cafe->_rating.getValue(), 20);

    const auto record = librarian->getOrCreatePerformanceDataByUniversalId(hash->getUniversalId());
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->_hasRekordboxValues.getValue());
    const foreigntest::StoredMarks marks = foreigntest::marksOf(*record);
    ASSERT_TRUE(marks.hasCues && marks.hasLoops);
    EXPECT_DOUBLE_EQ(marks.cues->quickCuePosition(0), 66150.0);
    EXPECT_EQ(marks.cues->quickCueName(0), "Cue 1");
    EXPECT_EQ(marks.cues->quickCueName(3), "Three");
    EXPECT_EQ(marks.cues->quickCueColor(3), QColor(Qt::white)) << "a default of slot 3 gives the pad colour";
    EXPECT_EQ(marks.cues->quickCueColor(4), QColor(170, 114, 255)) << "not a default of slot 4";
    EXPECT_EQ(marks.cues->quickCueColor(1), QColor(Qt::white)) << "the common default";
    EXPECT_EQ(marks.cues->quickCueColor(2), QColor(Qt::white)) << "a missing component";
    EXPECT_TRUE(log.contains("Unexpected cue/loop data")) << "Num 8 has no slot";
    for (unsigned int i = 0; i < 8; ++i) {
        EXPECT_DOUBLE_EQ(marks.loops->loopIn(i), (10.0 + i) * 44100) << "in document order";
        EXPECT_EQ(marks.loops->name(i), QStringLiteral("Loop %1").arg(i + 1).toStdString());
    }
    const auto plain = librarian->getOrCreatePerformanceDataByUniversalId(track(song("plain.wav"))->getUniversalId());
    EXPECT_TRUE(plain->_quickCues.isNull()) << "only loops";
    EXPECT_FALSE(plain->_loops.isNull());

    EXPECT_EQ(lists("rbm.db"), QStringLiteral("<no name>:0|AB:0|Collection:0|Deep:1|Sets:1"));
    EXPECT_EQ(tracksOf("rbm.db", "AB"), QStringLiteral("plain.wav|Tune#1.wav|Tune#1.wav"));
    EXPECT_TRUE(log.contains("Track not found in rekordbox database"));
    EXPECT_TRUE(log.contains("Invalid Node element, unkown type"));
}

// Lists the list rules refuse (a folder and a plain playlist of one name
// beside each other) are passed over and counted; their tracks are imported.
TEST_F(RekordBoxCollectionImport, ListsTheListRulesRefuseArePassedOverAndCounted)
{
    const QString playlist = QStringLiteral("<NODE Type=\"1\" Name=\"Same\"><TRACK Key=\"1\"/></NODE>");
    const QString folder = QStringLiteral("<NODE Type=\"0\" Name=\"Same\">"
                                          "<NODE Type=\"1\" Name=\"Inside\"><TRACK Key=\"3\"/></NODE>"
                                          "<NODE Type=\"0\" Name=\"Deeper\"><NODE Type=\"1\" Name=\"Deepest\">"
                                          "<TRACK Key=\"2\"/></NODE></NODE></NODE>");
    const QString after = QStringLiteral("<NODE Type=\"1\" Name=\"After\"><TRACK Key=\"2\"/></NODE>\n");
    expectTheListsTheRulesRefusePassedOver("rbm.db", QStringLiteral("Rekordbox"), QStringLiteral("Tune#1.wav"),
        QStringLiteral("Caf\u00e9.wav"), [&](bool playlistFirst) {
            const QString siblings = playlistFirst ? playlist + folder : folder + playlist;
            RekordBoxUpdateJob::Summary summary;
            const auto status = import(
                writePlist(collectionXml(tunes(), siblings + after), QStringLiteral("rekordbox.xml")), &summary);
            return ListsRun { status, summary.skippedPlaylists, summary.leftOut() };
        });
    EXPECT_TRUE(track(song("Tune#1.wav")) && track(song("plain.wav")))
        << "the tracks of a list passed over are imported";
}

// The mirror stays open while another program drops its track table: the
// import again fails before it compares the collection with the mirror,
// never taking the stored tracks for new ones and for vanished.
TEST_F(RekordBoxCollectionImport, AnImportAgainWhoseMirrorCannotBeReadFailsBeforeItStoresOrRemovesAnything)
{
    const QString path = writePlist(collectionXml(tunes(), tree()), QStringLiteral("rekordbox.xml"));
    ASSERT_EQ(import(path), ThreadWeaver::JobInterface::Status_Success);
    testsupport::sqliteWaiting(database("rbm.db"), QStringLiteral("DROP TABLE Track"));
    const auto job = QSharedPointer<RekordBoxUpdateJob>::create(librarian, path, map, types);
    EXPECT_EQ(runJob(job), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_TRUE(job->error().contains("its mirror's tracks could not be read")) << job->error().constData();
    const RekordBoxUpdateJob::Summary summary = job->summary();
    EXPECT_EQ(summary.added + summary.found + summary.removed, 0u);
}

// The mirror stays open while another program renames its list table away:
// the import again fails and says which of its writes could not be done.
TEST_F(RekordBoxCollectionImport, AnImportAgainWhoseListsCannotBeRemovedFailsAndSaysWhy)
{
    const QString path = writePlist(collectionXml(tunes(), tree()), QStringLiteral("rekordbox.xml"));
    ASSERT_EQ(import(path), ThreadWeaver::JobInterface::Status_Success);
    ASSERT_TRUE(foreigntest::openConnectionsAhead(librarian->getRekordBoxDatabase()));
    testsupport::sqliteWaiting(database("rbm.db"), QStringLiteral("ALTER TABLE List RENAME TO ListAway"));
    const auto job = QSharedPointer<RekordBoxUpdateJob>::create(librarian, path, map, types);
    EXPECT_EQ(runJob(job), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_TRUE(job->error().contains("Failed to remove all old playlists")) << job->error().constData();
    const RekordBoxUpdateJob::Summary summary = job->summary();
    EXPECT_EQ(summary.added + summary.found + summary.removed, 0u);
}

TEST_F(RekordBoxCollectionImport, ReRunsDropVanishedTracksAndKeepAnalysis)
{
    const QString path = writePlist(collectionXml(tunes(), tree()), QStringLiteral("rekordbox.xml"));
    ASSERT_EQ(import(path), ThreadWeaver::JobInterface::Status_Success);
    const auto hash = track(song("Tune#1.wav"));
    ASSERT_TRUE(hash);
    const long long id = hash->getUniversalId();
    {
        auto record = librarian->getOrCreatePerformanceDataByUniversalId(id);
        record->_beatData.setValue(librarian::Bytes { 1, 2, 3 });
        record->_isAnalyzed.setValue(true);
        auto db = librarian->getRekordBoxDatabase();
        ASSERT_EQ(record->save(*db->getDatabaseConnectionPerformanceData()), librarian::Ok);
    }
    // Without "Caf\u00e9" and with the first track's cue moved.
    QString again = tunes();
    again.replace(QStringLiteral("Start=\"1.5\""), QStringLiteral("Start=\"2.5\""));
    const int cafe = again.indexOf(QStringLiteral("<TRACK TrackID=\"2\""));
    again.remove(cafe, again.indexOf(QStringLiteral("</TRACK>"), cafe) + 9 - cafe);
    RekordBoxUpdateJob::Summary summary;
    ASSERT_EQ(import(writePlist(collectionXml(again, tree()), QStringLiteral("rekordbox.xml")), &summary),
        ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.found, 2u);
    EXPECT_EQ(summary.removed, 1u);
    EXPECT_FALSE(track(song(QStringLiteral("Caf\u00e9.wav"))));
    const auto record = librarian->getOrCreatePerformanceDataByUniversalId(id);
    EXPECT_EQ(record->_beatData.getValue(), (librarian::Bytes { 1, 2, 3 })) << "the analysis stays";
    EXPECT_TRUE(record->_isAnalyzed.getValue());
    EXPECT_DOUBLE_EQ(foreigntest::marksOf(*record).cues->quickCuePosition(0), 2.5 * 44100);
    EXPECT_EQ(testsupport::sqliteWaiting(database("rbp.db"),
                  QStringLiteral("SELECT hex(beatData) FROM PerformanceData WHERE id = %1").arg(id)),
        QStringLiteral("010203"));
}

// A name is taken as the file system spells it: two names that differ only
// in their Unicode form are two files. Another form of the Location is
// taken only where the one written names no file and that form does.
TEST_F(RekordBoxCollectionImport, NamesKeepTheirUnicodeForm)
{
    const QString composed = QStringLiteral("Caf\u00e9.wav");
    const QString decomposed = QStringLiteral("Cafe\u0301.wav");
    for (const char* sub : { "nfd", "nfd-written-nfc", "both" })
        ASSERT_TRUE(QDir().mkpath(song(QLatin1String(sub))));
    for (const QString& name :
        { "nfd/" + decomposed, "nfd-written-nfc/" + decomposed, "both/" + decomposed, "both/" + composed })
        ASSERT_TRUE(foreigntest::makeWav(song(name)));
    const struct {
        QString written, stored;
    } cases[] = {
        { composed, composed },
        { "nfd/" + decomposed, "nfd/" + decomposed },
        { "nfd-written-nfc/" + composed, "nfd-written-nfc/" + decomposed },
        { "both/" + decomposed, "both/" + decomposed },
        { "both/" + composed, "both/" + composed },
        { "none/" + decomposed, "none/" + decomposed },
    };
    QString tracks;
    int id = 0;
    for (const auto& c : cases)
        tracks += trackXml(++id, foreigntest::locationOf(song(c.written)), "", {});
    RekordBoxUpdateJob::Summary summary;
    ASSERT_EQ(import(writePlist(collectionXml(tracks, QString()), QStringLiteral("rekordbox.xml")), &summary),
        ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.added, std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        EXPECT_EQ(testsupport::sqliteWaiting(database("rbm.db"),
                      QStringLiteral("SELECT count(*) FROM Track WHERE path = '%1' AND filename = '%2'")
                          .arg(song(c.stored), c.stored.section(QLatin1Char('/'), -1))),
            QStringLiteral("1"));
    }
}

// A track stored under another Unicode form of its name (as imports once
// stored every name composed) is found again under the name the file has
// now, and takes that name; beside a file of its own name it stays that
// file's.
TEST_F(RekordBoxCollectionImport, ATrackStoredUnderAnotherFormIsFoundAgain)
{
    const QString composed = song(QStringLiteral("Caf\u00e9.wav"));
    const QString decomposed = song(QStringLiteral("Cafe\u0301.wav"));
    const QString xml = QStringLiteral("rekordbox.xml");
    ASSERT_EQ(import(writePlist(collectionXml(trackXml(1, foreigntest::locationOf(composed), "", {}), QString()), xml)),
        ThreadWeaver::JobInterface::Status_Success);
    const auto stored = track(composed);
    ASSERT_TRUE(stored);
    const QString idOfPath = QStringLiteral("SELECT group_concat(id, '|') FROM Track WHERE path = '%1'");
    ASSERT_EQ(testsupport::sqliteWaiting(database("rbm.db"), idOfPath.arg(composed)),
        QString::number(stored->getUniversalId()));

    ASSERT_TRUE(QFile::rename(composed, decomposed));
    RekordBoxUpdateJob::Summary summary;
    ASSERT_EQ(
        import(writePlist(collectionXml(trackXml(1, foreigntest::locationOf(decomposed), "", {}), QString()), xml),
            &summary),
        ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.found, 1u);
    EXPECT_EQ(summary.added, 0u);
    EXPECT_EQ(summary.removed, 0u);
    EXPECT_EQ(testsupport::sqliteWaiting(database("rbm.db"), idOfPath.arg(decomposed)),
        QString::number(stored->getUniversalId()));
    EXPECT_EQ(testsupport::sqliteWaiting(database("rbm.db"), idOfPath.arg(composed)), QString());

    // The composed name is a file again: its own track, the other keeps its id.
    ASSERT_TRUE(foreigntest::makeWav(composed));
    ASSERT_EQ(import(writePlist(collectionXml(trackXml(1, foreigntest::locationOf(decomposed), "", {})
                                        + trackXml(2, foreigntest::locationOf(composed), "", {}),
                                    QString()),
                         xml),
                  &summary),
        ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.found, 1u);
    EXPECT_EQ(summary.added, 1u);
    EXPECT_EQ(testsupport::sqliteWaiting(database("rbm.db"), idOfPath.arg(decomposed)),
        QString::number(stored->getUniversalId()));
    EXPECT_EQ(testsupport::sqliteWaiting(database("rbm.db"), QStringLiteral("SELECT count(*) FROM Track")),
        QStringLiteral("2"));
}

// The window holds the mirror's tracks and their analysis records, read
// before another program stored what the collection does not name (a drive
// import's mark, a beat grid): an import again stores what the collection
// gives over the rows as stored now, and those stay.
TEST_F(RekordBoxCollectionImport, AnImportAgainKeepsWhatAnotherProgramStoredSinceTheTracksWereRead)
{
    const QString path = writePlist(collectionXml(tunes(), tree()), QStringLiteral("rekordbox.xml"));
    ASSERT_EQ(import(path), ThreadWeaver::JobInterface::Status_Success);
    const QString count = testsupport::sqliteWaiting(database("rbm.db"), QStringLiteral("SELECT count(*) FROM Track"));
    ASSERT_NE(count, "0");
    std::vector<std::shared_ptr<librarian::Track>> shown;
    std::vector<std::shared_ptr<librarian::PerformanceData>> shownRecords;
    for (const QString& id :
        testsupport::sqliteWaiting(database("rbm.db"), QStringLiteral("SELECT id FROM Track")).split('\n')) {
        const long long universalId = librarian->getRekordBoxDatabase()->convertIdToUniversalId(id.toLongLong());
        shown.push_back(librarian->getTrackByUniversalId(universalId));
        shownRecords.push_back(librarian->getOrCreatePerformanceDataByUniversalId(universalId));
    }
    ASSERT_TRUE(shown.front());
    testsupport::sqliteWaiting(database("rbm.db"), QStringLiteral("UPDATE Track SET pdbImportKey = 7;"));
    testsupport::sqliteWaiting(database("rbp.db"), QStringLiteral("UPDATE PerformanceData SET beatData = x'0708';"));
    const QString marked = QStringLiteral("SELECT count(*) FROM Track WHERE pdbImportKey = 7");
    const QString grids = QStringLiteral("SELECT count(*) FROM PerformanceData WHERE beatData = x'0708'");
    ASSERT_EQ(testsupport::sqliteWaiting(database("rbm.db"), marked), count);
    const QString analysed = testsupport::sqliteWaiting(database("rbp.db"), grids);
    ASSERT_NE(analysed, "0");
    const auto heard = std::make_shared<foreigntest::HeardChanges>();
    librarian->registerTrackChangeObserver(heard);
    RekordBoxUpdateJob::Summary summary;
    ASSERT_EQ(import(path, &summary), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(QString::number(summary.found), count);
    // The rows and decks showing the tracks are told of what was stored.
    EXPECT_EQ(QString::number(heard->tracks().size()), count);
    EXPECT_FALSE(heard->records().empty());
    for (const long long universalId : heard->records())
        EXPECT_EQ(heard->tracks().count(universalId), 1u);
    EXPECT_EQ(testsupport::sqliteWaiting(database("rbm.db"), marked), count);
    EXPECT_EQ(testsupport::sqliteWaiting(database("rbp.db"), grids), analysed);
}

// A track without a location, of another computer, whose name is not valid
// UTF-8, or of a type the program does not play, is passed over and counted.
TEST_F(RekordBoxCollectionImport, TracksWithoutAUsableLocationAreSkippedAndCounted)
{
    testsupport::LogCapture log;
    ASSERT_TRUE(foreigntest::makeWav(song("voice.aiff")));
    const QString plain = foreigntest::locationOf(song("plain.wav"));
    const QString tracks = QStringLiteral("<TRACK TrackID=\"7\" Name=\"nowhere\"/><TRACK TrackID=\"8\"/>")
        + trackXml(9, plain, "", {}) + trackXml(10, foreigntest::locationOf(song("voice.aiff")), "", {})
        + trackXml(11, QString(plain).replace("//localhost/", "//studio/"), "", {})
        + trackXml(12, QString(plain).replace("plain.wav", "pl%FFain.wav"), "", {});
    RekordBoxUpdateJob::Summary summary;
    ASSERT_EQ(import(writePlist(collectionXml(tracks, QString()), QStringLiteral("rekordbox.xml")), &summary),
        ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(testsupport::sqliteWaiting(database("rbm.db"), QStringLiteral("SELECT group_concat(path) FROM Track")),
        song("plain.wav"));
    EXPECT_EQ(summary.added, 1u);
    EXPECT_EQ(summary.skippedTracks, 5u);
    EXPECT_TRUE(log.contains("without Location"));
    EXPECT_TRUE(log.contains("names a file of another computer TrackID 11"));
    EXPECT_TRUE(log.contains("not valid UTF-8: " + music() + "/pl\\xffain.wav TrackID 12"))
        << log.captured().join('\n').toStdString();
}

// A collection written on Windows names its files by drive letter: each is
// imported with the path its Location gives, as missing, the run counts them
// and says so once; a file of this computer beside them is imported as ever.
TEST_F(RekordBoxCollectionImport, TracksOnAWindowsDriveAreImportedAsMissingAndTold)
{
    testsupport::LogCapture log;
    const struct {
        const char* location;
        const char* path;
    } windows[] {
        { "file://localhost/C:/Users/dj/Music/One%20Song.mp3", "/C:/Users/dj/Music/One Song.mp3" },
        { "file://localhost/C:\\Users\\dj\\Two.mp3", "/C:\\Users\\dj\\Two.mp3" },
        { "file://localhost/e:%5CMusic%5CThree.wav", "/e:\\Music\\Three.wav" },
        { "file:///D:/Music/Four.mp3", "/D:/Music/Four.mp3" },
    };
    QString tracks = trackXml(1, foreigntest::locationOf(song("plain.wav")), QString(), {});
    for (std::size_t i = 0; i < std::size(windows); ++i)
        tracks += trackXml(static_cast<int>(i) + 2, QString::fromUtf8(windows[i].location), QString(), {});
    // Not a drive letter: a folder of this computer named "C:" and a file without a folder.
    tracks += trackXml(9, QStringLiteral("file://localhost/music/C:/Five.mp3"), QString(), {})
        + trackXml(10, QStringLiteral("file://localhost/CD:/Six.mp3"), QString(), {});
    RekordBoxUpdateJob::Summary summary;
    ASSERT_EQ(import(writePlist(collectionXml(tracks, QString()), QStringLiteral("windows.xml")), &summary),
        ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.added, 7u);
    EXPECT_EQ(summary.windowsFiles, 4u);
    EXPECT_EQ(summary.leftOut(), 0u) << "imported, not passed over";
    for (const auto& each : windows) {
        const auto stored = track(QString::fromUtf8(each.path));
        ASSERT_TRUE(stored) << each.path;
        EXPECT_FALSE(stored->_isFileAvailable.getValue()) << each.path;
    }
    ASSERT_TRUE(track(song("plain.wav")));
    EXPECT_TRUE(track(song("plain.wav"))->_isFileAvailable.getValue());
    EXPECT_EQ(log.captured().filter(QStringLiteral("drive of a Windows computer")).size(), 1);
    EXPECT_TRUE(log.contains("4 of the collection's tracks name files on a drive of a Windows computer (the first: "
                             "C:/Users/dj/Music/One Song.mp3): they are imported as missing"))
        << log.captured().join('\n').toStdString();
}

// What a collection may hold that is no value: a tempo of 0 (a track never
// analysed), a negative or huge one, a loop ending before it starts or of no
// length, marks without a rate to place them; and a file named twice under
// two spellings, which is one track.
TEST_F(RekordBoxCollectionImport, ValuesThatCannotBeAreLeftOut)
{
    const QString tracks
        = trackXml(1, foreigntest::locationOf(song("Tune#1.wav")), "AverageBpm=\"0.00\" SampleRate=\"44100\"",
              { { -1, "2", "1", "", "" }, { -1, "3", "3", "", "" }, { -1, "4", "5", "", "" } })
        + trackXml(2, foreigntest::locationOf(song(QStringLiteral("Caf\u00e9.wav"))),
            "AverageBpm=\"1e9\" SampleRate=\"0\"", { { 0, "1", "", "", "" } })
        + trackXml(3, foreigntest::locationOf(song("plain.wav")), "AverageBpm=\"-120\"", {})
        + trackXml(4, foreigntest::locationOf(music() + "/sub/.././plain.wav"), "AverageBpm=\"128\"", {});
    testsupport::LogCapture log;
    RekordBoxUpdateJob::Summary summary;
    ASSERT_EQ(import(writePlist(collectionXml(tracks, QString()), QStringLiteral("rekordbox.xml")), &summary),
        ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.added, 3u);
    EXPECT_EQ(summary.skippedTracks, 1u) << "the second spelling of plain.wav";
    EXPECT_EQ(tempiOf("rbm.db"), QStringLiteral("Caf\u00e9.wav:none:none|Tune#1.wav:none:none|plain.wav:none:none"));

    const auto tune = librarian->getOrCreatePerformanceDataByUniversalId(track(song("Tune#1.wav"))->getUniversalId());
    ASSERT_TRUE(tune);
    const foreigntest::StoredMarks marks = foreigntest::marksOf(*tune);
    ASSERT_TRUE(marks.hasLoops);
    EXPECT_DOUBLE_EQ(marks.loops->loopIn(0), 4.0 * 44100) << "the loops that cannot be take no slot";
    EXPECT_DOUBLE_EQ(marks.loops->loopOut(0), 5.0 * 44100);
    EXPECT_FALSE(marks.loops->isValidLoopRegion(1));
    EXPECT_TRUE(log.contains("Loop passed over, its end not after its start: Start \"2\" End \"1\""));
    const auto cafe = librarian->getOrCreatePerformanceDataByUniversalId(
        track(song(QStringLiteral("Caf\u00e9.wav")))->getUniversalId());
    ASSERT_TRUE(cafe);
    EXPECT_TRUE(cafe->_quickCues.isNull()) << "without a rate a cue cannot be placed";
}

// A playlist entry finds the track of the file it names: by the TrackID of
// an element passed over as naming an earlier one's file, and by Location
// where its node's "KeyType" is 1, spelled as another element spells it.
TEST_F(RekordBoxCollectionImport, EntriesFindTheTrackOfTheFileTheyName)
{
    const QString plainAgain = foreigntest::locationOf(music() + "/sub/.././plain.wav");
    const QString tracks = trackXml(1, foreigntest::locationOf(song("plain.wav")), "Name=\"Plain\"", {})
        + trackXml(2, plainAgain, "Name=\"Plain again\"", {})
        + trackXml(3, foreigntest::locationOf(song(QStringLiteral("Caf\u00e9.wav"))), "Name=\"Cafe\"", {})
        // The file of TrackID 3 again, which TrackID 1's element held first.
        + trackXml(1, foreigntest::locationOf(song(QStringLiteral("Cafe\u0301.wav"))), "Name=\"Cafe again\"", {});
    const QString byId = QStringLiteral("<NODE Type=\"1\" Name=\"ById\" KeyType=\"0\"><TRACK Key=\"2\"/>"
                                        "<TRACK Key=\"3\"/><TRACK Key=\"1\"/><TRACK Key=\"99\"/></NODE>");
    const QString byLocation = QStringLiteral("<NODE Type=\"1\" Name=\"ByLocation\" KeyType=\"1\">")
        + QStringLiteral("<TRACK Key=\"%1\"/><TRACK Key=\"%2\"/><TRACK Key=\"%3\"/><TRACK Key=\"2\"/></NODE>")
              .arg(foreigntest::locationOf(song(QStringLiteral("Cafe\u0301.wav"))).toHtmlEscaped(),
                  plainAgain.toHtmlEscaped(), foreigntest::locationOf(song("gone.wav")).toHtmlEscaped());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "a first import" : "an import again");
        RekordBoxUpdateJob::Summary summary;
        ASSERT_EQ(
            import(writePlist(collectionXml(tracks, byId + byLocation), QStringLiteral("rekordbox.xml")), &summary),
            ThreadWeaver::JobInterface::Status_Success);
        EXPECT_EQ(summary.added + summary.found, 2u);
        EXPECT_EQ(summary.skippedTracks, 2u) << "the second spellings of plain.wav and Caf\u00e9.wav";
        EXPECT_EQ(tracksOf("rbm.db", "ById"), QStringLiteral("plain.wav|Caf\u00e9.wav|plain.wav"))
            << "TrackID 1 is plain.wav's, which took it first";
        EXPECT_EQ(tracksOf("rbm.db", "ByLocation"), QStringLiteral("Caf\u00e9.wav|plain.wav"));
        EXPECT_EQ(summary.skippedEntries, 3u) << "TrackID 99, gone.wav and a TrackID where a Location is";
    }
}

// A length of no time (0, or below: a damaged value) leaves the track
// without one, so that its file gives it.
TEST_F(RekordBoxCollectionImport, ALengthOfNoTimeIsLeftOut)
{
    const QString tracks = trackXml(1, foreigntest::locationOf(song("gone1.wav")), "TotalTime=\"-5\"", {})
        + trackXml(2, foreigntest::locationOf(song("gone2.wav")), "TotalTime=\"0\"", {})
        + trackXml(3, foreigntest::locationOf(song("gone3.wav")), "TotalTime=\"183\"", {});
    ASSERT_EQ(import(writePlist(collectionXml(tracks, QString()), QStringLiteral("rekordbox.xml"))),
        ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(testsupport::sqliteWaiting(database("rbm.db"),
                  QStringLiteral("SELECT group_concat(filename || ':' || ifnull(length, 'none'), '|') FROM "
                                 "(SELECT * FROM Track ORDER BY filename)")),
        QStringLiteral("gone1.wav:none|gone2.wav:none|gone3.wav:183"));
}

// More new tracks than go into one insert (they go in as they are read).
QString manyTracks(const std::function<QString(const QString&)>& location, int count)
{
    QString tracks;
    for (int i = 1; i <= count; ++i)
        tracks += trackXml(i, location(QStringLiteral("t%1.wav").arg(i)), QStringLiteral("Name=\"T\""), {});
    return tracks;
}

TEST_F(RekordBoxCollectionImport, HostileFilesLeaveTheMirrorUnchanged)
{
    ASSERT_EQ(import(writePlist(collectionXml(tunes(), tree()), QStringLiteral("good.xml"))),
        ThreadWeaver::JobInterface::Status_Success);
    const QString before = dump();
    const QByteArray good = collectionXml(tunes(), tree());
    QByteArray latin1 = good;
    latin1.replace("Name=\"Plain\"", "Name=\"Pl\xe4in\"");
    QByteArray deep = "<?xml version=\"1.0\"?><DJ_PLAYLISTS>";
    for (int i = 0; i < 10000; ++i)
        deep += "<a>";
    // Cut short past its first inserts: the file is read on while they are written.
    const auto location = [this](const QString& name) { return foreigntest::locationOf(song(name)); };
    const QByteArray many = collectionXml(tunes() + manyTracks(location, 2500), tree());
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] {
        { "billion laughs",
            "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
            "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
            "<DJ_PLAYLISTS><COLLECTION><TRACK TrackID=\"1\" Name=\"&c;\"/></COLLECTION></DJ_PLAYLISTS>" },
        { "truncated", good.left(good.size() / 2) },
        { "truncated after some inserts", many.left(many.size() * 9 / 10) },
        { "Latin-1 bytes", latin1 },
        { "deep nesting", deep },
        { "not XML", "\x00\x01garbage" },
        { "a second collection", QByteArray(good).replace("</COLLECTION>", "</COLLECTION><COLLECTION/>") },
    };
    for (const auto& hostile : cases) {
        testsupport::LogCapture log;
        EXPECT_EQ(
            import(writePlist(hostile.bytes, QStringLiteral("bad.xml"))), ThreadWeaver::JobInterface::Status_Failed)
            << hostile.what;
        EXPECT_TRUE(log.contains("Cannot parse database file")) << hostile.what;
        EXPECT_EQ(dump(), before) << hostile.what;
    }
    testsupport::LogCapture log;
    EXPECT_EQ(import(folder.file(QStringLiteral("missing.xml"))), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_TRUE(log.contains("Database file does not exist"));
    EXPECT_EQ(dump(), before);

    // A count the file does not hold only scales the progress.
    EXPECT_EQ(import(writePlist(collectionXml(tunes(), tree(), QStringLiteral("2147483647")), "big.xml")),
        ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(dump(), before);
}

// As the iTunes import does: a value longer than 64 KiB is left out with a
// warning, and the rest of its track is imported.
TEST_F(RekordBoxCollectionImport, AValueLongerThan64KiBIsLeftOutWithAWarning)
{
    const QString longName(64 * 1024 + 1, QLatin1Char('n'));
    const QString tracks = trackXml(
        1, foreigntest::locationOf(song("plain.wav")), QStringLiteral("Name=\"%1\" Artist=\"Kept\"").arg(longName), {});
    testsupport::LogCapture log;
    ASSERT_EQ(import(writePlist(collectionXml(tracks, QString()), QStringLiteral("long.xml"))),
        ThreadWeaver::JobInterface::Status_Success);
    const auto plain = track(song("plain.wav"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->_title.getValue(), "");
    EXPECT_EQ(plain->_artist.getValue(), "Kept");
    EXPECT_TRUE(log.contains("The value of \"Name\" is longer than 65536 characters and was left out"));
}

TEST_F(RekordBoxCollectionImport, ImportToolReportsTheRun)
{
    // Left out, counted, exit 3: the smart node (a type the mirror takes no
    // list of) and the one inside it; the entries of no track (keys 99 and
    // "x"); a track of a path named again (the entry naming it finds the
    // track of that path).
    QString noSmart = tree();
    noSmart.truncate(noSmart.indexOf(QStringLiteral("<NODE Type=\"2\"")));
    QString whole = noSmart;
    whole.replace(QStringLiteral("<TRACK Key=\"99\"/><TRACK Key=\"x\"/>"), QString());
    const QString twice
        = tunes() + trackXml(7, foreigntest::locationOf(song("plain.wav")), QStringLiteral("Name=\"Again\""), {});
    QString withTwice = whole;
    withTwice.replace(QStringLiteral("<TRACK Key=\"3\"/>"), QStringLiteral("<TRACK Key=\"3\"/><TRACK Key=\"7\"/>"));
    const struct {
        QString tracks;
        QString tree;
        int exitCode;
        int skippedPlaylists;
        int skippedTracks;
        int skippedEntries;
    } cases[] = { { tunes(), tree(), 3, 2, 0, 2 }, { tunes(), noSmart, 3, 0, 0, 2 }, { tunes(), whole, 0, 0, 0, 0 },
        { twice, withTwice + QStringLiteral("<NODE Type=\"7\" Name=\"Odd\"/>"), 3, 1, 1, 0 } };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.tree.toStdString());
        const auto run = runTool(
            { "rekordbox-xml", writePlist(collectionXml(each.tracks, each.tree), QStringLiteral("rekordbox.xml")) });
        const int leftOut = each.skippedPlaylists + each.skippedTracks + each.skippedEntries;
        EXPECT_EQ(run.exitCode, each.exitCode);
        EXPECT_EQ(run.result.value("status").toString(), QStringLiteral("Success"));
        EXPECT_EQ(run.result.value("playlists").toInt(), 2);
        EXPECT_EQ(run.result.value("skippedPlaylists").toInt(), each.skippedPlaylists);
        EXPECT_EQ(run.result.value("skippedTracks").toInt(), each.skippedTracks);
        EXPECT_EQ(run.result.value("skippedEntries").toInt(), each.skippedEntries);
        EXPECT_EQ(run.result.value("leftOut").toInt(), leftOut);
        EXPECT_EQ(run.result.value("complete").toBool(), leftOut == 0);
    }
    const auto bad = runTool({ "rekordbox-xml", writePlist("<DJ_PLAYLISTS>", QStringLiteral("bad.xml")) });
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.result.value("status").toString(), QStringLiteral("Failed"));
}

// The playlists' progress counts the nodes the file holds, with or without
// the "Count"s another writer may leave out or get wrong.
TEST_F(RekordBoxCollectionImport, ThePlaylistsProgressCountsTheNodesTheFileHolds)
{
    const QString tracks = trackXml(1, foreigntest::locationOf(song("plain.wav")), QString(), {});
    for (const QString& count : { QString(), QStringLiteral(" Count=\"1\"") }) {
        SCOPED_TRACE(count.toStdString());
        const QString tree
            = QStringLiteral("<NODE Type=\"0\" Name=\"F\"%1><NODE Type=\"1\" Name=\"A\"><TRACK Key=\"1\"/>"
                             "</NODE><NODE Type=\"1\" Name=\"B\"><TRACK Key=\"1\"/></NODE></NODE>")
                  .arg(count);
        const QByteArray xml = (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS><COLLECTION>")
            + tracks + QStringLiteral("</COLLECTION><PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\">") + tree
            + QStringLiteral("</NODE></PLAYLISTS></DJ_PLAYLISTS>\n"))
                                   .toUtf8();
        const auto run = runTool({ "rekordbox-xml", writePlist(xml, QStringLiteral("rekordbox.xml")) });
        ASSERT_EQ(run.exitCode, 0);
        QStringList told;
        for (const QJsonValue& message : run.result.value("messages").toArray())
            if (message.toString().endsWith(QLatin1String("playlists remaining")))
                told.append(message.toString());
        EXPECT_EQ(told.join(QLatin1Char('|')),
            QStringLiteral("3 playlists remaining|2 playlists remaining|1 playlists remaining"));
    }
}

// Sibling playlist nodes of one name are one playlist of the mirror, which
// holds the tracks of each; the run counts it once (a folder's nodes too),
// and the progress still goes through every node.
TEST_F(RekordBoxCollectionImport, SiblingPlaylistsOfOneNameAreOneList)
{
    const QString tracks = trackXml(1, foreigntest::locationOf(song("plain.wav")), QString(), {})
        + trackXml(2, foreigntest::locationOf(song("Tune#1.wav")), QString(), {});
    const QString tree
        = QStringLiteral("<NODE Type=\"1\" Name=\"A\"><TRACK Key=\"1\"/></NODE>"
                         "<NODE Type=\"1\" Name=\"A\"><TRACK Key=\"2\"/></NODE>"
                         "<NODE Type=\"0\" Name=\"F\"><NODE Type=\"1\" Name=\"B\"><TRACK Key=\"2\"/></NODE>"
                         "<NODE Type=\"1\" Name=\"B\"/><NODE Type=\"1\" Name=\"C\"/></NODE>"
                         "<NODE Type=\"0\" Name=\"F\"><NODE Type=\"1\" Name=\"C\"><TRACK Key=\"1\"/></NODE></NODE>");
    const QString path = writePlist(collectionXml(tracks, tree), QStringLiteral("siblings.xml"));
    const auto entries = [this](const char* title) {
        return testsupport::sqliteWaiting(database("rbm.db"),
            QStringLiteral(
                "SELECT group_concat(filename, '|') FROM (SELECT t.filename FROM ListTrackList l JOIN List p "
                "ON p.id = l.listId JOIN Track t ON t.id = l.trackId WHERE p.title = '%1' ORDER BY "
                "t.filename)")
                .arg(QLatin1String(title)));
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        RekordBoxUpdateJob::Summary summary;
        ASSERT_EQ(import(path, &summary), ThreadWeaver::JobInterface::Status_Success);
        EXPECT_EQ(summary.playlists, 3u) << "A, F;B and F;C";
        EXPECT_EQ(summary.skippedPlaylists, 0u);
        EXPECT_EQ(lists("rbm.db"), QStringLiteral("A:0|B:0|C:0|Collection:0|F:1"));
        EXPECT_EQ(entries("A"), QStringLiteral("Tune#1.wav|plain.wav"));
        EXPECT_EQ(entries("B"), QStringLiteral("Tune#1.wav"));
        EXPECT_EQ(entries("C"), QStringLiteral("plain.wav"));
    }
    const auto run = runTool({ "rekordbox-xml", path });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.result.value("playlists").toInt(), 3);
    QStringList told;
    for (const QJsonValue& message : run.result.value("messages").toArray())
        if (message.toString().endsWith(QLatin1String("playlists remaining")))
            told.append(message.toString().section(QLatin1Char(' '), 0, 0));
    EXPECT_EQ(told.join(QLatin1Char(',')), QStringLiteral("8,7,6,5,4,3,2,1")) << "every node";
}

TEST_F(RekordBoxCollectionImport, AnAbortAmongTheTracksWritesNoTrack)
{
    const QString path = writePlist(collectionXml(tunes(), tree()), QStringLiteral("rekordbox.xml"));
    ASSERT_EQ(import(path), ThreadWeaver::JobInterface::Status_Success);
    const QString tracksBefore
        = testsupport::sqliteWaiting(database("rbm.db"), QStringLiteral("SELECT group_concat(path) FROM Track"));
    const QString listsBefore = lists("rbm.db");
    QString fewer = tunes();
    fewer.remove(0, fewer.indexOf(QStringLiteral("<TRACK TrackID=\"2\"")));
    const auto job = QSharedPointer<RekordBoxUpdateJob>::create(
        librarian, writePlist(collectionXml(fewer, tree()), QStringLiteral("fewer.xml")), map, types);
    foreigntest::AbortAtTracksRemaining abort(*job, 1);
    job->setProgressInterface(&abort);
    EXPECT_EQ(runJob(job), ThreadWeaver::JobInterface::Status_Aborted);
    EXPECT_EQ(testsupport::sqliteWaiting(database("rbm.db"), QStringLiteral("SELECT group_concat(path) FROM Track")),
        tracksBefore)
        << "nothing added, updated or removed";
    EXPECT_EQ(lists("rbm.db"), listsBefore) << "the old playlists stay";
}

TEST_F(RekordBoxCollectionImport, ThePlaylistsFindTheTracksOfEveryInsert)
{
    const auto location = [this](const QString& name) { return foreigntest::locationOf(song(name)); };
    // TrackID 3 again in the first insert, 7 again in the last: each names its later entry.
    // More than the "Collection" list takes in one chunk, too.
    QString tracks = manyTracks(location, 4500);
    tracks.insert(tracks.indexOf(QStringLiteral("<TRACK TrackID=\"11\"")),
        trackXml(3, location(QStringLiteral("twin.wav")), QStringLiteral("Name=\"Twin\""), {}));
    tracks += trackXml(7, location(QStringLiteral("again.wav")), QStringLiteral("Name=\"Again\""), {});
    const QString playlist = QStringLiteral("<NODE Type=\"1\" Name=\"Span\"><TRACK Key=\"4500\"/><TRACK Key=\"1\"/>"
                                            "<TRACK Key=\"1300\"/><TRACK Key=\"3\"/><TRACK Key=\"7\"/></NODE>");
    RekordBoxUpdateJob::Summary summary;
    ASSERT_EQ(import(writePlist(collectionXml(tracks, playlist), QStringLiteral("many.xml")), &summary),
        ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.added, 4502u);
    EXPECT_EQ(testsupport::sqliteWaiting(database("rbm.db"), QStringLiteral("SELECT count(*) FROM Track")),
        QStringLiteral("4502"));
    EXPECT_EQ(tracksOf("rbm.db", "Span"), QStringLiteral("t4500.wav|t1.wav|t1300.wav|twin.wav|again.wav"));
    EXPECT_EQ(
        testsupport::sqliteWaiting(database("rbm.db"),
            QStringLiteral("SELECT count(DISTINCT l.trackNumber) || ':' || max(l.trackNumber) FROM ListTrackList l "
                           "JOIN List p ON p.id = l.listId WHERE p.title = 'Collection'")),
        QStringLiteral("4502:4502"))
        << "numbered 1 to n across the chunks";
}

// More tracks found again than go into one write, each with a cue: a write
// the mirror refuses in the last batch keeps every earlier batch out too (the
// records the window holds as well), and the next run stores them all.
TEST_F(RekordBoxCollectionImport, TracksFoundAgainInSeveralBatchesAreStoredAllOrNone)
{
    const auto collection = [this](const char* name, const char* cue) {
        QString tracks;
        for (int i = 1; i <= 1100; ++i)
            tracks += trackXml(i, foreigntest::locationOf(song(QStringLiteral("t%1.wav").arg(i))),
                QStringLiteral("Name=\"%1\" SampleRate=\"44100\"").arg(QLatin1String(name)),
                { { 0, QLatin1String(cue), "", "", "" } });
        return writePlist(collectionXml(tracks, QString()), QStringLiteral("%1.xml").arg(QLatin1String(name)));
    };
    ASSERT_EQ(import(collection("First", "1.5")), ThreadWeaver::JobInterface::Status_Success);
    const auto stored = [this] {
        return testsupport::sqliteWaiting(database("rbm.db"),
                   QStringLiteral("SELECT group_concat(DISTINCT text) FROM MetaData WHERE type = 1"))
            + QLatin1Char('#')
            + testsupport::sqliteWaiting(
                database("rbp.db"), QStringLiteral("SELECT count(DISTINCT quickCues) FROM PerformanceData"));
    };
    const QString before = stored();
    ASSERT_EQ(before, "First#1");
    const QString cues = QStringLiteral("SELECT hex(quickCues) FROM PerformanceData WHERE id = 1");
    const QString firstCue = testsupport::sqliteWaiting(database("rbp.db"), cues);
    // Held as the window holds a track of the first batch and its analysis.
    const std::shared_ptr<librarian::Track> shown
        = librarian->getTrackByUniversalId(track(song(QStringLiteral("t1.wav")))->getUniversalId());
    ASSERT_TRUE(shown);
    const std::shared_ptr<librarian::PerformanceData> shownMarks
        = librarian->getOrCreatePerformanceDataByUniversalId(shown->getUniversalId());
    ASSERT_TRUE(shownMarks);
    const librarian::Bytes shownCues = shownMarks->_quickCues.getValue();
    testsupport::sqliteWaiting(database("rbp.db"),
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON PerformanceData WHEN OLD.id = (SELECT max(id) FROM "
                       "PerformanceData) BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    EXPECT_EQ(import(collection("Again", "2.5")), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(shown->_title.getValue(), "First") << "the record the window shows";
    EXPECT_FALSE(shown->hasChangedColumns());
    EXPECT_EQ(shownMarks->_quickCues.getValue(), shownCues);

    testsupport::sqliteWaiting(database("rbp.db"), QStringLiteral("DROP TRIGGER refuse;"));
    RekordBoxUpdateJob::Summary summary;
    ASSERT_EQ(import(collection("Again", "2.5"), &summary), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.found, 1100u);
    EXPECT_EQ(stored(), "Again#1");
    EXPECT_EQ(shown->_title.getValue(), "Again");
    EXPECT_NE(shownMarks->_quickCues.getValue(), shownCues);
    EXPECT_NE(testsupport::sqliteWaiting(database("rbp.db"), cues), firstCue);
}

// An import again reads the mirror's tracks it finds a batch at a time and
// holds none past its batch, whether the file changes them or not.
TEST_F(RekordBoxCollectionImport, AnImportAgainHoldsTheTracksItFindsABatchAtATime)
{
    const auto collection = [this](const char* name) {
        QString tracks;
        for (int i = 1; i <= 2100; ++i)
            tracks += trackXml(i, foreigntest::locationOf(song(QStringLiteral("t%1.wav").arg(i))),
                QStringLiteral("Name=\"%1\" Year=\"%2\" SampleRate=\"44100\"")
                    .arg(QLatin1String(name))
                    .arg(qstrcmp(name, "First") == 0 ? 1999 : 2001),
                { { 0, qstrcmp(name, "First") == 0 ? "1.5" : "2.5", "", "", "" } });
        return writePlist(collectionXml(tracks, QString()), QStringLiteral("%1.xml").arg(QLatin1String(name)));
    };
    ASSERT_EQ(import(collection("First")), ThreadWeaver::JobInterface::Status_Success);
    const std::shared_ptr<librarian::Database> mirror = librarian->getRekordBoxDatabase();
    std::vector<long long> ids;
    for (const QString& id :
        testsupport::sqliteWaiting(database("rbm.db"), QStringLiteral("SELECT id FROM Track")).split('\n'))
        ids.push_back(mirror->convertIdToUniversalId(id.toLongLong()));
    ASSERT_EQ(ids.size(), 2100u);
    for (const char* name : { "First", "Again" }) {
        SCOPED_TRACE(name);
        const auto job = QSharedPointer<RekordBoxUpdateJob>::create(librarian, collection(name), map, types);
        foreigntest::LiveTracksAtEachReport live(mirror, ids);
        job->setProgressInterface(&live);
        ASSERT_EQ(runJob(job), ThreadWeaver::JobInterface::Status_Success);
        EXPECT_EQ(job->summary().found, 2100u);
        EXPECT_GT(live.reports, 0);
        EXPECT_LE(live.most, 1024u) << "at most a batch of them";
        EXPECT_LE(live.mostCached, 1024u) << "in the library's cache";
    }
    EXPECT_EQ(testsupport::sqliteWaiting(database("rbm.db"),
                  QStringLiteral("SELECT group_concat(DISTINCT text) FROM MetaData WHERE type = 1")),
        QStringLiteral("Again"));
    EXPECT_EQ(
        testsupport::sqliteWaiting(database("rbm.db"), QStringLiteral("SELECT group_concat(DISTINCT year) FROM Track")),
        QStringLiteral("2001"));
}

TEST_F(RekordBoxCollectionImport, AnAbortAfterSomeInsertsWritesNoTrack)
{
    ASSERT_EQ(import(writePlist(collectionXml(tunes(), tree()), QStringLiteral("rekordbox.xml"))),
        ThreadWeaver::JobInterface::Status_Success);
    const QString tracksBefore
        = testsupport::sqliteWaiting(database("rbm.db"), QStringLiteral("SELECT group_concat(path) FROM Track"));
    const auto location = [this](const QString& name) { return foreigntest::locationOf(song(name)); };
    const auto job = QSharedPointer<RekordBoxUpdateJob>::create(librarian,
        writePlist(collectionXml(tunes() + manyTracks(location, 2500), tree()), QStringLiteral("many.xml")), map,
        types);
    // Tracks are reported every second one of 2503: the 1100th report comes after two inserts.
    foreigntest::AbortAtTracksRemaining abort(*job, 1100);
    job->setProgressInterface(&abort);
    EXPECT_EQ(runJob(job), ThreadWeaver::JobInterface::Status_Aborted);
    EXPECT_EQ(testsupport::sqliteWaiting(database("rbm.db"), QStringLiteral("SELECT group_concat(path) FROM Track")),
        tracksBefore)
        << "the inserts so far are rolled back";
}

TEST_F(RekordBoxCollectionImport, AStopAfterTheRemovalsKeepsNothingAndTheNextRunRemovesThem)
{
    const auto location = [this](const QString& name) { return foreigntest::locationOf(song(name)); };
    const auto list = [](const char* name, std::vector<int> keys) {
        QString node = QStringLiteral("<NODE Type=\"1\" Name=\"%1\">").arg(QLatin1String(name));
        for (const int key : keys)
            node += QStringLiteral("<TRACK Key=\"%1\"/>").arg(key);
        return node + QStringLiteral("</NODE>");
    };
    // The earlier list holds a track that goes.
    ASSERT_EQ(import(writePlist(
                  collectionXml(manyTracks(location, 1200), list("Few", { 1, 1100 })), QStringLiteral("all.xml"))),
        ThreadWeaver::JobInterface::Status_Success);
    const QString before = dump();
    // 1 000 tracks gone; stopped before the last list, after the removals.
    const QString fewer
        = writePlist(collectionXml(manyTracks(location, 200), list("Few", { 1, 2 }) + list("More", { 3 })),
            QStringLiteral("fewer.xml"));
    const auto job = QSharedPointer<RekordBoxUpdateJob>::create(librarian, fewer, map, types);
    foreigntest::AbortAtTracksRemaining abort(*job, 2, QLatin1String("playlists remaining"));
    job->setProgressInterface(&abort);
    EXPECT_EQ(runJob(job), ThreadWeaver::JobInterface::Status_Aborted);
    EXPECT_TRUE(abort.asked());
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(track(song(QStringLiteral("t1200.wav"))));
    // The next run removes them, in the file and in what the library serves.
    RekordBoxUpdateJob::Summary summary;
    ASSERT_EQ(import(fewer, &summary), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.removed, 1000u);
    EXPECT_EQ(testsupport::sqliteWaiting(database("rbm.db"), QStringLiteral("SELECT count(*) FROM Track")),
        QStringLiteral("200"));
    EXPECT_FALSE(track(song(QStringLiteral("t1200.wav"))));
    EXPECT_TRUE(track(song(QStringLiteral("t200.wav"))));
    const auto served = librarian->getAllTracksOfRekordBoxDatabase(librarian::TrackOrdering());
    ASSERT_TRUE(served);
    EXPECT_EQ(served->size(), 200u);
    EXPECT_EQ(tracksOf("rbm.db", "Few"), QStringLiteral("t1.wav|t2.wav"));
    EXPECT_EQ(tracksOf("rbm.db", "More"), QStringLiteral("t3.wav"));
}

TEST(RekordBoxLocation, SeparatorsStayInTheName)
{
    EXPECT_EQ(RekordBoxUpdateJob::fileLocation(QStringLiteral("file://localhost/Users/a/My%20Song.mp3")),
        QStringLiteral("/Users/a/My Song.mp3"));
    EXPECT_EQ(RekordBoxUpdateJob::fileLocation(QStringLiteral("file://localhost/Users/a/Tune#1.mp3")),
        QStringLiteral("/Users/a/Tune#1.mp3"));
    EXPECT_EQ(RekordBoxUpdateJob::fileLocation(QStringLiteral("file://localhost/Users/a/Tune%231.mp3")),
        QStringLiteral("/Users/a/Tune#1.mp3"));
    EXPECT_EQ(RekordBoxUpdateJob::fileLocation(QStringLiteral("file://localhost/a/It's?.mp3")),
        QStringLiteral("/a/It's?.mp3"));
    EXPECT_EQ(RekordBoxUpdateJob::fileLocation(QStringLiteral("file://localhost/Users/a/../b/.//c%2F..%2FTune.mp3")),
        QStringLiteral("/Users/b/Tune.mp3"))
        << "one spelling of each file";
    EXPECT_EQ(RekordBoxUpdateJob::fileLocation(QStringLiteral("file://localhost/a/It's: b.mp3")),
        QStringLiteral("/a/It's: b.mp3"));
    EXPECT_EQ(RekordBoxUpdateJob::fileLocation(QStringLiteral("/a/100%.mp3")), QStringLiteral("/a/100%.mp3"));
    EXPECT_EQ(RekordBoxUpdateJob::fileLocation(QStringLiteral("/a/%2g%4")), QStringLiteral("/a/%2g%4"));
    EXPECT_EQ(RekordBoxUpdateJob::fileLocation(QStringLiteral("/a/%41%")), QStringLiteral("/a/A%"));
    QString refusal;
    EXPECT_EQ(RekordBoxUpdateJob::fileLocation(QStringLiteral("file://studio/a/b.mp3"), &refusal), QString());
    EXPECT_EQ(refusal, QStringLiteral("names a file of another computer"));
    EXPECT_TRUE(RekordBoxUpdateJob::useDefaultCueColor(QColor(40, 226, 20), 6));
    EXPECT_FALSE(RekordBoxUpdateJob::useDefaultCueColor(QColor(40, 226, 20), 8));
}

} // namespace
