// The Traktor collection NML into the Traktor mirror: validation, entries
// with their cues and loops, the playlist tree, volumes, re-runs and hostile
// files.
#include "collectionfixture.h"
#include "openedahead.h"

#include "foreign/traktorupdatejob.h"
#include "foreign/traktorvolumes.h"

#include "support/peakrss.h"

#include "foreign/traktorcontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "library/librarycontrol/librariancollectioncontroller.h"

#include "state/statenode.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/logcapture.h"
#include "testsupport/sanitizerbuild.h"
#include "testsupport/pumpuntil.h"

#include <QSignalSpy>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <ctime>

namespace
{

using foreigntest::CollectionFixture;

// A LOCATION's DIR for a folder: "/:a/:b/:".
QString nmlDir(const QString& folder)
{
    QString dir;
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        dir += QStringLiteral("/:") + part;
    return dir + QStringLiteral("/:");
}

QString entryXml(const QString& dir, const QString& file, const QString& title, const QString& inner)
{
    return QStringLiteral("<ENTRY TITLE=\"%1\" ARTIST=\"Art\" AUDIO_ID=\"AbCd\"><LOCATION DIR=\"%2\" FILE=\"%3\" "
                          "VOLUME=\"Tracks\"/>%4</ENTRY>\n")
        .arg(title, dir, file, inner);
}

QByteArray nml(const QString& version, const QString& entries, const QString& playlists,
    const QString& company = QStringLiteral("www.native-instruments.com"))
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML%1>"
                           "<HEAD COMPANY=\"%2\" PROGRAM=\"Traktor\"/>\n<COLLECTION ENTRIES=\"3\">\n")
                .arg(version.isEmpty() ? QString() : QStringLiteral(" VERSION=\"%1\"").arg(version), company)
        + entries
        + QStringLiteral("</COLLECTION>\n<PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES COUNT=\"3\">")
        + playlists + QStringLiteral("</SUBNODES></NODE></PLAYLISTS></NML>\n"))
        .toUtf8();
}

class TraktorImport : public CollectionFixture
{
protected:
    void SetUp() override
    {
        CollectionFixture::SetUp();
        for (const QString& name : { QStringLiteral("a.wav"), QStringLiteral("b.wav") })
            ASSERT_TRUE(foreigntest::makeWav(song(name)));
        settings.volumes[QStringLiteral("Tracks")] = music();
    }
    ThreadWeaver::JobInterface::Status import(const QByteArray& bytes, bool* incompatible = nullptr,
        TraktorUpdateJob::Summary* summary = nullptr, QByteArray* error = nullptr)
    {
        const auto job = QSharedPointer<TraktorUpdateJob>::create(
            librarian, writePlist(bytes, QStringLiteral("collection.nml")), map, types, settings);
        const auto status = runJob(job);
        if (incompatible)
            *incompatible = job->nmlVersionWasIncompatible();
        if (summary)
            *summary = job->summary();
        if (error)
            *error = job->error();
        return status;
    }
    std::shared_ptr<librarian::Track> track(const QString& name) const
    {
        return librarian->findTrackByPathInTraktorDatabase(song(name).toStdString());
    }
    QString entries() const
    {
        return entryXml(nmlDir(QString()), "a.wav", "Alpha",
                   "<ALBUM TRACK=\"4\" TITLE=\"Alb\"/><INFO BITRATE=\"320000\" GENRE=\"House\" RANKING=\"204\" "
                   "PLAYTIME=\"200\" IMPORT_DATE=\"2021/3/4\"/><TEMPO BPM=\"128.5\"/><MUSICAL_KEY VALUE=\"21\"/>"
                   "<CUE_V2 NAME=\"n.n.\" TYPE=\"0\" START=\"1500\" LEN=\"0\" HOTCUE=\"0\"/>"
                   "<CUE_V2 NAME=\"AutoGrid\" TYPE=\"4\" START=\"10\" LEN=\"0\" HOTCUE=\"1\"/>"
                   "<CUE_V2 NAME=\"n.n.\" TYPE=\"5\" START=\"1500\" LEN=\"500\" HOTCUE=\"7\"/>"
                   "<CUE_V2 NAME=\"far\" TYPE=\"0\" START=\"1\" LEN=\"0\" HOTCUE=\"8\"/>"
                   "<CUE_V2 NAME=\"stored\" TYPE=\"0\" START=\"1\" LEN=\"0\" HOTCUE=\"-1\"/>")
            + entryXml(nmlDir(QString()), "b.wav", "Beta", "<INFO RANKING=\"50\"/><MUSICAL_KEY VALUE=\"24\"/>");
    }
    // Keys as Traktor writes them: the volume, then the folders, "/:" between.
    QString key(const QString& name) const { return QStringLiteral("Tracks/:") + name; }
    QString tree() const
    {
        return QStringLiteral("<NODE TYPE=\"FOLDER\" NAME=\"Gigs\"><SUBNODES COUNT=\"2\">"
                              "<NODE TYPE=\"PLAYLIST\" NAME=\"Friday\"><PLAYLIST ENTRIES=\"3\" TYPE=\"LIST\">"
                              "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"%1\"/></ENTRY>"
                              "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"%2\"/></ENTRY>"
                              "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"%1\"/></ENTRY>"
                              "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"Tracks/:nowhere.wav\"/></ENTRY>"
                              "</PLAYLIST></NODE>"
                              "<NODE TYPE=\"PLAYLIST\" NAME=\"Empty\"><PLAYLIST ENTRIES=\"0\"/></NODE>"
                              "</SUBNODES></NODE><NODE TYPE=\"FOLDER\" NAME=\"Unused\"><SUBNODES COUNT=\"0\"/></NODE>")
            .arg(key("b.wav"), key("a.wav"));
    }
    QString dump() const { return dumpOf("trm.db"); }

    TraktorUpdateJob::Settings settings;
};

TEST_F(TraktorImport, VersionAndMakerAreChecked)
{
    const struct {
        const char* what;
        QByteArray bytes;
        bool incompatible;
    } cases[] {
        { "VERSION 18", nml("18", entries(), tree()), true },
        { "no VERSION", nml(QString(), entries(), tree()), true },
        { "another company", nml("19", entries(), tree(), "WWW.NATIVE-INSTRUMENTS.COM"), false },
    };
    for (const auto& refused : cases) {
        bool incompatible = false;
        QByteArray error;
        EXPECT_EQ(import(refused.bytes, &incompatible, nullptr, &error), ThreadWeaver::JobInterface::Status_Failed)
            << refused.what;
        EXPECT_EQ(incompatible, refused.incompatible) << refused.what;
        // A refused file says why, not only in the log.
        EXPECT_FALSE(error.isEmpty()) << refused.what;
        EXPECT_EQ(dump(), QStringLiteral("##0")) << refused.what;
    }
}

