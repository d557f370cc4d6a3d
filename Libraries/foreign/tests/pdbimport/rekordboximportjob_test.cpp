// The import of a drive's Rekordbox export into the drive's own library on
// real files: what lands in "m.db" and "p.db", imports again, removal after
// the export changed, and runs that fail or are aborted, which leave the
// library as it was.
#include "drivefixture.h"
#include "exportmutations.h"

#include "foreign/foreigncues.h"

#include "librarian/database.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "trackdata/cues/cuedata.h"
#include "trackdata/cues/loopdata.h"

#include "testsupport/besideprogram.h"
#include "testsupport/logcapture.h"
#include "testsupport/sox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{

using pdbimporttest::DriveFixture;
using pdbimporttest::Export;
using Phase = RekordBoxImportJob::Phase;
namespace ew = exportwriter;

QByteArray runBlobtool(const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_BLOBTOOL_PATH), arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return process.readAllStandardOutput();
}

class RekordBoxImport : public DriveFixture
{
protected:
    void SetUp() override
    {
        DriveFixture::SetUp();
        if (!testsupport::haveSox())
            GTEST_SKIP() << "sox is not installed";
        makeFiles();
    }

    QString trackId(int id) const
    {
        return sql("m.db", QStringLiteral("SELECT id FROM Track WHERE filename = 'track %1.wav'").arg(id));
    }
    QString text(int id, int type) const
    {
        return sql(
            "m.db", QStringLiteral("SELECT text FROM MetaData WHERE id = %1 AND type = %2").arg(trackId(id)).arg(type));
    }
    // A performance-data blob column of the track, decoded by blobtool as JSON.
    QJsonObject blob(int id, const char* column, const char* kind) const
    {
        const QByteArray stored = QByteArray::fromHex(
            sql("p.db", QStringLiteral("SELECT hex(%1) FROM PerformanceData WHERE id = %2").arg(column, trackId(id)))
                .toLatin1());
        const QByteArray raw = runBlobtool({ "column", "--decode", column }, stored);
        return QJsonDocument::fromJson(runBlobtool({ kind, "--to-json" }, raw)).object();
    }
};

TEST_F(RekordBoxImport, TracksNamesCuesArtworkAndPlaylistsLandInTheDrivesLibrary)
{
    writeExport({});
    testsupport::LogCapture log;
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(last.counter, 41);
    EXPECT_EQ(last.imported, static_cast<std::size_t>(pdbimporttest::kTracks));

    EXPECT_EQ(sql("m.db", "SELECT COUNT(*) FROM Track"), "300");
    EXPECT_EQ(sql("m.db", "SELECT COUNT(*) FROM Track WHERE pdbImportKey = 41"), "298");
    EXPECT_EQ(sql("m.db", "SELECT COUNT(*) FROM Track WHERE pdbImportKey = 0"), "2") << "paths outside /Contents/";
    EXPECT_EQ(sql("m.db", QStringLiteral("SELECT bpm || ' ' || bpmAnalyzed FROM Track WHERE id = %1").arg(trackId(1))),
        "128 128.0");
    EXPECT_EQ(sql("m.db",
                  QStringLiteral("SELECT ifnull(bpm, 'none') || ' ' || ifnull(bpmAnalyzed, 'none') FROM Track "
                                 "WHERE id = %1")
                      .arg(trackId(3))),
        "none none")
        << "an export's tempo of 0 is none";
    EXPECT_EQ(sql("m.db", QStringLiteral("SELECT year FROM Track WHERE id = %1").arg(trackId(1))), "2019");
    // The export's lengths, in seconds; one the export does not know stays unknown (NULL).
    const auto length = [this](int id) {
        return sql("m.db", QStringLiteral("SELECT length FROM Track WHERE id = %1").arg(trackId(id)));
    };
    EXPECT_EQ(length(1), "181");
    EXPECT_EQ(length(2), "182");
    EXPECT_EQ(length(3), "");
    const auto rating = [this](int id) {
        return sql(
            "m.db", QStringLiteral("SELECT value FROM MetaDataInteger WHERE id = %1 AND type = 5").arg(trackId(id)));
    };
    EXPECT_EQ(rating(1), "60");
    EXPECT_EQ(rating(2), "100") << "7 x 20 capped";
    EXPECT_EQ(rating(3), "0");
    EXPECT_EQ(text(1, 1), "Title 1");
    EXPECT_EQ(text(1, 2), QStringLiteral("Artist \u00c4"));
    EXPECT_EQ(text(1, 3), "Album");
    EXPECT_EQ(text(1, 4), "House");
    EXPECT_EQ(text(1, 6), "Label");
    EXPECT_EQ(text(1, 7), QStringLiteral("Artist \u00c4")) << "the composer from the artists";
    EXPECT_EQ(text(2, 7), "") << "no composer: absent";

    // Hot cue 1 at 1500 ms at 44100 Hz, named by its comment, its colour blended with alpha 1.
    const QJsonArray cues = blob(1, "quickCues", "cues").value("quickCues").toArray();
    ASSERT_EQ(cues.size(), 8);
    EXPECT_NEAR(cues[0].toObject().value("position").toDouble(), 66150.0, 1e-6);
    EXPECT_EQ(cues[0].toObject().value("name").toString(), "Drop");
    EXPECT_EQ(cues[0].toObject().value("color").toString(), "#fff80000");
    EXPECT_EQ(cues[1].toObject().value("position").toDouble(), -1.0);
    const QJsonArray loops = blob(1, "loops", "loops").value("loopRegions").toArray();
    ASSERT_EQ(loops.size(), 8);
    EXPECT_NEAR(loops[0].toObject().value("loopIn").toDouble(), 2000 * 44.1, 1e-6) << "loops in time order";
    EXPECT_EQ(loops[0].toObject().value("name").toString(), "Intro");
    EXPECT_EQ(loops[0].toObject().value("color").toString(), "#fff8a030");
    EXPECT_NEAR(loops[1].toObject().value("loopIn").toDouble(), 9000 * 44.1, 1e-6);
    EXPECT_NEAR(loops[1].toObject().value("loopOut").toDouble(), 10000 * 44.1, 1e-6);
    EXPECT_EQ(loops[1].toObject().value("name").toString(), "Loop 2");
    EXPECT_FALSE(loops[2].toObject().value("loopInSet").toBool()) << "the memory cue is no loop";
    // Track 2: a hot cue of the .DAT only takes its pad's palette colour and the name "Cue 2".
    const QJsonArray second = blob(2, "quickCues", "cues").value("quickCues").toArray();
    EXPECT_EQ(second[1].toObject().value("name").toString(), "Cue 2");
    EXPECT_EQ(second[1].toObject().value("color").toString(), QString::fromLatin1(pdbimporttest::kPalette[1]));
    EXPECT_EQ(
        sql("p.db", QStringLiteral("SELECT hasRekordboxValues FROM PerformanceData WHERE id = %1").arg(trackId(1))),
        "1");
    // The other tracks have no analysis: no cues to read, and nothing to say of each.
    EXPECT_FALSE(log.contains("Failed to read cue points"));

    // The artwork, scaled to the standard size.
    const QString art = sql("m.db",
        QStringLiteral("SELECT hex(albumArt) FROM AlbumArt WHERE id = "
                       "(SELECT idAlbumArt FROM Track WHERE id = %1)")
            .arg(trackId(1)));
    const QImage picture = QImage::fromData(QByteArray::fromHex(art.toLatin1()));
    ASSERT_FALSE(picture.isNull());
    EXPECT_LE(std::max(picture.width(), picture.height()), 256);
    EXPECT_EQ(sql("m.db", "SELECT COUNT(*) FROM AlbumArt WHERE albumArt IS NOT NULL"), "1");

    // The tree: "Set" inside the folder listed after it; ";" replaced in titles.
    EXPECT_EQ(sql("m.db", "SELECT title || ':' || isFolder FROM List WHERE type = 1 ORDER BY title"),
        QStringLiteral("Crates:1\nSet:0\nTop\u037eHits:0"));
    EXPECT_EQ(sql("m.db", "SELECT path FROM List WHERE title = 'Set'"), "Crates;Set;");
    EXPECT_EQ(sql("m.db",
                  "SELECT group_concat(t.filename, ',') FROM (SELECT T.filename FROM ListTrackList L JOIN Track T ON "
                  "T.id = L.trackId JOIN List S ON S.id = L.listId AND S.type = L.listType WHERE S.title = 'Set' "
                  "ORDER BY L.trackNumber) t"),
        "track 3.wav,track 1.wav,track 2.wav");
    EXPECT_TRUE(log.contains("4242 not found!")) << "an entry of a track not in the export is left out";
    EXPECT_EQ(sql("m.db", "SELECT COUNT(*) FROM ListTrackList"), "4");
}