TEST_F(TraktorImport, EntriesCuesLoopsAndPlaylists)
{
    bool incompatible = true;
    TraktorUpdateJob::Summary summary;
    testsupport::LogCapture log;
    const QString nowhere = QStringLiteral("<ENTRY TITLE=\"Nowhere\"><INFO RANKING=\"51\"/></ENTRY>");
    ASSERT_EQ(import(nml("19", nowhere + entries(), tree()), &incompatible, &summary),
        ThreadWeaver::JobInterface::Status_Success);
    EXPECT_FALSE(incompatible);
    EXPECT_EQ(summary.added, 2u) << "an entry without LOCATION is skipped";
    EXPECT_TRUE(log.contains("Entry without location skipped: Nowhere"));

    const auto alpha = track("a.wav");
    ASSERT_TRUE(alpha) << "the volume resolves to the music folder";
    EXPECT_EQ(alpha->_title.getValue(), "Alpha");
    EXPECT_EQ(alpha->_album.getValue(), "Alb");
    EXPECT_EQ(alpha->_playOrder.getValue(), 4);
    EXPECT_EQ(alpha->_bitrate.getValue(), 320);
    EXPECT_EQ(alpha->_rating.getValue(), 80);
    EXPECT_EQ(alpha->_key.getValue(), 1) << "VALUE 21 is A minor";
    EXPECT_DOUBLE_EQ(alpha->_bpmAnalyzed.getValue(), 128.5);
    EXPECT_EQ(alpha->_bpm.getValue(), 128);
    const auto beta = track("b.wav");
    ASSERT_TRUE(beta);
    EXPECT_EQ(beta->_rating.getValue(), 0);
    EXPECT_TRUE(beta->_key.isNull() || beta->_key.getValue() == -1) << "VALUE 24 sets no key";

    const auto record = librarian->getOrCreatePerformanceDataByUniversalId(alpha->getUniversalId());
    ASSERT_TRUE(record && record->_hasTraktorValues.getValue());
    const foreigntest::StoredMarks marks = foreigntest::marksOf(*record);
    ASSERT_TRUE(marks.hasCues && marks.hasLoops);
    EXPECT_DOUBLE_EQ(marks.cues->quickCuePosition(0), 66150.0);
    EXPECT_EQ(marks.cues->quickCueName(0), "Cue 1");
    EXPECT_EQ(marks.cues->quickCueName(1), "Cue 2") << "AutoGrid";
    EXPECT_DOUBLE_EQ(marks.loops->loopIn(7), 66150.0);
    EXPECT_DOUBLE_EQ(marks.loops->loopOut(7), 88200.0);
    EXPECT_EQ(marks.loops->name(7), "Loop 8");
    for (unsigned int i = 2; i < 8; ++i)
        EXPECT_FALSE(marks.cues->exists(i)) << "HOTCUE 8 and -1 are dropped";

    EXPECT_EQ(lists("trm.db"), QStringLiteral("Collection:0|Friday:0|Gigs:1|Unused:1"))
        << "empty folders kept, empty playlists not made";
    EXPECT_EQ(tracksOf("trm.db", "Friday"), QStringLiteral("b.wav|a.wav|b.wav"));
    EXPECT_EQ(tracksOf("trm.db", "Collection"), QStringLiteral("a.wav|b.wav")) << "in path order";
}

// What a collection may hold that is no value: a tempo of 0 (an entry never
// analysed) or one past any tempo, a loop of no or negative length; a file
// named twice under two spellings, which is one track, and one of a type the
// program does not play.
TEST_F(TraktorImport, ValuesThatCannotBeAreLeftOut)
{
    ASSERT_TRUE(foreigntest::makeWav(song("voice.aiff")));
    const QString alpha = entryXml(nmlDir(QString()), "a.wav", "Alpha",
        "<TEMPO BPM=\"0\"/><CUE_V2 NAME=\"n.n.\" TYPE=\"5\" START=\"1500\" LEN=\"-500\" HOTCUE=\"0\"/>"
        "<CUE_V2 NAME=\"n.n.\" TYPE=\"5\" START=\"1500\" LEN=\"0\" HOTCUE=\"1\"/>"
        "<CUE_V2 NAME=\"n.n.\" TYPE=\"5\" START=\"1000\" LEN=\"500\" HOTCUE=\"2\"/>");
    const QString beta = entryXml(nmlDir(QString()), "b.wav", "Beta", "<TEMPO BPM=\"1e9\"/>");
    const QString again = entryXml(QStringLiteral("/:sub/:../:./:"), "a.wav", "Again", "<TEMPO BPM=\"120\"/>")
        + entryXml(nmlDir(QString()), "voice.aiff", "Voice", QString());
    TraktorUpdateJob::Summary summary;
    testsupport::LogCapture log;
    ASSERT_EQ(import(nml("19", alpha + beta + again, QString()), nullptr, &summary),
        ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.added, 2u);
    EXPECT_EQ(summary.skippedTracks, 2u) << "the second spelling of a.wav, and voice.aiff";
    EXPECT_EQ(tempiOf("trm.db"), QStringLiteral("a.wav:none:none|b.wav:none:none"));
    const auto record = librarian->getOrCreatePerformanceDataByUniversalId(track("a.wav")->getUniversalId());
    ASSERT_TRUE(record);
    const foreigntest::StoredMarks marks = foreigntest::marksOf(*record);
    ASSERT_TRUE(marks.hasLoops);
    EXPECT_FALSE(marks.loops->isValidLoopRegion(0)) << "a negative length";
    EXPECT_FALSE(marks.loops->isValidLoopRegion(1)) << "no length";
    EXPECT_DOUBLE_EQ(marks.loops->loopIn(2), 44100.0);
    EXPECT_DOUBLE_EQ(marks.loops->loopOut(2), 66150.0);
    EXPECT_TRUE(log.contains("Loop 1 of Alpha passed over: its length -500 is not above 0"));
    EXPECT_TRUE(log.contains("Entry of a type not supported skipped: " + song("voice.aiff")));
}

TEST_F(TraktorImport, APlaylistWithoutANameIsPassedOverAndCounted)
{
    const QString unnamed = QStringLiteral("<NODE TYPE=\"PLAYLIST\" NAME=\"\"><PLAYLIST ENTRIES=\"1\" TYPE=\"LIST\">"
                                           "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"%1\"/></ENTRY></PLAYLIST></NODE>")
                                .arg(key("a.wav"));
    // A folder of blanks passes over what it holds too.
    const QString blankFolder = QStringLiteral("<NODE TYPE=\"FOLDER\" NAME=\" \"><SUBNODES COUNT=\"1\">"
                                               "<NODE TYPE=\"PLAYLIST\" NAME=\"Inside\"><PLAYLIST ENTRIES=\"1\">"
                                               "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"%1\"/></ENTRY></PLAYLIST>"
                                               "</NODE></SUBNODES></NODE>")
                                    .arg(key("b.wav"));
    TraktorUpdateJob::Summary summary;
    testsupport::LogCapture log;
    ASSERT_EQ(import(nml("19", entries(), unnamed + blankFolder + tree()), nullptr, &summary),
        ThreadWeaver::JobInterface::Status_Success);
    // The two blanks, the playlist in the blank folder and the tree's empty playlist.
    EXPECT_EQ(summary.skippedPlaylists, 4u);
    EXPECT_EQ(tracksOf("trm.db", "Inside"), QString());
    EXPECT_TRUE(log.contains("Passing over the Traktor playlist \"\""));
    EXPECT_FALSE(log.contains("Failed to save playlist"));
    EXPECT_EQ(tracksOf("trm.db", "Friday"), QStringLiteral("b.wav|a.wav|b.wav")) << "the rest is imported";
}