TEST_F(RekordBoxImport, ASecondImportAddsNothingAndANewExportRemovesWhatItLost)
{
    writeExport({});
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    const QString counts = "SELECT (SELECT COUNT(*) FROM Track) || ' ' || (SELECT COUNT(*) FROM List) || ' ' || "
                           "(SELECT COUNT(*) FROM ListTrackList) || ' ' || (SELECT COUNT(*) FROM AlbumArt)";
    const QString before = sql("m.db", counts);
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(sql("m.db", counts), before);

    // Rekordbox wrote the export again without track 7 and one outside /Contents/.
    Export changed;
    changed.counter = 42;
    changed.left = { 7, 299 };
    writeExport(changed);
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(last.removed, 1u);
    EXPECT_EQ(trackId(7), "");
    EXPECT_NE(trackId(299), "") << "a track outside /Contents/ is never removed";
    EXPECT_EQ(sql("m.db", "SELECT COUNT(*) FROM Track WHERE pdbImportKey = 42"), "297");
}

TEST_F(RekordBoxImport, AnImportAgainKeepsWhatAnotherProgramStoredSinceTheTracksWereRead)
{
    writeExport({});
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    // A deck holds track 2's records, read now.
    const auto track = librarian->findTrackByPath(driveFile(filePath(2)).toStdString());
    ASSERT_TRUE(track);
    const auto record = librarian->getPerformanceDataByUniversalId(track->getUniversalId());
    ASSERT_TRUE(record);
    const QString id = trackId(2);
    const QString cues = QStringLiteral("SELECT hex(quickCues) FROM PerformanceData WHERE id = %1").arg(id);
    const QString cuesBefore = sql("p.db", cues);

    // Another program stores a beat grid and a play order; the export's hot cue moves.
    EXPECT_EQ(
        testsupport::sqliteWaiting(libraryFile("p.db"),
            QStringLiteral("UPDATE PerformanceData SET beatData = X'0B0E' WHERE id = %1; SELECT changes();").arg(id)),
        "1");
    EXPECT_EQ(testsupport::sqliteWaiting(libraryFile("m.db"),
                  QStringLiteral("UPDATE Track SET playOrder = 7 WHERE id = %1; SELECT changes();").arg(id)),
        "1");
    pdbimporttest::writeFile(driveFile("PIONEER/USBANLZ/P002/ANLZ0000.DAT"),
        ew::analysisFile(ew::basicCueList({ { 2, false, 750, 0, 0, {}, 0, -1 } })));
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);

    EXPECT_NE(sql("p.db", cues), cuesBefore) << "the moved cue is stored";
    EXPECT_EQ(
        sql("p.db", QStringLiteral("SELECT quote(beatData) FROM PerformanceData WHERE id = %1").arg(id)), "X'0B0E'");
    // The track itself the import reads again just before it writes it.
    EXPECT_EQ(sql("m.db", QStringLiteral("SELECT playOrder FROM Track WHERE id = %1").arg(id)), "7");
}

TEST_F(RekordBoxImport, AFailedOrAbortedRunLeavesTheLibraryAsItWas)
{
    writeExport({});
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    Export changed;
    changed.counter = 42;
    changed.left = { 7 };
    changed.siblings = Export::Siblings::PlaylistFirst; // lists the list rules refuse among them
    writeExport(changed);
    const QString before = dump();
    ASSERT_FALSE(before.isEmpty());
    struct Case {
        const char* name;
        Phase failIn;
        Phase abortIn;
        int status;
    };
    for (const Case& c :
        { Case { "tracks fail", Phase::Tracks, Phase::None, ThreadWeaver::JobInterface::Status_Failed },
            Case { "playlists fail", Phase::Playlists, Phase::None, ThreadWeaver::JobInterface::Status_Failed },
            Case { "removal fails", Phase::Removal, Phase::None, ThreadWeaver::JobInterface::Status_Failed },
            Case { "abort in the playlists", Phase::None, Phase::Playlists,
                ThreadWeaver::JobInterface::Status_Aborted } }) {
        EXPECT_EQ(import(c.failIn, c.abortIn), c.status) << c.name;
        EXPECT_EQ(dump(), before) << c.name;
    }
    // The next run in the same process removes what the export lost.
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(last.removed, 1u);
    EXPECT_EQ(last.skipped, 3u);
    EXPECT_EQ(trackId(7), "");
}

TEST_F(RekordBoxImport, ADamagedExportImportsAndRemovesNothing)
{
    writeExport({});
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    const QString before = dump();
    // The next export, written again without track 7, cut short as a drive
    // pulled while it was written leaves it.
    Export changed;
    changed.counter = 42;
    changed.left = { 7 };
    const QByteArray whole = exportFile(changed);
    for (const double share : { 0.97, 0.5, 0.2, 0.03 }) {
        const int length = static_cast<int>(whole.size() * share);
        SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(whole.size()) + " bytes");
        pdbimporttest::writeFile(driveFile("PIONEER/rekordbox/export.pdb"), whole.left(length));
        expectDamagedAndKept(before);
    }
    // Whole again, the export removes what it lost.
    writeExport(changed);
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(last.removed, 1u);
}

// The mutation table on an imported drive: each damaged export, with a new
// read counter, fails and leaves the library as it was; a whole export that
// lost most of its tracks (its own pages agree) removes them.
class DamagedExportImport : public DriveFixture
{
protected:
    void writeBytes(const QByteArray& bytes) const
    {
        pdbimporttest::writeFile(driveFile("PIONEER/rekordbox/export.pdb"), bytes);
    }
    QString tracks() const { return sql("m.db", "SELECT COUNT(*) FROM Track"); }
};

TEST_F(DamagedExportImport, EveryMutationFailsAndRemovesNothing)
{
    namespace em = exportmutations;
    writeBytes(em::sample(41));
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    ASSERT_EQ(tracks(), "60");
    const QString before = dump();
    for (const em::Mutation& mutation : em::mutations()) {
        SCOPED_TRACE(mutation.name);
        QByteArray file = em::sample(42);
        mutation.apply(file);
        writeBytes(file);
        expectDamagedAndKept(before);
    }
    writeBytes(em::sample(42));
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(last.removed, 0u);
    EXPECT_EQ(sql("m.db", "SELECT COUNT(*) FROM Track WHERE pdbImportKey = 42"), "60");
}

TEST_F(DamagedExportImport, AWholeExportThatLostMostTracksRemovesThem)
{
    namespace em = exportmutations;
    writeBytes(em::sample(41));
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    // Rekordbox wrote the export again with only its first page of tracks:
    // the chain ends there and no other page of the table is left.
    QByteArray file = em::sample(42);
    const std::vector<int> pages = em::chain(file, 0);
    ew::Database::setNext(file, pages[0], 0);
    for (const int page : { pages[1], pages[2] })
        em::zeroPage(file, page);
    writeBytes(file);
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(last.imported, 20u);
    EXPECT_EQ(last.removed, 40u);
    EXPECT_EQ(tracks(), "20");
}

TEST_F(RekordBoxImport, APathNamedTwiceIsPassedOverAndTheRestImported)
{
    Export repeated;
    repeated.withRepeatedPaths = true;
    writeExport(repeated);
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(last.skipped, 2u);
    EXPECT_EQ(last.imported, static_cast<std::size_t>(pdbimporttest::kTracks));
    EXPECT_EQ(text(5, 1), "Title 5");
    EXPECT_EQ(text(6, 1), "Title 6");
    EXPECT_EQ(sql("m.db", "SELECT COUNT(*) FROM Track"), QString::number(pdbimporttest::kTracks));
}

// Of a folder and a plain playlist of one name beside each other the first
// holds the place (only playlist folders hold lists, a folder takes no
// tracks): what has none (the lists inside the folder, or the playlist) is
// passed over with a warning and counted, its tracks stay imported, every
// other list is built, and a re-run gives the same.
struct RefusedListsCase {
    const char* name;
    Export::Siblings siblings;
    std::size_t skipped;
    const char* warning;
    const char* lists;
};

class RefusedLists : public RekordBoxImport, public ::testing::WithParamInterface<RefusedListsCase>
{
};