// Sibling playlists of one name are one list of the mirror, which holds the
// tracks of each: the run counts it once.
TEST_F(TraktorImport, SiblingPlaylistsOfOneNameAreOneList)
{
    const auto playlist = [this](const char* name, const char* file) {
        return QStringLiteral("<NODE TYPE=\"PLAYLIST\" NAME=\"%1\"><PLAYLIST ENTRIES=\"1\" TYPE=\"LIST\"><ENTRY>"
                              "<PRIMARYKEY TYPE=\"TRACK\" KEY=\"%2\"/></ENTRY></PLAYLIST></NODE>")
            .arg(QLatin1String(name), key(QLatin1String(file)));
    };
    TraktorUpdateJob::Summary summary;
    ASSERT_EQ(import(nml("19", entries(), playlist("Same", "a.wav") + playlist("Same", "b.wav")), nullptr, &summary),
        ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.playlists, 1u);
    EXPECT_EQ(summary.skippedPlaylists, 0u);
    EXPECT_EQ(testsupport::sqliteWaiting(database("trm.db"),
                  QStringLiteral("SELECT group_concat(filename, '|') FROM (SELECT t.filename FROM ListTrackList l "
                                 "JOIN List p ON p.id = l.listId JOIN Track t ON t.id = l.trackId WHERE p.title = "
                                 "'Same' ORDER BY t.filename)")),
        QStringLiteral("a.wav|b.wav"));
}

// Lists the list rules refuse (a folder and a plain playlist of one name
// beside each other) are passed over and counted; their tracks are imported.
TEST_F(TraktorImport, ListsTheListRulesRefuseArePassedOverAndCounted)
{
    const auto playlistOf = [this](const QString& name, const QString& file) {
        return QStringLiteral("<NODE TYPE=\"PLAYLIST\" NAME=\"%1\"><PLAYLIST ENTRIES=\"1\" TYPE=\"LIST\">"
                              "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"%2\"/></ENTRY></PLAYLIST></NODE>")
            .arg(name, key(file));
    };
    const QString playlist = playlistOf("Same", "a.wav");
    const QString folder = QStringLiteral("<NODE TYPE=\"FOLDER\" NAME=\"Same\"><SUBNODES>")
        + playlistOf("Inside", "b.wav") + QStringLiteral("<NODE TYPE=\"FOLDER\" NAME=\"Deeper\"><SUBNODES>")
        + playlistOf("Deepest", "b.wav") + QStringLiteral("</SUBNODES></NODE></SUBNODES></NODE>");
    const QString after = playlistOf("After", "b.wav");
    expectTheListsTheRulesRefusePassedOver(
        "trm.db", QStringLiteral("Traktor"), QStringLiteral("a.wav"), QStringLiteral("b.wav"), [&](bool playlistFirst) {
            const QString siblings = playlistFirst ? playlist + folder : folder + playlist;
            TraktorUpdateJob::Summary summary;
            const auto status = import(nml("19", entries(), siblings + after), nullptr, &summary);
            return ListsRun { status, summary.skippedPlaylists, summary.leftOut() };
        });
    EXPECT_TRUE(track("a.wav") && track("b.wav")) << "the tracks of a list passed over are imported";
}

TEST_F(TraktorImport, ReRunsKeepAnalysisAndCuesWithoutARate)
{
    ASSERT_EQ(import(nml("19", entries(), tree())), ThreadWeaver::JobInterface::Status_Success);
    const long long id = track("a.wav")->getUniversalId();
    {
        auto record = librarian->getOrCreatePerformanceDataByUniversalId(id);
        record->_beatData.setValue(librarian::Bytes { 7, 8 });
        ASSERT_EQ(
            record->save(*librarian->getTraktorDatabase()->getDatabaseConnectionPerformanceData()), librarian::Ok);
    }
    // b.wav leaves the collection; a.wav can no longer be read for its rate.
    QFile audio(song("a.wav"));
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly | QIODevice::Truncate));
    audio.write("not audio");
    audio.close();
    QString moved = entries();
    moved.replace(QStringLiteral("START=\"1500\" LEN=\"0\""), QStringLiteral("START=\"3000\" LEN=\"0\""));
    moved = moved.left(moved.indexOf(QStringLiteral("<ENTRY TITLE=\"Beta\"")));
    testsupport::LogCapture log;
    TraktorUpdateJob::Summary summary;
    ASSERT_EQ(import(nml("19", moved, tree()), nullptr, &summary), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.found, 1u);
    EXPECT_EQ(summary.removed, 1u);
    EXPECT_FALSE(track("b.wav"));
    const auto record = librarian->getOrCreatePerformanceDataByUniversalId(id);
    EXPECT_EQ(record->_beatData.getValue(), (librarian::Bytes { 7, 8 }));
    EXPECT_DOUBLE_EQ(foreigntest::marksOf(*record).cues->quickCuePosition(0), 66150.0)
        << "without a rate the stored cues stay";
    EXPECT_TRUE(log.contains("sample rate"));
    EXPECT_EQ(testsupport::sqliteWaiting(database("trp.db"),
                  QStringLiteral("SELECT hex(beatData) FROM PerformanceData WHERE id = %1").arg(id)),
        QStringLiteral("0708"));
    EXPECT_EQ(tracksOf("trm.db", "Friday"), QStringLiteral("a.wav"));
}

// The window holds the mirror's tracks and their analysis records, read
// before another program stored what the collection does not name (a drive
// import's mark, a beat grid): an import again stores what the collection
// gives over the rows as stored now, and those stay.
TEST_F(TraktorImport, AnImportAgainKeepsWhatAnotherProgramStoredSinceTheTracksWereRead)
{
    ASSERT_EQ(import(nml("19", entries(), tree())), ThreadWeaver::JobInterface::Status_Success);
    std::vector<std::shared_ptr<librarian::Track>> shown;
    std::vector<std::shared_ptr<librarian::PerformanceData>> shownRecords;
    for (const QString name : { "a.wav", "b.wav" }) {
        const std::shared_ptr<librarian::Track> stored = track(name);
        ASSERT_TRUE(stored) << name.toStdString();
        shown.push_back(librarian->getTrackByUniversalId(stored->getUniversalId()));
        shownRecords.push_back(librarian->getOrCreatePerformanceDataByUniversalId(stored->getUniversalId()));
    }
    testsupport::sqliteWaiting(database("trm.db"), QStringLiteral("UPDATE Track SET pdbImportKey = 7;"));
    testsupport::sqliteWaiting(database("trp.db"), QStringLiteral("UPDATE PerformanceData SET beatData = x'0708';"));
    const QString marked = QStringLiteral("SELECT count(*) FROM Track WHERE pdbImportKey = 7");
    const QString grids = QStringLiteral("SELECT count(*) FROM PerformanceData WHERE beatData = x'0708'");
    ASSERT_EQ(testsupport::sqliteWaiting(database("trm.db"), marked), "2");
    ASSERT_EQ(testsupport::sqliteWaiting(database("trp.db"), grids), "2");
    const auto heard = std::make_shared<foreigntest::HeardChanges>();
    librarian->registerTrackChangeObserver(heard);
    TraktorUpdateJob::Summary summary;
    ASSERT_EQ(import(nml("19", entries(), tree()), nullptr, &summary), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.found, 2u);
    // The rows and decks showing the tracks are told of what was stored.
    const std::set<long long> found { shown[0]->getUniversalId(), shown[1]->getUniversalId() };
    EXPECT_EQ(heard->tracks(), found);
    EXPECT_EQ(heard->records(), std::set<long long> { shown[0]->getUniversalId() }) << "only a.wav has cues";
    EXPECT_EQ(testsupport::sqliteWaiting(database("trm.db"), marked), "2");
    EXPECT_EQ(testsupport::sqliteWaiting(database("trp.db"), grids), "2");
    EXPECT_DOUBLE_EQ(foreigntest::marksOf(*shownRecords.front()).cues->quickCuePosition(0), 66150.0)
        << "the collection's cues are stored";
    EXPECT_EQ(tracksOf("trm.db", "Collection"), QStringLiteral("a.wav|b.wav"));
}