TEST_P(RefusedLists, ArePassedOverAndCounted)
{
    const RefusedListsCase& c = GetParam();
    const QString lists = "SELECT group_concat(t, '|') FROM (SELECT l.title || ':' || l.isFolder || ':' || "
                          "(SELECT COUNT(*) FROM ListTrackList e WHERE e.listId = l.id) AS t FROM List l "
                          "WHERE l.type = 1 AND l.title NOT LIKE 'Top%' ORDER BY l.title)";
    Export siblings;
    siblings.siblings = c.siblings;
    writeExport(siblings);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        testsupport::LogCapture log;
        ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
        EXPECT_EQ(last.skipped, c.skipped);
        EXPECT_TRUE(log.contains(c.warning));
        EXPECT_EQ(sql("m.db", lists), c.lists);
        EXPECT_NE(trackId(1), "") << "the tracks of a list passed over are imported";
        EXPECT_NE(trackId(7), "");
        EXPECT_NE(trackId(8), "");
    }
}

INSTANTIATE_TEST_SUITE_P(RekordBoxImport, RefusedLists,
    ::testing::Values(
        RefusedListsCase { "PlaylistFirst", Export::Siblings::PlaylistFirst, 3,
            "Passing over the folder \"Deeper\": a playlist of its folder's name", "Crates:1:0|Same:0:1|Set:0:3" },
        RefusedListsCase { "FolderFirst", Export::Siblings::FolderFirst, 1,
            "Passing over the playlist \"Same\": a folder of its name takes no tracks",
            "Crates:1:0|Deeper:1:0|Deepest:0:1|Inside:0:1|Same:1:0|Set:0:3" }),
    [](const ::testing::TestParamInfo<RefusedListsCase>& info) { return std::string(info.param.name); });

// A name is taken as the drive spells it: two names that differ only in
// their Unicode form are two files and two tracks, another form taken only
// where the one written names no file and that form does; a name holding an
// unpaired surrogate half is passed over, not taken for the name without it.
TEST_F(RekordBoxImport, NamesKeepTheirUnicodeForm)
{
    const QString composed = QStringLiteral("Caf\u00e9.wav");
    const QString decomposed = QStringLiteral("Cafe\u0301.wav");
    const QString first = driveFile(filePath(1));
    for (const QString& name : { "/Contents/nfd/" + decomposed, "/Contents/both/" + decomposed,
             "/Contents/both/" + composed, QStringLiteral("/Contents/b.wav") }) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(driveFile(name)).absolutePath()));
        ASSERT_TRUE(QFile::copy(first, driveFile(name)));
    }
    Export forms;
    forms.namedPaths = { "/Contents/nfd/" + composed, "/Contents/both/" + decomposed, "/Contents/both/" + composed,
        QStringLiteral("/Contents/b") + QChar(0xdc80) + QStringLiteral(".wav") };
    writeExport(forms);
    testsupport::LogCapture log;
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(last.skipped, 1u);
    EXPECT_TRUE(log.contains("names a file whose name is not valid UTF-8"));
    for (const QString& stored : { "/nfd/" + decomposed, "/both/" + decomposed, "/both/" + composed }) {
        SCOPED_TRACE(stored.toStdString());
        EXPECT_EQ(sql("m.db",
                      QStringLiteral("SELECT count(*) FROM Track WHERE path LIKE '%' || '%1' AND filename = '%2'")
                          .arg(stored, stored.section(QLatin1Char('/'), -1))),
            "1");
    }
    EXPECT_EQ(sql("m.db", "SELECT count(*) FROM Track WHERE filename = 'b.wav'"), "0");
    EXPECT_EQ(sql("m.db", "SELECT COUNT(*) FROM Track"), QString::number(pdbimporttest::kTracks + 3));
}

// A track of the drive's library stored under another Unicode form of its
// name (as imports once stored names) is found again under the name the file
// has now and takes that name, not added anew beside it; beside a file of its
// own name it stays that file's.
TEST_F(RekordBoxImport, ATrackStoredUnderAnotherFormIsFoundAgain)
{
    const QString composed = QStringLiteral("/Contents/x/Caf\u00e9.wav");
    const QString decomposed = QStringLiteral("/Contents/x/Cafe\u0301.wav");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(driveFile(composed)).absolutePath()));
    ASSERT_TRUE(QFile::copy(driveFile(filePath(1)), driveFile(composed)));
    const auto exportOf = [this](std::vector<QString> paths) {
        Export named;
        named.namedPaths = std::move(paths);
        writeExport(named);
    };
    const QString idOf
        = QStringLiteral("SELECT group_concat(id) FROM Track WHERE path LIKE '%' || '%1' AND filename = '%2'");
    const auto id = [&](const QString& path) { return sql("m.db", idOf.arg(path, path.section('/', -1))); };
    exportOf({ composed });
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    const QString stored = id(composed);
    ASSERT_FALSE(stored.isEmpty());
    const QString count = sql("m.db", "SELECT count(*) FROM Track");

    ASSERT_TRUE(QFile::rename(driveFile(composed), driveFile(decomposed)));
    exportOf({ decomposed });
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(last.removed, 0u);
    EXPECT_EQ(id(decomposed), stored);
    EXPECT_EQ(id(composed), QString());
    EXPECT_EQ(sql("m.db", "SELECT count(*) FROM Track"), count);

    ASSERT_TRUE(QFile::copy(driveFile(filePath(1)), driveFile(composed)));
    exportOf({ decomposed, composed });
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(id(decomposed), stored);
    EXPECT_FALSE(id(composed).isEmpty());
    EXPECT_EQ(sql("m.db", "SELECT count(*) FROM Track"), QString::number(count.toInt() + 1));
}

TEST_F(RekordBoxImport, PathsThatLeaveTheDriveAreSkipped)
{
    Export escaping;
    escaping.withEscapingPath = true;
    writeExport(escaping);
    testsupport::LogCapture log;
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_TRUE(log.contains("Skipping track whose path leaves the drive: /Contents/../../../etc/passwd"));
    EXPECT_EQ(sql("m.db", "SELECT COUNT(*) FROM Track"), "300");
    EXPECT_EQ(sql("m.db", "SELECT COUNT(*) FROM Track WHERE filename = 'passwd'"), "0");
}

TEST_F(RekordBoxImport, PlaylistsWithoutAParentEndAtTheTopLevel)
{
    Export orphans;
    orphans.withOrphans = true;
    writeExport(orphans);
    testsupport::LogCapture log;
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(sql("m.db", "SELECT title FROM List WHERE type = 1 AND title IN ('Orphan', 'Circle A') ORDER BY title"),
        "Circle A\nOrphan");
    EXPECT_EQ(sql("m.db", "SELECT COUNT(*) FROM List WHERE type = 1 AND title = 'Circle B'"), "1");
    EXPECT_TRUE(log.contains("Failed to find Librarian playlist for rekord box playlist id  77"));
    EXPECT_TRUE(log.contains("Failed to find Librarian playlist for rekord box playlist id  22"));
}

TEST_F(RekordBoxImport, ArtworkOverItsSizeLimitIsNotRead)
{
    writeExport({});
    maxArtworkBytes = 64;
    testsupport::LogCapture log;
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_TRUE(log.contains("Skipping artwork larger than 64 bytes"));
    EXPECT_EQ(sql("m.db", "SELECT COUNT(*) FROM AlbumArt WHERE albumArt IS NOT NULL"), "0");
}

TEST_F(RekordBoxImport, ATrackOfTheDrivesSeratoMirrorIsMovedIn)
{
    writeExport({});
    const std::string path = driveFile(filePath(5)).toStdString();
    auto serato = std::make_shared<librarian::Track>();
    serato->_path.setValue(path);
    serato->_filename.setValue("track 5.wav");
    serato->_title.setValue("From Serato");
    std::vector<librarian::Database::TrackWithPerformanceData> pairs { { serato,
        std::make_shared<librarian::PerformanceData>() } };
    ASSERT_TRUE(librarian->getOrCreateSeratoDatabaseForFilePath(path));
    ASSERT_EQ(
        librarian->addTracksWithPerformanceData(pairs, librarian::SeratoDatabase, librarian::DatabaseInterruptor()),
        librarian::Ok);
    ASSERT_TRUE(librarian->findTrackByPathInSeratoDatabase(path));
    testsupport::LogCapture log;
    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_FALSE(log.contains("could not be moved")) << log.captured().join('\n').left(2000).toStdString();
    EXPECT_EQ(sql("m.db", "SELECT COUNT(*) FROM Track"), "300") << "moved in, not made anew";
    EXPECT_EQ(text(5, 1), "Title 5");
    const std::shared_ptr<librarian::Track> left = librarian->findTrackByPathInSeratoDatabase(path);
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->_isExternalTrack.getValue()) << "the mirror's row now stands for the drive's track";
}