// The mirror stays open while another program drops its track table: the
// import again fails before it compares the collection with the mirror,
// never taking the stored tracks for new ones and for vanished.
TEST_F(TraktorImport, AnImportAgainWhoseMirrorCannotBeReadFailsBeforeItStoresOrRemovesAnything)
{
    ASSERT_EQ(import(nml("19", entries(), tree())), ThreadWeaver::JobInterface::Status_Success);
    testsupport::sqliteWaiting(database("trm.db"), QStringLiteral("DROP TABLE Track"));
    const auto job = QSharedPointer<TraktorUpdateJob>::create(
        librarian, writePlist(nml("19", entries(), tree()), QStringLiteral("collection.nml")), map, types, settings);
    EXPECT_EQ(runJob(job), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_TRUE(job->error().contains("its mirror's tracks could not be read")) << job->error().constData();
    const TraktorUpdateJob::Summary summary = job->summary();
    EXPECT_EQ(summary.added + summary.found + summary.removed, 0u);
}

// The mirror stays open while another program renames its list table away:
// the import again fails and says which of its writes could not be done.
TEST_F(TraktorImport, AnImportAgainWhoseListsCannotBeRemovedFailsAndSaysWhy)
{
    ASSERT_EQ(import(nml("19", entries(), tree())), ThreadWeaver::JobInterface::Status_Success);
    ASSERT_TRUE(foreigntest::openConnectionsAhead(librarian->getTraktorDatabase()));
    testsupport::sqliteWaiting(database("trm.db"), QStringLiteral("ALTER TABLE List RENAME TO ListAway"));
    const auto job = QSharedPointer<TraktorUpdateJob>::create(
        librarian, writePlist(nml("19", entries(), tree()), QStringLiteral("collection.nml")), map, types, settings);
    EXPECT_EQ(runJob(job), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_TRUE(job->error().contains("its mirror's earlier playlists could not be removed"))
        << job->error().constData();
    const TraktorUpdateJob::Summary summary = job->summary();
    EXPECT_EQ(summary.added + summary.found + summary.removed, 0u);
}

// An import again whose write of the tracks found again the mirror refuses
// (here a trigger of another program's) fails, and keeps the mirror as it
// was: not Success with the found tracks' changes half stored. The track and
// analysis records the window holds keep what the mirror holds too.
TEST_F(TraktorImport, AnImportAgainWhoseFoundTracksAreRefusedFailsAndChangesNothing)
{
    ASSERT_EQ(import(nml("19", entries(), tree())), ThreadWeaver::JobInterface::Status_Success);
    // The collection again, with a new title and a moved hot cue.
    QString changed = entries();
    changed.replace(QStringLiteral("\"Alpha\""), QStringLiteral("\"Alpha II\""));
    changed.replace(QStringLiteral("START=\"1500\" LEN=\"0\" HOTCUE=\"0\""),
        QStringLiteral("START=\"3000\" LEN=\"0\" HOTCUE=\"0\""));
    ASSERT_NE(changed, entries());
    const auto cues = [this] {
        return testsupport::sqliteWaiting(
            database("trp.db"), QStringLiteral("SELECT group_concat(hex(quickCues), '|') FROM PerformanceData"));
    };
    const QString cuesFirst = cues();
    // Held as the window holds the track it shows and its analysis.
    const std::shared_ptr<librarian::Track> shown = librarian->getTrackByUniversalId(track("a.wav")->getUniversalId());
    ASSERT_TRUE(shown);
    const std::shared_ptr<librarian::PerformanceData> shownMarks
        = librarian->getOrCreatePerformanceDataByUniversalId(shown->getUniversalId());
    ASSERT_TRUE(shownMarks);
    const librarian::Bytes shownCues = shownMarks->_quickCues.getValue();
    const auto heard = std::make_shared<foreigntest::HeardChanges>();
    librarian->registerTrackChangeObserver(heard);
    const struct {
        const char* file;
        const char* table;
    } cases[] { { "trm.db", "Track" }, { "trp.db", "PerformanceData" } };
    for (const auto& refusing : cases) {
        const QString trigger = QStringLiteral("refuse%1").arg(QLatin1String(refusing.table));
        testsupport::sqliteWaiting(database(refusing.file),
            QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE ON %2 BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                .arg(trigger, QLatin1String(refusing.table)));
        const QString tracksBefore = dump();
        const QString cuesBefore = cues();
        EXPECT_EQ(import(nml("19", changed, tree())), ThreadWeaver::JobInterface::Status_Failed) << refusing.table;
        EXPECT_EQ(dump(), tracksBefore) << refusing.table;
        EXPECT_EQ(track("a.wav")->_title.getValue(), "Alpha") << refusing.table;
        EXPECT_EQ(shown->_title.getValue(), "Alpha") << refusing.table << ": the record the window shows";
        EXPECT_FALSE(shown->hasChangedColumns()) << refusing.table;
        EXPECT_EQ(shownMarks->_quickCues.getValue(), shownCues) << refusing.table;
        EXPECT_EQ(cues(), cuesBefore) << refusing.table;
        EXPECT_TRUE(heard->records().empty()) << refusing.table << ": nothing stored, nothing told";
        testsupport::sqliteWaiting(database(refusing.file), QStringLiteral("DROP TRIGGER %1;").arg(trigger));
    }
    // Once nothing refuses it, the next run stores the changes.
    ASSERT_EQ(import(nml("19", changed, tree())), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(track("a.wav")->_title.getValue(), "Alpha II");
    EXPECT_EQ(shown->_title.getValue(), "Alpha II");
    EXPECT_NE(shownMarks->_quickCues.getValue(), shownCues);
    EXPECT_NE(cues(), cuesFirst) << "the moved cue is stored";
    EXPECT_EQ(heard->records(), std::set<long long> { track("a.wav")->getUniversalId() });
}

// An import whose write of a list or of a list's tracks the mirror refuses
// (here a trigger of another program's) fails saying so and keeps the mirror
// as it was: not Success with the list left out.
TEST_F(TraktorImport, AnImportWhoseListsAreRefusedFailsAndChangesNothing)
{
    ASSERT_EQ(import(nml("19", entries(), tree())), ThreadWeaver::JobInterface::Status_Success);
    const QString before = dump();
    const struct {
        const char* name;
        const char* trigger;
        const char* error;
    } cases[] {
        { "the whole collection's tracks",
            "BEFORE INSERT ON ListTrackList WHEN (SELECT title FROM List WHERE id = NEW.listId) = 'Collection'",
            "the mirror refused the tracks of its list \"Collection\"" },
        { "a playlist's tracks",
            "BEFORE INSERT ON ListTrackList WHEN (SELECT title FROM List WHERE id = NEW.listId) = 'Friday'",
            "the mirror refused the tracks of its playlist \"Friday\"" },
        { "a folder", "BEFORE INSERT ON List WHEN NEW.title = 'Gigs'", "the mirror refused its folder \"Gigs\"" },
        { "a playlist", "BEFORE INSERT ON List WHEN NEW.title = 'Friday'",
            "the mirror refused its playlist \"Friday\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::sqliteWaiting(database("trm.db"),
            QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                .arg(QLatin1String(c.trigger)));
        QByteArray error;
        EXPECT_EQ(
            import(nml("19", entries(), tree()), nullptr, nullptr, &error), ThreadWeaver::JobInterface::Status_Failed);
        EXPECT_TRUE(QJsonDocument::fromJson(error).object().value("message").toString().contains(c.error))
            << error.constData();
        EXPECT_EQ(dump(), before);
        testsupport::sqliteWaiting(database("trm.db"), QStringLiteral("DROP TRIGGER refuse;"));
    }
    ASSERT_EQ(import(nml("19", entries(), tree())), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(dump(), before);
}

// A length of no time (0, or below: a damaged value) leaves the track
// without one, so that its file gives it.
TEST_F(TraktorImport, ALengthOfNoTimeIsLeftOut)
{
    QString gone;
    for (const char* playtime : { "-5", "0", "183" })
        gone += entryXml(nmlDir(QString()), QStringLiteral("gone%1.wav").arg(QLatin1String(playtime)), "Gone",
            QStringLiteral("<INFO PLAYTIME=\"%1\"/>").arg(QLatin1String(playtime)));
    ASSERT_EQ(import(nml("19", gone, QString())), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(testsupport::sqliteWaiting(database("trm.db"),
                  QStringLiteral("SELECT group_concat(filename || ':' || ifnull(length, 'none'), '|') FROM "
                                 "(SELECT * FROM Track ORDER BY filename)")),
        QStringLiteral("gone-5.wav:none|gone0.wav:none|gone183.wav:183"));
}

// A mirror row that refers to a track of the computer's library gives that
// track what its entry says, once the run is kept: a run whose later write
// the mirror refuses leaves the computer's track as it was.
TEST_F(TraktorImport, ATrackReferredToTakesItsEntryOnlyWhenTheRunIsKept)
{
    librarian::Track origin;
    origin._path.setValue(song("a.wav").toStdString());
    origin._filename.setValue("a.wav");
    origin._title.setValue("Origin");
    ASSERT_EQ(librarian->addTrack(origin), librarian::Ok);
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToTraktorDatabase(origin), librarian::Ok);
    const std::shared_ptr<librarian::Database> computer = origin.getDatabase().lock();
    ASSERT_TRUE(computer);
    const auto storedTitle = [&] {
        const std::shared_ptr<librarian::Track> row = computer->findTrackByPath(song("a.wav").toStdString());
        return row ? row->_title.getValue() : std::string("(none)");
    };
    ASSERT_EQ(import(nml("19", entries(), tree())), ThreadWeaver::JobInterface::Status_Success);
    ASSERT_EQ(storedTitle(), "Alpha");
    // Again without b.wav, whose removal the mirror refuses, and a new title.
    QString changed = entryXml(nmlDir(QString()), "a.wav", "Alpha II", QString());
    testsupport::sqliteWaiting(database("trm.db"),
        QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON Track BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    EXPECT_EQ(import(nml("19", changed, QString())), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_EQ(storedTitle(), "Alpha") << "the computer's track";
    testsupport::sqliteWaiting(database("trm.db"), QStringLiteral("DROP TRIGGER refuse;"));
    ASSERT_EQ(import(nml("19", changed, QString())), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(storedTitle(), "Alpha II");
}

// A track stored under another Unicode form of its name (as imports once
// stored every name composed) is found again under the name the file has
// now, takes that name and stays in its playlist; beside a file of its own
// name it stays that file's.
TEST_F(TraktorImport, ATrackStoredUnderAnotherFormIsFoundAgain)
{
    const QString composed = QStringLiteral("Caf\u00e9.wav");
    const QString decomposed = QStringLiteral("Cafe\u0301.wav");
    ASSERT_TRUE(foreigntest::makeWav(song(composed)));
    const auto collection = [this](const QStringList& names) {
        QString entries;
        QString list;
        for (const QString& name : names) {
            entries += entryXml(nmlDir(QString()), name, name, QString());
            list += QStringLiteral("<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"%1\"/></ENTRY>").arg(key(name));
        }
        return nml(QStringLiteral("19"), entries,
            QStringLiteral("<NODE TYPE=\"PLAYLIST\" NAME=\"Set\"><PLAYLIST ENTRIES=\"1\" TYPE=\"LIST\">%1</PLAYLIST>"
                           "</NODE>")
                .arg(list));
    };
    const QString idOfPath = QStringLiteral("SELECT group_concat(id, '|') FROM Track WHERE path = '%1'");
    ASSERT_EQ(import(collection({ composed })), ThreadWeaver::JobInterface::Status_Success);
    const QString id = testsupport::sqliteWaiting(database("trm.db"), idOfPath.arg(song(composed)));
    ASSERT_FALSE(id.isEmpty());

    ASSERT_TRUE(QFile::rename(song(composed), song(decomposed)));
    TraktorUpdateJob::Summary summary;
    ASSERT_EQ(import(collection({ decomposed }), nullptr, &summary), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.found, 1u);
    EXPECT_EQ(summary.added, 0u);
    EXPECT_EQ(summary.removed, 0u);
    EXPECT_EQ(testsupport::sqliteWaiting(database("trm.db"), idOfPath.arg(song(decomposed))), id);
    EXPECT_EQ(tracksOf("trm.db", "Set"), decomposed);

    ASSERT_TRUE(foreigntest::makeWav(song(composed)));
    ASSERT_EQ(
        import(collection({ decomposed, composed }), nullptr, &summary), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.found, 1u);
    EXPECT_EQ(summary.added, 1u);
    EXPECT_EQ(testsupport::sqliteWaiting(database("trm.db"), idOfPath.arg(song(decomposed))), id);
    EXPECT_EQ(tracksOf("trm.db", "Set"), decomposed + "|" + composed);
}

TEST_F(TraktorImport, HostileFilesLeaveTheMirrorUnchanged)
{
    ASSERT_EQ(import(nml("19", entries(), tree())), ThreadWeaver::JobInterface::Status_Success);
    const QString before = dump();
    const QByteArray good = nml("19", entries(), tree());
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] {
        { "billion laughs",
            "<?xml version=\"1.0\"?><!DOCTYPE NML [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
            "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><NML VERSION=\"19\"><HEAD COMPANY=\"&b;\"/></NML>" },
        { "truncated", good.left(good.size() - 40) },
        { "an undeclared entity", "<NML VERSION=\"19\">&x;</NML>" },
    };
    for (const auto& hostile : cases) {
        testsupport::LogCapture log;
        EXPECT_EQ(import(hostile.bytes), ThreadWeaver::JobInterface::Status_Failed) << hostile.what;
        EXPECT_TRUE(log.contains("Error reading file contents")) << hostile.what;
        EXPECT_EQ(dump(), before) << hostile.what;
    }
}

// As the iTunes import does: a value longer than 64 KiB is left out with a
// warning, and the rest of its entry is imported.
TEST_F(TraktorImport, AValueLongerThan64KiBIsLeftOutWithAWarning)
{
    const QString longComment(64 * 1024 + 1, QLatin1Char('c'));
    const QString entry = entryXml(
        nmlDir(QString()), "a.wav", "Alpha", QStringLiteral("<INFO GENRE=\"House\" COMMENT=\"%1\"/>").arg(longComment));
    testsupport::LogCapture log;
    ASSERT_EQ(import(nml("19", entry, QString())), ThreadWeaver::JobInterface::Status_Success);
    const auto alpha = track(QStringLiteral("a.wav"));
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->_genre.getValue(), "House");
    EXPECT_EQ(alpha->_comment.getValue(), "");
    EXPECT_EQ(alpha->_title.getValue(), "Alpha");
    EXPECT_TRUE(log.contains("The value of \"COMMENT\" is longer than 65536 characters and was left out"));
}

TEST_F(TraktorImport, ImportToolReportsTheRun)
{
    // The tree's entry of no track and its empty playlist are left out, and
    // so is an entry of a file named again: counted, exit 3.
    const QString again = entryXml(nmlDir(QString()), QStringLiteral("a.wav"), QStringLiteral("Again"), QString());
    const QString good = writePlist(nml("19", entries() + again, tree()), QStringLiteral("good.nml"));
    const auto run = runTool({ "traktor", good, "--volume", "Tracks=" + music() });
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.result.value("status").toString(), QStringLiteral("Success"));
    EXPECT_EQ(run.result.value("added").toInt(), 2);
    EXPECT_EQ(run.result.value("playlists").toInt(), 1);
    EXPECT_EQ(run.result.value("skippedTracks").toInt(), 1);
    EXPECT_EQ(run.result.value("skippedEntries").toInt(), 1);
    EXPECT_EQ(run.result.value("skippedPlaylists").toInt(), 1);
    EXPECT_EQ(run.result.value("leftOut").toInt(), 3);
    EXPECT_FALSE(run.result.value("versionIncompatible").toBool());
    // All of it taken: exit 0.
    const QString solo = QStringLiteral("<NODE TYPE=\"PLAYLIST\" NAME=\"Solo\"><PLAYLIST ENTRIES=\"1\" TYPE=\"LIST\">"
                                        "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"%1\"/></ENTRY></PLAYLIST></NODE>")
                             .arg(key("a.wav"));
    const auto whole = runTool({ "traktor", writePlist(nml("19", entries(), solo), QStringLiteral("whole.nml")),
        "--volume", "Tracks=" + music() });
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_EQ(whole.result.value("leftOut").toInt(), 0);
    EXPECT_TRUE(whole.result.value("complete").toBool());

    const auto old = runTool({ "traktor", writePlist(nml("18", entries(), tree()), QStringLiteral("old.nml")) });
    EXPECT_EQ(old.exitCode, 1);
    EXPECT_EQ(old.result.value("status").toString(), QStringLiteral("Failed"));
    EXPECT_TRUE(old.result.value("versionIncompatible").toBool());
}

// A second import of a collection that the mirror holds whole grows with
// the entries, not with their square.
TEST_F(TraktorImport, ReconciliationGrowsLinearly)
{
    const auto secondImport = [this](int entries) {
        const QString dir = folder.file(QStringLiteral("Many%1").arg(entries));
        QDir().mkpath(dir);
        QString collection;
        for (int i = 0; i < entries; ++i) {
            QFile(dir + QStringLiteral("/%1.wav").arg(i)).open(QIODevice::WriteOnly);
            collection += QStringLiteral("<ENTRY TITLE=\"%1\"><LOCATION DIR=\"/:\" FILE=\"%1.wav\" VOLUME=\"M%2\"/>"
                                         "<INFO RANKING=\"51\"/></ENTRY>")
                              .arg(i)
                              .arg(entries);
        }
        settings.volumes[QStringLiteral("M%1").arg(entries)] = dir;
        const QByteArray bytes = nml("19", collection, QString());
        EXPECT_EQ(import(bytes), ThreadWeaver::JobInterface::Status_Success);
        TraktorUpdateJob::Summary summary;
        // The processor time of this process: what other programs take of the
        // machine meanwhile does not count.
        const auto cpuSeconds = [] {
            timespec now {};
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
            return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
        };
        const double started = cpuSeconds();
        EXPECT_EQ(import(bytes, nullptr, &summary), ThreadWeaver::JobInterface::Status_Success);
        const double took = cpuSeconds() - started;
        EXPECT_EQ(summary.found, static_cast<std::size_t>(entries));
        return took;
    };
    const double small = secondImport(300);
    const double large = secondImport(3000);
    EXPECT_LE(large, 12.0 * small + 0.5) << "300 entries: " << small << " s, 3000: " << large << " s";
}

// More new entries than go into one insert (they go in as they are read),
// their files made empty in the music folder.
QString manyEntries(const QString& music, int count)
{
    QString entries;
    for (int i = 1; i <= count; ++i) {
        const QString file = QStringLiteral("t%1.wav").arg(i);
        QFile(music + QLatin1Char('/') + file).open(QIODevice::WriteOnly);
        entries += entryXml(nmlDir(QString()), file, QStringLiteral("T"), QString());
    }
    return entries;
}

TEST_F(TraktorImport, ThePlaylistsFindTheTracksOfEveryInsert)
{
    const QString span = QStringLiteral("<NODE TYPE=\"PLAYLIST\" NAME=\"Span\"><PLAYLIST ENTRIES=\"3\" TYPE=\"LIST\">"
                                        "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"%1\"/></ENTRY>"
                                        "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"%2\"/></ENTRY>"
                                        "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"%3\"/></ENTRY>"
                                        "</PLAYLIST></NODE>")
                             .arg(key("t2500.wav"), key("t1.wav"), key("t1300.wav"));
    // t5 again: one track, the first entry's.
    const QString entries = manyEntries(music(), 2500)
        + entryXml(nmlDir(QString()), QStringLiteral("t5.wav"), QStringLiteral("Twice"), QString());
    TraktorUpdateJob::Summary summary;
    ASSERT_EQ(import(nml("19", entries, span), nullptr, &summary), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.added, 2500u);
    EXPECT_EQ(testsupport::sqliteWaiting(database("trm.db"), QStringLiteral("SELECT count(*) FROM Track")),
        QStringLiteral("2500"));
    EXPECT_EQ(track(QStringLiteral("t5.wav"))->_title.getValue(), "T");
    EXPECT_EQ(tracksOf("trm.db", "Span"), QStringLiteral("t2500.wav|t1.wav|t1300.wav"));
    EXPECT_EQ(testsupport::sqliteWaiting(database("trm.db"),
                  QStringLiteral("SELECT count(*) FROM ListTrackList l JOIN List p ON p.id = l.listId "
                                 "WHERE p.title = 'Collection'")),
        QStringLiteral("2500"));
}

// Entries whose files are missing keep their cues and loops as they were,
// told in one line for the whole collection, not one per entry.
TEST_F(TraktorImport, MarksOfFilesWhoseRatesAreNotKnownAreToldInOneLine)
{
    QString entries;
    for (int i = 0; i < 300; ++i)
        entries += entryXml(nmlDir(QString()), QStringLiteral("gone%1.wav").arg(i), QStringLiteral("G"),
            QStringLiteral("<CUE_V2 NAME=\"c\" TYPE=\"0\" START=\"1500\" LEN=\"0\" HOTCUE=\"0\"/>"));
    testsupport::LogCapture log;
    ASSERT_EQ(import(nml("19", entries, QString())), ThreadWeaver::JobInterface::Status_Success);
    const QStringList lines = log.captured().filter(QStringLiteral("sample rate"));
    ASSERT_EQ(lines.size(), 1) << lines.mid(0, 3).join('\n').toStdString();
    EXPECT_TRUE(lines.front().contains(QStringLiteral("The sample rates of the files of 300 entries are not known")))
        << lines.front().toStdString();
    EXPECT_TRUE(lines.front().contains(QStringLiteral("the first 5: "))) << lines.front().toStdString();
    EXPECT_EQ(lines.front().count(QStringLiteral("gone")), 5);
}

// Many values just under the value bound: what the import holds is bounded
// per batch of values, not by the file.
TEST_F(TraktorImport, ManyLongValuesAreHeldABatchAtATime)
{
    const QString value(30000, QLatin1Char('v'));
    const QString path = folder.file(QStringLiteral("long.nml"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray head = nml("19", QStringLiteral("@"), QString());
        const int at = head.indexOf('@');
        ASSERT_GT(file.write(head.left(at)), 0);
        // 1 200 entries of 60 KB: a 72 MB file.
        for (int i = 0; i < 1200; ++i)
            ASSERT_GT(file.write(entryXml(nmlDir(QString()), QStringLiteral("t%1.wav").arg(i), value,
                          QStringLiteral("<INFO COMMENT=\"%1\"/>").arg(value))
                                     .toUtf8()),
                0);
        ASSERT_GT(file.write(head.mid(at + 1)), 0);
    }
    const auto job = QSharedPointer<TraktorUpdateJob>::create(librarian, path, map, types, settings);
    const trackdatatest::PeakRssWatch watch;
    ASSERT_EQ(runJob(job), ThreadWeaver::JobInterface::Status_Success);
    const long long growth = watch.growth();
    EXPECT_EQ(job->summary().added, 1200u);
    // A sanitizer build keeps freed memory and maps shadow memory of its own.
    if (!testsupport::kSanitizerBuild) {
        EXPECT_LT(growth, 48ll << 20) << "the import grew the resident memory by " << growth << " bytes";
    }
}

TEST_F(TraktorImport, FilesNotReadAreWarnedAboutInOneLine)
{
    // Empty files: more than one tag pass batch of them.
    testsupport::LogCapture log;
    ASSERT_EQ(import(nml("19", manyEntries(music(), 4500), QString())), ThreadWeaver::JobInterface::Status_Success);
    const QStringList warnings = log.captured().filter(QStringLiteral("not refreshed"));
    ASSERT_EQ(warnings.size(), 1) << warnings.mid(0, 3).join('\n').toStdString();
    EXPECT_TRUE(warnings.front().contains(QStringLiteral("4500 tracks not refreshed from their files, the first 5: ")))
        << warnings.front().toStdString();
    EXPECT_EQ(warnings.front().count(music()), 5);
}

TEST_F(TraktorImport, AnAbortAfterSomeInsertsWritesNoTrack)
{
    ASSERT_EQ(import(nml("19", entries(), tree())), ThreadWeaver::JobInterface::Status_Success);
    const QString tracksBefore
        = testsupport::sqliteWaiting(database("trm.db"), QStringLiteral("SELECT group_concat(path) FROM Track"));
    const auto job = QSharedPointer<TraktorUpdateJob>::create(librarian,
        writePlist(nml("19", entries() + manyEntries(music(), 2500), tree()), QStringLiteral("many.nml")), map, types,
        settings);
    // Entries are reported every second one: the 1100th report comes after two inserts.
    foreigntest::AbortAtTracksRemaining abort(*job, 1100);
    job->setProgressInterface(&abort);
    EXPECT_EQ(runJob(job), ThreadWeaver::JobInterface::Status_Aborted);
    EXPECT_EQ(testsupport::sqliteWaiting(database("trm.db"), QStringLiteral("SELECT group_concat(path) FROM Track")),
        tracksBefore)
        << "the inserts so far are rolled back";
}

TEST_F(TraktorImport, AStopAfterTheRemovalsKeepsNothingAndTheNextRunRemovesThem)
{
    const auto list = [this](const char* name, std::vector<int> tracks) {
        QString node
            = QStringLiteral("<NODE TYPE=\"PLAYLIST\" NAME=\"%1\"><PLAYLIST TYPE=\"LIST\">").arg(QLatin1String(name));
        for (const int track : tracks)
            node += QStringLiteral("<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"%1\"/></ENTRY>")
                        .arg(key(QStringLiteral("t%1.wav").arg(track)));
        return node + QStringLiteral("</PLAYLIST></NODE>");
    };
    // The earlier list holds a track that goes.
    ASSERT_EQ(import(nml("19", manyEntries(music(), 1200), list("Few", { 1, 1100 }))),
        ThreadWeaver::JobInterface::Status_Success);
    const QString before = dump();
    // 1 000 entries gone; stopped once the lists are in (the collection's and two), after the removals.
    const QByteArray fewer = nml("19", manyEntries(music(), 200), list("Few", { 1, 2 }) + list("More", { 3 }));
    const auto job = QSharedPointer<TraktorUpdateJob>::create(
        librarian, writePlist(fewer, QStringLiteral("fewer.nml")), map, types, settings);
    foreigntest::AbortAtTracksRemaining abort(*job, 3, QLatin1String("playlists remaining"));
    job->setProgressInterface(&abort);
    EXPECT_EQ(runJob(job), ThreadWeaver::JobInterface::Status_Aborted);
    EXPECT_TRUE(abort.asked());
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(track(QStringLiteral("t1200.wav")));
    // The next run removes them, in the file and in what the library serves.
    TraktorUpdateJob::Summary summary;
    ASSERT_EQ(import(fewer, nullptr, &summary), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(summary.removed, 1000u);
    EXPECT_EQ(testsupport::sqliteWaiting(database("trm.db"), QStringLiteral("SELECT count(*) FROM Track")),
        QStringLiteral("200"));
    EXPECT_FALSE(track(QStringLiteral("t1200.wav")));
    EXPECT_TRUE(track(QStringLiteral("t200.wav")));
    const auto served = librarian->getAllTracksOfTraktorDatabase(librarian::TrackOrdering());
    ASSERT_TRUE(served);
    EXPECT_EQ(served->size(), 200u);
    EXPECT_EQ(tracksOf("trm.db", "Few"), QStringLiteral("t1.wav|t2.wav"));
    EXPECT_EQ(tracksOf("trm.db", "More"), QStringLiteral("t3.wav"));
}

TEST_F(TraktorImport, TheControllerToldOfARefusedVersion)
{
    map->captureIdleThreadId();
    const ForeignPreferences preferences(map.get());
    ulvo::refptr<StateNode> client { new RefcountedStateNode(nullptr, "Client", map.get(), false) };
    ulvo::refptr<StateNode> node { new RefcountedStateNode(client.get(), "Librarian", map.get(), true) };
    ulvo::refptr<JobController> jobs { new JobController(nullptr, map.get()) };
    ulvo::refptr<TraktorController> traktor(new TraktorController(node.get(), map.get(), preferences, types, librarian,
        ulvo::refptr<LibrarianCollectionController>(), ulvo::weakptr<JobController>(jobs)));
    traktor->allowStartOfWorker(true);
    QSignalSpy refused(traktor.get(), &TraktorController::versionError);
    QSignalSpy updating(traktor.get(), &TraktorController::isUpdatingTraktorDatabaseChanged);
    qobject_cast<StringTranslator*>(preferences.property(ForeignPreference::TraktorNmlPath)->translator().get())
        ->setString(writePlist(nml("18", entries(), tree()), QStringLiteral("old.nml")));
    traktor->updateTraktorDatabase();
    using namespace std::chrono_literals;
    EXPECT_TRUE(testsupport::pumpUntil([&] { return refused.size() == 1 && updating.size() >= 2; }, 30s));
    EXPECT_EQ(dump(), QStringLiteral("##0"));
}

TEST(TraktorPaths, LocationAndKeyResolveAlike)
{
    const TraktorVolumes volumes({ { QStringLiteral("Set"), QStringLiteral("/media/set/") } },
        { QStringLiteral("/mnt/Tracks"), QStringLiteral("/mnt/other") });
    const struct {
        QString volume, dir, file, key, path;
    } cases[] {
        { "Tracks", "/:Users/:dj/:Music/:", "a.mp3", "Tracks/:Users/:dj/:Music/:a.mp3",
            "/mnt/Tracks/Users/dj/Music/a.mp3" },
        { "Set", "/:A: B/:", "x.mp3", "Set/:A: B/:x.mp3", "/media/set/A: B/x.mp3" },
        { "Macintosh HD", "/:Users/:", "y.mp3", "Macintosh HD/:Users/:y.mp3", "/Users/y.mp3" },
        // No file of either form: the name as written.
        { "Tracks", "/:", "Cafe\u0301.mp3", "Tracks/:Cafe\u0301.mp3", "/mnt/Tracks/Cafe\u0301.mp3" },
        { "Tracks", "/:", "Caf\u00e9.mp3", "Tracks/:Caf\u00e9.mp3", "/mnt/Tracks/Caf\u00e9.mp3" },
        // One spelling of each file, whatever the collection wrote.
        { "Tracks", "/:Users/:dj/:../:./:Music/:", "a.mp3", "Tracks/:Users/:dj/:../:./:Music/:a.mp3",
            "/mnt/Tracks/Users/Music/a.mp3" },
        { "Tracks", "/:", "../../etc/b.mp3", "Tracks/:../../etc/b.mp3", "/etc/b.mp3" },
    };
    for (const auto& row : cases) {
        EXPECT_EQ(volumes.path(row.volume, row.dir, row.file), row.path) << row.key.toStdString();
        EXPECT_EQ(volumes.pathOfKey(row.key), row.path) << row.key.toStdString();
    }
    EXPECT_EQ(TraktorUpdateJob::keyIndexOfTraktorKey(21), 1);
    EXPECT_EQ(TraktorUpdateJob::keyIndexOfTraktorKey(0), 0);
    EXPECT_EQ(TraktorUpdateJob::keyIndexOfTraktorKey(24), -1);
}

// A name that cannot be a file's is refused, with its bytes escaped; an
// unpaired surrogate half is no UTF-8.
TEST(TraktorPaths, NamesThatCannotBeAFileSAreRefused)
{
    const TraktorVolumes volumes({}, { QStringLiteral("/mnt/Tracks") });
    const struct {
        QString dir, file, refusal;
    } cases[] {
        { "/:a/:", QStringLiteral("b") + QChar(0) + QStringLiteral(".mp3"),
            "names a file whose name holds a NUL byte" },
        { "/:a/:", QStringLiteral("b") + QChar(0xdc80) + QStringLiteral(".mp3"),
            "names a file whose name is not valid UTF-8: /mnt/Tracks/a/b\\xed\\xb2\\x80.mp3" },
        { QStringLiteral("/:") + QChar(0xd83c) + QStringLiteral("/:"), "b.mp3",
            "names a file whose name is not valid UTF-8: /mnt/Tracks/\\xed\\xa0\\xbc/b.mp3" },
        { "/:a/:", QStringLiteral("\U0001F3B5.mp3"), "" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.file.toStdString());
        QString refusal;
        const QString path = volumes.path(QStringLiteral("Tracks"), row.dir, row.file, &refusal);
        EXPECT_EQ(refusal, row.refusal);
        EXPECT_EQ(path.isEmpty(), !row.refusal.isEmpty());
    }
}

// The name as the folder spells it; the other Unicode form only where the
// one written names no file and that form does.
TEST(TraktorPaths, NamesKeepTheirUnicodeForm)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString composed = QStringLiteral("Caf\u00e9.mp3");
    const QString decomposed = QStringLiteral("Cafe\u0301.mp3");
    // Hangul: a composed syllable, and its letters.
    const QString syllable = QStringLiteral("\ud55c.mp3");
    const QString letters = QStringLiteral("\u1112\u1161\u11ab.mp3");
    for (const QString& name :
        { "nfd/" + decomposed, "both/" + decomposed, "both/" + composed, "nfd/" + letters, "both/" + syllable }) {
        ASSERT_TRUE(QDir(root.path()).mkpath(name.section(QLatin1Char('/'), 0, 0)));
        QFile file(root.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const TraktorVolumes volumes({ { QStringLiteral("Set"), root.path() } }, {});
    const struct {
        QString dir, file, path;
    } cases[] {
        { "/:nfd/:", decomposed, "nfd/" + decomposed },
        { "/:nfd/:", composed, "nfd/" + decomposed },
        { "/:both/:", decomposed, "both/" + decomposed },
        { "/:both/:", composed, "both/" + composed },
        { "/:nfd/:", syllable, "nfd/" + letters },
        { "/:both/:", syllable, "both/" + syllable },
        { "/:both/:", letters, "both/" + syllable },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.dir.toStdString() + row.file.toStdString());
        EXPECT_EQ(volumes.path(QStringLiteral("Set"), row.dir, row.file), root.filePath(row.path));
        EXPECT_EQ(volumes.pathOfKey(QStringLiteral("Set") + row.dir + row.file), root.filePath(row.path));
    }
}

} // namespace