TEST_F(RekordBoxImport, AMoveCutBetweenItsFilesIsCompletedByTheNextRun)
{
    // What a move killed after the drive's library committed its track and
    // before the mirror did leaves: the track in both, the mirror's row on
    // its own; killed between the library's two files, also no performance
    // data for the library's row. Track 5 is cut the first way, track 6 the second.
    writeExport({});
    for (const int id : { 5, 6 }) {
        const std::string path = driveFile(filePath(id)).toStdString();
        for (const librarian::EDatabaseType type : { librarian::NormalDatabase, librarian::SeratoDatabase }) {
            auto track = std::make_shared<librarian::Track>();
            track->_path.setValue(path);
            track->_filename.setValue(QStringLiteral("track %1.wav").arg(id).toStdString());
            track->_title.setValue("Before");
            std::vector<librarian::Database::TrackWithPerformanceData> pairs { { track,
                std::make_shared<librarian::PerformanceData>() } };
            ASSERT_TRUE(librarian->getOrCreateDatabaseForFilePath(path, type));
            ASSERT_EQ(
                librarian->addTracksWithPerformanceData(pairs, type, librarian::DatabaseInterruptor()), librarian::Ok);
        }
        ASSERT_FALSE(librarian->findTrackByPathInSeratoDatabase(path)->_isExternalTrack.getValue());
    }
    librarian->cleanupStailCache();
    sql("p.db", QStringLiteral("DELETE FROM PerformanceData WHERE id = %1").arg(trackId(6)));
    ASSERT_EQ(sql("p.db", QStringLiteral("SELECT count(*) FROM PerformanceData WHERE id = %1").arg(trackId(6))), "0");

    ASSERT_EQ(import(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(sql("m.db", "SELECT COUNT(*) FROM Track"), "300") << "the library's rows are found, as after whole moves";
    EXPECT_EQ(last.imported, 300u);
    for (const int id : { 5, 6 }) {
        SCOPED_TRACE("track " + std::to_string(id));
        EXPECT_EQ(text(id, 1), QStringLiteral("Title %1").arg(id));
        EXPECT_EQ(
            sql("p.db", QStringLiteral("SELECT count(*) FROM PerformanceData WHERE id = %1").arg(trackId(id))), "1");
        const std::shared_ptr<librarian::Track> left
            = librarian->findTrackByPathInSeratoDatabase(driveFile(filePath(id)).toStdString());
        ASSERT_TRUE(left);
        EXPECT_TRUE(left->_isExternalTrack.getValue()) << "the mirror's row now stands for the drive's track";
    }
}

TEST_F(RekordBoxImport, AnExportThatFailsItsHeaderCheckIsRefused)
{
    QByteArray file = exportFile({});
    ew::putU32(file, 0, 1);
    pdbimporttest::writeFile(driveFile("PIONEER/rekordbox/export.pdb"), file);
    testsupport::LogCapture log;
    EXPECT_EQ(import(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_TRUE(log.contains("is missing or not readable"));
    EXPECT_EQ(sql("m.db", "SELECT COUNT(*) FROM Track"), "0");
}

// ---- Cue conversion on its own --------------------------------------------

class CueImport : public DriveFixture
{
protected:
    // The cues of one converted track, with the job's own conversion.
    foreign::CuesAndLoops convert(const std::vector<exportwriter::Cue>& cues, std::uint32_t sampleRate, bool& done)
    {
        pdbimporttest::writeFile(driveFile("A/ANLZ0000.DAT"), ew::analysisFile(ew::basicCueList(cues)));
        pdbimporttest::writeFile(driveFile("A/ANLZ0000.EXT"), ew::analysisFile(ew::extendedCueList(cues)));
        PDBReader reader(drive(), false);
        PDBTrack row;
        row.sampleRate = sampleRate;
        row.analyzePath = "/A/ANLZ0000.DAT";
        row.filePath = "/none.wav";
        auto track = std::make_shared<librarian::Track>();
        track->_path.setValue(driveFile("none.wav").toStdString());
        auto performanceData = std::make_shared<librarian::PerformanceData>();
        RekordBoxImportJob job(librarian, drive(), map.get());
        done = job.importCues(reader, row, { track, performanceData });
        foreign::CuesAndLoops read;
        if (!performanceData->_quickCues.isNull()) {
            const auto& packed = performanceData->_quickCues.getValue();
            read.cues->deserialize(
                qUncompress(QByteArray(reinterpret_cast<const char*>(packed.data()), static_cast<int>(packed.size()))),
                8);
            read.loops = ulvo::refptr<LoopData>(new LoopData(performanceData->_loops.getValue(), 8));
        }
        return read;
    }
};

TEST_F(CueImport, HotCueSlotsLoopLimitAndSampleRates)
{
    std::vector<exportwriter::Cue> cues { { 8, false, 1000, 0, 0, {}, 0, -1 }, { 9, false, 2000, 0, 0, {}, 0, -1 } };
    for (std::uint32_t i = 0; i < 9; ++i)
        cues.push_back({ 0, true, 1000 * (9 - i), 1000 * (9 - i) + 500, 0, {}, 0, -1 });
    // A loop ending before it starts, and one of no length: neither takes a slot.
    cues.push_back({ 0, true, 500, 100, 0, {}, 0, -1 });
    cues.push_back({ 0, true, 700, 700, 0, {}, 0, -1 });
    testsupport::LogCapture log;
    bool done = false;
    foreign::CuesAndLoops read = convert(cues, 4000, done);
    ASSERT_TRUE(done) << "4000 from the row is taken";
    EXPECT_DOUBLE_EQ(read.cues->quickCuePosition(7), 4000.0) << "hot cue 8 is the last pad";
    EXPECT_EQ(read.cues->quickCueName(7), "Cue 8");
    for (unsigned int i = 0; i < 7; ++i)
        EXPECT_FALSE(read.cues->exists(i)) << "hot cue 9 is dropped";
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_DOUBLE_EQ(read.loops->loopIn(i), 4.0 * 1000 * (i + 1)) << "the first eight by position";
        EXPECT_EQ(read.loops->name(i), QStringLiteral("Loop %1").arg(i + 1).toStdString());
    }
    EXPECT_TRUE(log.contains("Skipping loop: 8 because only 8 loops are supported"));
    EXPECT_TRUE(log.contains("Skipping loop at 500 ms: its end 100 ms is not after its start"));
    EXPECT_TRUE(log.contains("Skipping loop at 700 ms"));

    // A rate outside the row's range comes from the file's tags, which this track has none of.
    testsupport::LogCapture rateLog;
    convert(cues, 1, done);
    EXPECT_FALSE(done);
    EXPECT_TRUE(rateLog.contains("invalid for: /none.wav"));
}

TEST(CueColours, MapColorBlendsOrTakesThePalette)
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    for (int i = 0; i < 8; ++i)
        map->registerProperty(QStringLiteral("/Scheme/ActionPanel/PadPalette/Color%1").arg(i + 1).toStdString(),
            ColorTranslator::createInitialState(QString::fromLatin1(pdbimporttest::kPalette[i])), true);
    struct Case {
        const char* name;
        int pad;
        PDBCue::Color color;
        QString expected;
    };
    for (const Case& c : {
             Case { "alpha 0 takes the pad's palette colour", 2, { 0, 1, 2, 3 }, pdbimporttest::kPalette[2] },
             Case { "alpha 1 keeps the colour", 2, { 1, 0xF8, 0xA0, 0x30 }, "#fff8a030" },
             Case { "alpha 255 is white", 0, { 255, 0, 0, 0 }, "#ffffffff" },
             Case { "a slot past the palette blends", 8, { 0, 0x10, 0x20, 0x30 }, "#ff102030" },
         }) {
        EXPECT_EQ(mapColor(map, c.pad, c.color).name(QColor::HexArgb), c.expected) << c.name;
    }
    EXPECT_GT(mapColor(map, 0, { 128, 0x10, 0x10, 0x10 }).red(), 0x80) << "a larger alpha lightens towards white";
    EXPECT_EQ(removeAlpha({ 1, 0xF8, 0, 0 }, { 0, 0, 0, 0 }), (PDBCue::Color { 255, 0xF7, 0, 0 }));
}

} // namespace
