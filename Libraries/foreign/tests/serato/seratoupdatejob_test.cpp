// The Serato import into real mirror libraries: a computer library of WAVs
// made by sox and an MP3 whose tags hold cue markers, its crates, re-runs
// that drop a track, a damaged library that removes nothing, and importtool
// over a folder-backed drive.
#include "foreign/seratoupdatejob.h"

#include "../heardchanges.h"
#include "../openedahead.h"
#include "seratowriter.h"
#include "support/peakrss.h"

#include "devices/ulvodevicehotplugger.h"
#include "jobs/framework/progress.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "testsupport/besideprogram.h"
#include "testsupport/logcapture.h"
#include "testsupport/sanitizerbuild.h"
#include "testsupport/sox.h"
#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"
#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <ThreadWeaver/Queue>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <mutex>

namespace
{

using namespace seratotest;
using Status = ThreadWeaver::JobInterface::Status;

class MessageSink : public ulvoWeaver::ProgressInterface
{
public:
    void setProgress(const ThreadWeaver::JobPointer&, float progress) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_progress.push_back(progress);
    }
    std::vector<float> progress() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_progress;
    }
    void setProgressMessage(const ThreadWeaver::JobPointer&, const QString& message) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.append(message);
    }
    QStringList messages() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_messages;
    std::vector<float> m_progress;
};

bool run(
    const QString& program, const QStringList& arguments, QByteArray* output = nullptr, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool makeWav(const QString& path)
{
    return run("sox", { "-n", "-r", "44100", "-c", "1", path, "synth", "0.2", "sine", "440" });
}

// An MP3 whose "Serato Markers2" holds quick cue 3 at 1500 ms and a loop from 500 to 1000 ms in slot 0.
const char* const kAddMarkers = R"(
import base64, struct, sys
from mutagen.id3 import ID3, GEOB
cue = struct.pack(">BBIBBBB", 0, 3, 1500, 0, 0xCC, 0, 0) + b"\x00\x00" + b"Drop\x00"
loop = struct.pack(">hIIIIBB", 0, 500, 1000, 0xFFFFFFFF, 0x0027AAE1, 0, 0) + b"\x00"
body = b"CUE\x00" + struct.pack(">I", len(cue)) + cue + b"LOOP\x00" + struct.pack(">I", len(loop)) + loop
tags = ID3(sys.argv[1])
tags.add(GEOB(encoding=0, mime="application/octet-stream", filename="", desc="Serato Markers2",
              data=b"\x01\x01" + base64.b64encode(b"\x01\x01" + body + b"\x00")))
tags.save(v2_version=3)
)";

bool makeMarkedMp3(const QString& path)
{
    return run("ffmpeg",
               { "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-ar", "44100",
                   "-id3v2_version", "3", "-metadata", "title=Marked", path })
        && run("/usr/bin/python3", { "-c", kAddMarkers, path });
}

class SeratoImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!testsupport::haveSox())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(QDir().mkpath(library()));
        ASSERT_TRUE(QDir().mkpath(music()));
        ASSERT_TRUE(librarian->addDefaultDevice(library().toStdString()));
        ulvoDeviceHotPlugger::Options options;
        options.watchSystem = false;
        hotPlugger = std::make_shared<ulvoDeviceHotPlugger>(options);
    }

    QString library() const { return folder.file("Library"); }
    QString music() const { return folder.file("Music"); }
    QString song(const QString& name) const { return music() + "/" + name; }
    // The computer's library holds paths below "/" without the slash.
    QString recorded(const QString& name) const { return song(name).mid(1); }

    Status import(SeratoUpdateJob::Summary* summary = nullptr, MessageSink* sink = nullptr, bool abort = false,
        QByteArray* error = nullptr)
    {
        const auto job = QSharedPointer<SeratoUpdateJob>::create(librarian, map, types, hotPlugger);
        job->setMusicFolder(music().toStdString());
        if (abort)
            job->requestAbort();
        if (sink)
            job->setProgressInterface(sink);
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
        if (summary)
            *summary = job->summary();
        if (error)
            *error = job->error();
        return job->status();
    }

    QString sql(const QString& statement, const QString& db = "sm.db") const
    {
        return testsupport::sqliteWaiting(library() + "/" + db, statement);
    }
    QString tracks() const
    {
        return sql("SELECT group_concat(filename, ',') FROM (SELECT filename FROM Track ORDER BY filename)");
    }
    QString crates() const
    {
        return sql("SELECT group_concat(c.title || '<' || ifnull(p.title, ''), ',') FROM (SELECT * FROM List WHERE "
                   "type = 4 ORDER BY title) c LEFT JOIN ListParentList r ON r.listOriginId = c.id AND "
                   "r.listOriginType = c.type AND r.listParentId <> c.id LEFT JOIN List p ON p.id = r.listParentId AND "
                   "p.type = r.listParentType");
    }
    QString itemsOf(const QString& title) const
    {
        return sql(QStringLiteral("SELECT group_concat(filename, ',') FROM (SELECT t.filename FROM ListTrackList e "
                                  "JOIN List l ON l.id = e.listId AND l.type = e.listType JOIN Track t ON t.id = "
                                  "e.trackId WHERE l.title = '%1' AND l.type = 4 ORDER BY e.trackNumber, e.id)")
                       .arg(title));
    }
    QString idOf(const QString& filename) const
    {
        return sql(QStringLiteral("SELECT id FROM Track WHERE filename = '%1'").arg(filename));
    }
    QString performanceColumn(const QString& filename, const char* column) const
    {
        return sql(
            QStringLiteral("SELECT hex(%1) FROM PerformanceData WHERE id = %2").arg(column, idOf(filename)), "sp.db");
    }
    QJsonObject quickCuesOf(const QString& filename) const
    {
        const QByteArray stored = QByteArray::fromHex(performanceColumn(filename, "quickCues").toLatin1());
        QByteArray raw;
        QByteArray json;
        if (!run(testsupport::besideProgram(ULVO_BLOBTOOL_PATH), { "column", "--decode", "quickCues" }, &raw, stored)
            || !run(testsupport::besideProgram(ULVO_BLOBTOOL_PATH), { "cues", "--to-json" }, &json, raw))
            return {};
        return QJsonDocument::fromJson(json).object();
    }

    Library computerLibrary() const
    {
        Library serato;
        serato.database += track(recorded("a.wav"), { { "tsng", "Alpha" }, { "tbpm", "127.96" } })
            + track(recorded("b.wav"), { { "tsng", "Beta" } }) + track(recorded("m.mp3"))
            + track(recorded("notes.txt"));
        serato.crates = { { "A", { recorded("a.wav") } }, { "A%%B", { recorded("b.wav"), recorded("m.mp3") } },
            { "X%%Y", { recorded("a.wav") } } };
        return serato;
    }

    testsupport::TempFolder folder;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    // The file types the program plays, as it hands them to the imports.
    const QStringList types { ".wav", ".mp3" };
    std::shared_ptr<ulvoDeviceHotPlugger> hotPlugger;
};

TEST_F(SeratoImportTest, TracksCratesAndMarkersLandInTheMirrorAndReRunsDropWhatVanished)
{
    for (const char* name : { "a.wav", "b.wav" })
        ASSERT_TRUE(makeWav(song(name)));
    ASSERT_TRUE(makeMarkedMp3(song("m.mp3")));
    ASSERT_TRUE(computerLibrary().write(music()));

    SeratoUpdateJob::Summary summary;
    MessageSink sink;
    ASSERT_EQ(import(&summary, &sink), Status::Status_Success);
    EXPECT_EQ(tracks(), "a.wav,b.wav,m.mp3");
    EXPECT_EQ(summary.added, 3u);
    EXPECT_TRUE(summary.complete);
    EXPECT_EQ(sql("SELECT bpm || ' ' || bpmAnalyzed FROM Track WHERE filename = 'a.wav'"), "127 127.0");
    EXPECT_EQ(sql("SELECT m.text FROM Track t JOIN MetaData m ON m.id = t.id AND m.type = 1 WHERE t.filename = "
                  "'b.wav'"),
        "Beta");
    // A > B with its tracks; X%%Y has no parent crate.
    EXPECT_EQ(crates(), "A<,B<A");
    EXPECT_EQ(itemsOf("A"), "a.wav");
    EXPECT_EQ(itemsOf("B"), "b.wav,m.mp3");
    const QStringList messages = sink.messages();
    ASSERT_GE(messages.size(), 5);
    EXPECT_EQ(messages.mid(0, 5),
        (QStringList { "Calculating...", "2 remaining", "1 remaining", "0 remaining", "Creating crate structure" }));
    // Thirds per step; the tag step runs from 2/3 to 8/9.
    const std::vector<float> progress = sink.progress();
    ASSERT_GE(progress.size(), 5u);
    EXPECT_FLOAT_EQ(progress[1], 1.0f / 9.0f);
    EXPECT_FLOAT_EQ(progress[3], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(progress.back(), 8.0f / 9.0f);
    EXPECT_TRUE(messages.contains("0 tags remaining")) << messages.join('|').toStdString();

    // The tag pass turned the markers into quick cue 3 at 1.5 s.
    const QJsonArray cues = quickCuesOf("m.mp3").value("quickCues").toArray();
    ASSERT_EQ(cues.size(), 8);
    EXPECT_NEAR(cues[3].toObject().value("position").toDouble(), 1.5 * 44100, 1.0);
    EXPECT_EQ(cues[0].toObject().value("position").toDouble(), -1.0);
    // Analysis blobs as an analysis would have left them.
    for (const char* name : { "a.wav", "m.mp3" })
        sql(QStringLiteral("INSERT OR IGNORE INTO PerformanceData (id) VALUES (%1); UPDATE PerformanceData SET "
                           "beatData = x'0badbeef', overviewWaveFormData = x'0102' WHERE id "
                           "= %1")
                .arg(idOf(name)),
            "sp.db");

    // Without b.wav: it goes, the others are found again and keep their blobs.
    Library serato = computerLibrary();
    serato.database = version() + track(recorded("a.wav")) + track(recorded("m.mp3"));
    serato.crates = { { "A", { recorded("a.wav"), recorded("m.mp3") } } };
    ASSERT_TRUE(serato.write(music()));
    ASSERT_EQ(import(&summary), Status::Status_Success);
    EXPECT_EQ(tracks(), "a.wav,m.mp3");
    EXPECT_EQ(summary.removed, 1u);
    EXPECT_EQ(summary.found, 2u);
    EXPECT_EQ(crates(), "A<");
    EXPECT_EQ(itemsOf("A"), "a.wav,m.mp3");
    for (const char* name : { "a.wav", "m.mp3" }) {
        EXPECT_EQ(performanceColumn(name, "beatData"), "0BADBEEF") << name;
        EXPECT_EQ(performanceColumn(name, "overviewWaveFormData"), "0102") << name;
    }
    EXPECT_NEAR(
        quickCuesOf("m.mp3").value("quickCues").toArray()[3].toObject().value("position").toDouble(), 1.5 * 44100, 1.0);
}

// The import stores each new track with its analysis record: opening the
// library afterwards finds nothing to make and writes nothing.
// The mirror stays open while another program drops its track table: the
// import again fails before it compares the libraries with the mirror, never
// taking the stored tracks for new ones and for vanished.
TEST_F(SeratoImportTest, AnImportAgainWhoseMirrorCannotBeReadFailsBeforeItStoresOrRemovesAnything)
{
    for (const char* name : { "a.wav", "b.wav" })
        ASSERT_TRUE(makeWav(song(name)));
    ASSERT_TRUE(computerLibrary().write(music()));
    ASSERT_EQ(import(), Status::Status_Success);
    sql("DROP TABLE Track");
    SeratoUpdateJob::Summary summary;
    QByteArray error;
    EXPECT_EQ(import(&summary, nullptr, false, &error), Status::Status_Failed);
    EXPECT_TRUE(error.contains("the mirror's tracks could not be read")) << error.constData();
    EXPECT_EQ(summary.added + summary.found + summary.removed, 0u);
}

// The mirror stays open while another program renames its list table away:
// the import again fails and says which of its writes could not be done.
TEST_F(SeratoImportTest, AnImportAgainWhoseListsCannotBeRemovedFailsAndSaysWhy)
{
    for (const char* name : { "a.wav", "b.wav" })
        ASSERT_TRUE(makeWav(song(name)));
    ASSERT_TRUE(computerLibrary().write(music()));
    ASSERT_EQ(import(), Status::Status_Success);
    ASSERT_TRUE(
        foreigntest::openConnectionsAhead(librarian->getSeratoDatabaseForFilePath(song("a.wav").toStdString())));
    sql("ALTER TABLE List RENAME TO ListAway");
    SeratoUpdateJob::Summary summary;
    QByteArray error;
    EXPECT_EQ(import(&summary, nullptr, false, &error), Status::Status_Failed);
    EXPECT_TRUE(error.contains("the earlier crates could not be removed")) << error.constData();
    EXPECT_EQ(summary.added + summary.found + summary.removed, 0u);
}

TEST_F(SeratoImportTest, NewTracksComeWithTheirAnalysisRecordsAndOpeningWritesNothing)
{
    for (const char* name : { "a.wav", "b.wav" })
        ASSERT_TRUE(makeWav(song(name)));
    Library serato;
    serato.database += track(recorded("a.wav")) + track(recorded("b.wav"));
    ASSERT_TRUE(serato.write(music()));
    SeratoUpdateJob::Summary summary;
    ASSERT_EQ(import(&summary), Status::Status_Success);
    ASSERT_EQ(summary.added, 2u);
    const QString ids = sql("SELECT group_concat(id, ',') FROM (SELECT id FROM Track ORDER BY id)");
    EXPECT_EQ(sql("SELECT group_concat(id || ':' || isAnalyzed, ',') FROM (SELECT * FROM PerformanceData ORDER BY id)",
                  "sp.db"),
        sql("SELECT group_concat(id || ':0', ',') FROM (SELECT id FROM Track ORDER BY id)"));

    // The files as the import left them, then as two openings leave them.
    const auto contents = [this] {
        QByteArray all;
        for (const char* name : { "sm.db", "sp.db" }) {
            QFile file(library() + "/" + name);
            all += file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }
        return all;
    };
    librarian.reset();
    QByteArray before = contents();
    ASSERT_FALSE(before.isEmpty());
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        auto reopened = std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
        ASSERT_TRUE(reopened->addDefaultDevice(library().toStdString()));
        ASSERT_TRUE(reopened->getSeratoDatabaseForFilePath(song("a.wav").toStdString()));
        reopened.reset();
        const QByteArray after = contents();
        EXPECT_TRUE(after == before) << "the opening wrote the library";
        before = after;
    }
    EXPECT_EQ(sql("SELECT group_concat(id, ',') FROM (SELECT id FROM PerformanceData ORDER BY id)", "sp.db"), ids);
}

TEST_F(SeratoImportTest, AnIncompleteLibraryRemovesNothing)
{
    for (const char* name : { "a.wav", "b.wav" })
        ASSERT_TRUE(makeWav(song(name)));
    Library serato;
    serato.database += track(recorded("a.wav")) + track(recorded("b.wav"));
    serato.crates = { { "A", { recorded("a.wav"), recorded("b.wav") } } };
    ASSERT_TRUE(serato.write(music()));
    ASSERT_EQ(import(), Status::Status_Success);
    ASSERT_EQ(tracks(), "a.wav,b.wav");

    const QString before = tracks() + "#" + crates() + "#" + itemsOf("A");
    // Containers nested deeper than the reader follows.
    QByteArray nested = text("pfil", recorded("b.wav"));
    for (int i = 0; i < 5000; ++i)
        nested = chunk("otrk", nested);
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    struct Case {
        const char* name;
        QByteArray database;
    };
    const Case damaged[] = {
        { "a length of 2^31-1",
            version() + track(recorded("a.wav")) + rawChunk("otrk", 0x7FFFFFFF, text("pfil", recorded("b.wav"))) },
        { "a length of 2^32-1 (-1)", version() + track(recorded("a.wav")) + rawChunk("otrk", -1, {}) },
        { "no version", track(recorded("a.wav")) },
        { "cut short", version() + track(recorded("a.wav")) + track(recorded("b.wav")).left(20) },
        { "empty", QByteArray() },
        { "random bytes", noise },
        { "5000 nested containers", version() + track(recorded("a.wav")) + nested },
    };
    for (const Case& c : damaged) {
        SCOPED_TRACE(c.name);
        serato.database = c.database;
        ASSERT_TRUE(serato.write(music()));
        SeratoUpdateJob::Summary summary;
        QByteArray error;
        // Failed with its reason; what could be read stays, nothing goes.
        EXPECT_EQ(import(&summary, nullptr, false, &error), Status::Status_Failed);
        EXPECT_FALSE(summary.complete);
        EXPECT_EQ(summary.removed, 0u);
        EXPECT_TRUE(error.contains("could not be read whole")) << error.toStdString();
        EXPECT_TRUE(error.contains("database V2")) << error.toStdString();
        EXPECT_EQ(tracks() + "#" + crates() + "#" + itemsOf("A"), before);
    }

    // A crate that cannot be read is passed over and counted, and keeps
    // what it held.
    serato.database = version() + track(recorded("a.wav")) + track(recorded("b.wav"));
    ASSERT_TRUE(serato.write(music()));
    ASSERT_TRUE(writeFile(music() + "/_Serato_/SubCrates/A.crate", QByteArray("no crate")));
    SeratoUpdateJob::Summary summary;
    EXPECT_EQ(import(&summary), Status::Status_Success);
    EXPECT_FALSE(summary.complete);
    EXPECT_EQ(summary.damagedCrates, 1u);
    EXPECT_EQ(summary.removed, 0u);
    EXPECT_EQ(tracks() + "#" + crates() + "#" + itemsOf("A"), before);
}

// Every crate of one mirror with its tracks, by path: "House;Deep;:c3.wav|...".
std::string cratesOf(const QString& mirror)
{
    return testsupport::sqliteWaiting(mirror,
        "SELECT group_concat(c, '|') FROM (SELECT l.path || ':' || ifnull((SELECT group_concat(filename, ',') FROM "
        "(SELECT t.filename FROM ListTrackList e JOIN Track t ON t.id = e.trackId WHERE e.listId = l.id AND "
        "e.listType = 4 ORDER BY e.trackNumber, e.id)), '') AS c FROM List l WHERE l.type = 4 ORDER BY l.path)")
        .toStdString();
}

// Folders below `root` count as drives while it lives.
struct DriveRoots {
    explicit DriveRoots(const QString& root) { ulvoUtils::path::setAdditionalDeviceRoots({ root }); }
    ~DriveRoots() { ulvoUtils::path::setAdditionalDeviceRoots({}); }
};

TEST_F(SeratoImportTest, ACrateThatCannotBeReadIsKeptAsItWasAndEveryOtherCrateIsBuilt)
{
    const DriveRoots roots(folder.file("Drives"));
    const QString drive = folder.file("Drives/Stick");
    ASSERT_TRUE(QDir().mkpath(drive + "/music"));
    ASSERT_TRUE(hotPlugger->addFolderDrive(drive));
    const QString computerMirror = library() + "/sm.db";
    const QString driveMirror = drive + "/Korvel Library/sm.db";
    const auto c = [this](int i) { return recorded(QStringLiteral("c%1.wav").arg(i)); };
    const auto d = [](int i) { return QStringLiteral("music/d%1.wav").arg(i); };
    // The first version of both libraries, and the second: a track gone,
    // a crate with more entries, a new crate on the drive.
    const auto computerOf = [&](int version) {
        Library serato;
        for (int i = 1; i <= (version == 0 ? 5 : 6); ++i)
            if (version == 0 || i != 5)
                serato.database += track(c(i));
        // "Empty" is its version alone and "Gone" names no track: neither is
        // made; "Shell" is made as the level above its crate of tracks.
        serato.crates = { { "House", { c(1), c(2) } }, { "House%%Deep", { c(3) } },
            { "Techno", version == 0 ? std::vector<QString> { c(4), c(5) } : std::vector<QString> { c(4), c(6) } },
            { "Empty", {} }, { "Gone", { c(9) } }, { "Shell", {} }, { "Shell%%Full", { c(1) } } };
        if (version == 1)
            serato.crates[0].second.push_back(c(6));
        return serato;
    };
    const auto driveOf = [&](int version) {
        Library serato;
        for (int i = 1; i <= 4; ++i)
            serato.database += track(d(i));
        serato.crates = { { "Gig", { d(1), d(2) } }, { "Gig%%Blank", {} }, { "Spare", { d(3) } } };
        if (version == 1) {
            serato.crates[0].second.push_back(d(4));
            serato.crates.push_back({ "New", { d(4) } });
        }
        return serato;
    };
    const std::string computerWhole[]
        = { "House;:c1.wav,c2.wav|House;Deep;:c3.wav|Shell;:|Shell;Full;:c1.wav|Techno;:c4.wav,c5.wav",
              "House;:c1.wav,c2.wav,c6.wav|House;Deep;:c3.wav|Shell;:|Shell;Full;:c1.wav|Techno;:c4.wav,c6.wav" };
    // Not made, each run: "Empty", "Gone" and the drive's "Gig;Blank".
    const auto expectPassedOver = [](const SeratoUpdateJob::Summary& summary) {
        EXPECT_EQ(summary.skippedCrates, 3u);
        EXPECT_EQ(summary.skippedEntries, 1u) << "Gone's entry";
        EXPECT_EQ(summary.leftOut(), summary.damagedCrates + 4u);
    };
    const std::string driveWhole[]
        = { "Gig;:d1.wav,d2.wav|Spare;:d3.wav", "Gig;:d1.wav,d2.wav,d4.wav|New;:d4.wav|Spare;:d3.wav" };
    const auto spoil = [](const QString& crate, bool cut) {
        QFile file(crate);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        file.close();
        return writeFile(crate, cut ? bytes.left(bytes.size() / 2) : QByteArray("garbage"));
    };
    const auto fresh = [&] {
        for (const QString& file : { QStringLiteral("sm.db"), QStringLiteral("sp.db") })
            QFile::remove(library() + "/" + file);
        QDir(drive + "/Korvel Library").removeRecursively();
        librarian = std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
        return librarian->addDefaultDevice(library().toStdString());
    };

    const struct {
        const char* name;
        bool onDrive; // the damaged crate is the drive's "Gig", else the computer's "Techno"
        bool cut; // cut in half, else garbage
    } cases[] = { { "a computer's crate of garbage", false, false }, { "a computer's crate cut in half", false, true },
        { "a drive's crate of garbage", true, false }, { "a drive's crate cut in half", true, true } };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(fresh());
        const QString damaged
            = k.onDrive ? drive + "/_Serato_/SubCrates/Gig.crate" : music() + "/_Serato_/SubCrates/Techno.crate";
        // A first import with the crate spoilt: the others are built, it is not there.
        ASSERT_TRUE(computerOf(0).write(music()));
        ASSERT_TRUE(driveOf(0).write(drive));
        ASSERT_TRUE(spoil(damaged, k.cut));
        SeratoUpdateJob::Summary summary;
        ASSERT_EQ(import(&summary), Status::Status_Success);
        EXPECT_FALSE(summary.complete);
        EXPECT_EQ(summary.damagedCrates, 1u);
        EXPECT_EQ(summary.crates, 6u);
        expectPassedOver(summary);
        EXPECT_EQ(cratesOf(computerMirror),
            k.onDrive ? computerWhole[0] : "House;:c1.wav,c2.wav|House;Deep;:c3.wav|Shell;:|Shell;Full;:c1.wav");
        EXPECT_EQ(cratesOf(driveMirror), k.onDrive ? "Spare;:d3.wav" : driveWhole[0]);

        // Read whole, then the second version with the same crate spoilt:
        // every change is taken, the spoilt crate keeps what it held.
        ASSERT_TRUE(computerOf(0).write(music()));
        ASSERT_TRUE(driveOf(0).write(drive));
        ASSERT_EQ(import(&summary), Status::Status_Success);
        EXPECT_TRUE(summary.complete);
        EXPECT_EQ(summary.damagedCrates, 0u) << "an empty crate is a crate";
        EXPECT_EQ(summary.crates, 7u);
        expectPassedOver(summary);
        EXPECT_EQ(cratesOf(computerMirror), computerWhole[0]);
        EXPECT_EQ(cratesOf(driveMirror), driveWhole[0]);
        ASSERT_TRUE(computerOf(1).write(music()));
        ASSERT_TRUE(driveOf(1).write(drive));
        ASSERT_TRUE(spoil(damaged, k.cut));
        ASSERT_EQ(import(&summary), Status::Status_Success);
        EXPECT_FALSE(summary.complete);
        EXPECT_EQ(summary.damagedCrates, 1u);
        EXPECT_EQ(summary.removed, 1u) << "c5.wav is gone from the computer's library";
        expectPassedOver(summary);
        EXPECT_EQ(cratesOf(computerMirror),
            k.onDrive ? computerWhole[1]
                      : "House;:c1.wav,c2.wav,c6.wav|House;Deep;:c3.wav|Shell;:|Shell;Full;:c1.wav|Techno;:c4.wav");
        EXPECT_EQ(cratesOf(driveMirror), k.onDrive ? "Gig;:d1.wav,d2.wav|New;:d4.wav|Spare;:d3.wav" : driveWhole[1]);

        // Whole again: the crate is built from its file.
        ASSERT_TRUE(computerOf(1).write(music()));
        ASSERT_TRUE(driveOf(1).write(drive));
        ASSERT_EQ(import(&summary), Status::Status_Success);
        EXPECT_TRUE(summary.complete);
        EXPECT_EQ(summary.crates, 8u);
        expectPassedOver(summary);
        EXPECT_EQ(cratesOf(computerMirror), computerWhole[1]);
        EXPECT_EQ(cratesOf(driveMirror), driveWhole[1]);
    }

    // A crate list that cannot be read: its library's mirror keeps every
    // crate, the other library's crates change.
    ASSERT_TRUE(fresh());
    ASSERT_TRUE(computerOf(0).write(music()));
    ASSERT_TRUE(driveOf(0).write(drive));
    ASSERT_EQ(import(), Status::Status_Success);
    ASSERT_TRUE(computerOf(1).write(music()));
    ASSERT_TRUE(driveOf(1).write(drive));
    ASSERT_TRUE(writeFile(drive + "/_Serato_/neworder.pref", QByteArray("garbage")));
    SeratoUpdateJob::Summary summary;
    ASSERT_EQ(import(&summary), Status::Status_Success);
    EXPECT_FALSE(summary.complete);
    EXPECT_EQ(summary.damagedCrates, 1u);
    EXPECT_EQ(cratesOf(computerMirror), computerWhole[1]);
    EXPECT_EQ(cratesOf(driveMirror), driveWhole[0]);
}

// What a drive's library names and the run does not take is counted, and
// the run says so with exit 3: files outside the drive (refused), records
// of no supported type, a path listed again, crates without their file or
// below no listed crate, crate entries of no track of the run.
TEST_F(SeratoImportTest, WhatALibraryNamesAndTheRunDoesNotTakeIsLeftOut)
{
    const QString drives = folder.file("Drives");
    const QString drive = drives + "/Stick";
    ASSERT_TRUE(QDir().mkpath(drive + "/music"));
    ASSERT_TRUE(QDir().mkpath(folder.file("outside")));
    ASSERT_TRUE(makeWav(folder.file("outside/x.wav")));
    Library serato;
    serato.database += track("music/a.wav") + track("music/b.wav") + track("../../outside/x.wav")
        + track("../../../../../../../../etc/passwd.wav") + track("music/notes.txt") + track("music/a.wav");
    serato.crates = { { "All", { "music/a.wav", "music/b.wav", "../../outside/x.wav", "music/gone.wav" } },
        { "Lost%%Child", { "music/a.wav" } } };
    ASSERT_TRUE(serato.write(drive));
    // Listed, but without a crate file.
    ASSERT_TRUE(writeFile(drive + "/_Serato_/neworder.pref", crateList({ "All", "Lost%%Child", "Nowhere" })));

    const QString tool = testsupport::besideProgram(ULVO_IMPORTTOOL_PATH);
    QProcess process;
    process.start(tool, { "--create", "--library", library(), "--device-roots", drives, "serato", "--music", music() });
    ASSERT_TRUE(process.waitForFinished(120000));
    const QJsonObject result = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    EXPECT_EQ(process.exitCode(), 3);
    EXPECT_EQ(result.value("status").toString(), "Success");
    EXPECT_EQ(result.value("added").toInt(), 2);
    EXPECT_EQ(result.value("refusedTracks").toInt(), 2);
    EXPECT_EQ(result.value("unsupportedTracks").toInt(), 1);
    EXPECT_EQ(result.value("repeatedTracks").toInt(), 1);
    EXPECT_EQ(result.value("missingCrates").toInt(), 2);
    EXPECT_EQ(result.value("skippedEntries").toInt(), 2);
    EXPECT_EQ(result.value("leftOut").toInt(), 8);
    EXPECT_FALSE(result.value("complete").toBool());
    EXPECT_EQ(testsupport::sqliteWaiting(drive + "/Korvel Library/sm.db",
                  "SELECT group_concat(filename, ',') FROM (SELECT filename FROM Track ORDER BY filename)"),
        "a.wav,b.wav");
}

TEST_F(SeratoImportTest, ThePathOfADriveAndOfTheComputerIsOneTrackWithTheComputersRecord)
{
    const QString drive = folder.file("Drives/Stick");
    ASSERT_TRUE(QDir().mkpath(drive + "/music"));
    ASSERT_TRUE(makeWav(drive + "/music/d.wav"));
    ASSERT_TRUE(hotPlugger->addFolderDrive(drive));
    Library onDrive;
    onDrive.database += track("music/d.wav", { { "tsng", "From the drive" } });
    ASSERT_TRUE(onDrive.write(drive));
    Library onComputer;
    onComputer.database += track((drive + "/music/d.wav").mid(1), { { "tsng", "From the computer" } });
    ASSERT_TRUE(onComputer.write(music()));

    SeratoUpdateJob::Summary summary;
    ASSERT_EQ(import(&summary), Status::Status_Success);
    EXPECT_EQ(summary.added, 1u);
    const std::shared_ptr<librarian::TrackCollection> mirror
        = librarian->getAllTracksOfSeratoDatabase(librarian::TrackOrdering());
    ASSERT_TRUE(mirror);
    ASSERT_EQ(mirror->size(), 1u);
    EXPECT_EQ(mirror->getTrackAt(0)->_title.getValue(), "From the computer");
}

// A name is taken as the file system spells it: two names that differ only
// in their Unicode form are two files, another form taken only where the one
// written names no file and that form does. A path holding an unpaired
// surrogate half or a NUL is refused, not taken for the file without it.
TEST_F(SeratoImportTest, NamesKeepTheirExactSpelling)
{
    const QString composed = QStringLiteral("Caf\u00e9.wav");
    const QString decomposed = QStringLiteral("Cafe\u0301.wav");
    for (const char* sub : { "nfd", "both" })
        ASSERT_TRUE(QDir().mkpath(song(QLatin1String(sub))));
    for (const QString& name :
        { "nfd/" + decomposed, "both/" + decomposed, "both/" + composed, QStringLiteral("b.wav") })
        ASSERT_TRUE(makeWav(song(name)));
    const QString unpaired = QStringLiteral("b") + QChar(0xdc80) + QStringLiteral(".wav");
    const QString nul = QStringLiteral("b") + QChar(0) + QStringLiteral(".wav");
    // The mirror of the computer stores paths from the library's folder.
    const QString inLibrary = QStringLiteral("../Music/");
    Library serato;
    serato.database += track(recorded("nfd/" + composed)) + track(recorded("both/" + decomposed))
        + track(recorded("both/" + composed)) + track(recorded(unpaired)) + track(recorded(nul));
    serato.crates = { { "C", { recorded("nfd/" + composed), recorded("both/" + composed), recorded(unpaired) } } };
    ASSERT_TRUE(serato.write(music()));

    testsupport::LogCapture log;
    SeratoUpdateJob::Summary summary;
    ASSERT_EQ(import(&summary), Status::Status_Success);
    EXPECT_EQ(summary.added, 3u);
    EXPECT_EQ(summary.unsupportedTracks, 2u);
    EXPECT_TRUE(log.contains("names a file whose name is not valid UTF-8"));
    EXPECT_TRUE(log.contains("names a file whose name holds a NUL byte"));
    for (const QString& stored : { "nfd/" + decomposed, "both/" + decomposed, "both/" + composed }) {
        SCOPED_TRACE(stored.toStdString());
        EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM Track WHERE path = '%1' AND filename = '%2'")
                          .arg(inLibrary + stored, stored.section(QLatin1Char('/'), -1))),
            "1");
    }
    EXPECT_EQ(sql("SELECT count(*) FROM Track"), "3");
    EXPECT_EQ(sql(QStringLiteral("SELECT group_concat(path, '|') FROM (SELECT t.path FROM ListTrackList e JOIN List l "
                                 "ON l.id = e.listId AND l.type = e.listType JOIN Track t ON t.id = e.trackId WHERE "
                                 "l.title = 'C' AND l.type = 4 ORDER BY e.trackNumber, e.id)")),
        inLibrary + "nfd/" + decomposed + "|" + inLibrary + "both/" + composed);
}

// A path is resolved of "." and ".." as the other imports resolve theirs: a
// file named twice under two spellings is one track (the second passed over
// and counted), which a crate's entry of either spelling finds, run after run.
TEST_F(SeratoImportTest, AFileNamedUnderTwoSpellingsIsOneTrack)
{
    ASSERT_TRUE(QDir().mkpath(song("sub")));
    ASSERT_TRUE(makeWav(song("a.wav")));
    Library serato;
    serato.database += track(recorded("a.wav")) + track(recorded("sub/.././a.wav")) + track(recorded("sub//../a.wav"));
    serato.crates = { { "C", { recorded("sub/../a.wav"), recorded("a.wav") } } };
    ASSERT_TRUE(serato.write(music()));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "a first import" : "an import again");
        SeratoUpdateJob::Summary summary;
        ASSERT_EQ(import(&summary), Status::Status_Success);
        EXPECT_EQ(summary.added + summary.found, 1u);
        EXPECT_EQ(summary.removed + summary.refusedTracks + summary.skippedEntries, 0u);
        EXPECT_EQ(summary.repeatedTracks, 2u);
        EXPECT_EQ(sql("SELECT group_concat(path, '|') FROM Track"), "../Music/a.wav");
        EXPECT_EQ(sql("SELECT count(*) FROM ListTrackList e JOIN List l ON l.id = e.listId AND l.type = e.listType "
                      "WHERE l.title = 'C'"),
            "2");
    }
}

// A mirror track stored under another Unicode form of its name (as imports
// once stored every name composed) is found again, not removed and added
// anew, and takes the name the file has now (a mirror that refuses the name
// fails the run); beside a file of its own name it stays that file's.
TEST_F(SeratoImportTest, ATrackStoredUnderAnotherFormIsFoundAgain)
{
    const QString composed = QStringLiteral("Caf\u00e9.wav");
    const QString decomposed = QStringLiteral("Cafe\u0301.wav");
    ASSERT_TRUE(makeWav(song(composed)));
    Library serato;
    serato.database += track(recorded(composed));
    ASSERT_TRUE(serato.write(music()));
    ASSERT_EQ(import(), Status::Status_Success);
    const QString id = sql("SELECT id FROM Track");
    ASSERT_FALSE(id.isEmpty());

    ASSERT_TRUE(QFile::rename(song(composed), song(decomposed)));
    serato.database = version() + track(recorded(decomposed));
    serato.crates = { { "C", { recorded(decomposed) } } };
    ASSERT_TRUE(serato.write(music()));
    // A mirror that refuses the new name, or a later write of the run, fails
    // the run, which keeps nothing: the record the window holds keeps the
    // stored name too.
    const auto state = [this] { return sql("SELECT group_concat(id || ':' || path) FROM Track") + "#" + crates(); };
    const QString before = state();
    const std::shared_ptr<librarian::Track> found
        = librarian->findTrackByPathInSeratoDatabase(song(composed).toStdString());
    ASSERT_TRUE(found);
    const std::shared_ptr<librarian::Track> shown = librarian->getTrackByUniversalId(found->getUniversalId());
    ASSERT_TRUE(shown);
    const std::string shownPath = shown->_path.getValue();
    const auto heard = std::make_shared<foreigntest::HeardChanges>();
    librarian->registerTrackChangeObserver(heard);
    const struct {
        const char* refused;
        const char* trigger;
    } refusals[] { { "the new name", "BEFORE UPDATE OF path ON Track" },
        { "the crate", "BEFORE INSERT ON List WHEN NEW.title = 'C'" } };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.refused);
        sql(QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                .arg(QString::fromLatin1(refusal.trigger)));
        QByteArray error;
        EXPECT_EQ(import(nullptr, nullptr, false, &error), Status::Status_Failed);
        sql("DROP TRIGGER refuse;");
        EXPECT_EQ(state(), before);
        EXPECT_EQ(shown->_path.getValue(), shownPath) << "the record the window shows";
        EXPECT_FALSE(shown->hasChangedColumns());
        EXPECT_TRUE(heard->tracks().empty()) << "a run kept nothing tells nothing";
    }

    SeratoUpdateJob::Summary summary;
    ASSERT_EQ(import(&summary), Status::Status_Success);
    const std::shared_ptr<librarian::Track> renamed
        = librarian->findTrackByPathInSeratoDatabase(song(decomposed).toStdString());
    ASSERT_TRUE(renamed);
    EXPECT_EQ(heard->tracks(), std::set<long long> { renamed->getUniversalId() })
        << "the rows showing the track read its new name";
    EXPECT_EQ(summary.found, 1u);
    EXPECT_EQ(summary.added, 0u);
    EXPECT_EQ(summary.removed, 0u);
    EXPECT_EQ(sql("SELECT group_concat(id) FROM Track"), id);
    EXPECT_EQ(sql("SELECT group_concat(e.trackId) FROM ListTrackList e JOIN List l ON l.id = e.listId AND l.type = "
                  "e.listType WHERE l.title = 'C' AND l.type = 4"),
        id)
        << "the crate finds it";
    // The mirror of the computer stores paths from the library's folder.
    const QString idOf = QStringLiteral("SELECT group_concat(id) FROM Track WHERE path = '../Music/%1' AND filename = "
                                        "'%1'");
    EXPECT_EQ(sql(idOf.arg(decomposed)), id);

    ASSERT_TRUE(makeWav(song(composed)));
    serato.database = version() + track(recorded(decomposed)) + track(recorded(composed));
    ASSERT_TRUE(serato.write(music()));
    ASSERT_EQ(import(&summary), Status::Status_Success);
    EXPECT_EQ(summary.found, 1u);
    EXPECT_EQ(summary.added, 1u);
    EXPECT_EQ(sql(idOf.arg(decomposed)), id);
    EXPECT_EQ(sql("SELECT count(*) FROM Track"), "2");
}

TEST_F(SeratoImportTest, ALargeLibraryIsImportedInBoundedMemory)
{
    // 96 records of about 480 KB (a field no import takes): holding them
    // all would take 46 MB. The files are not there: the tag pass reads none.
    constexpr int kRecords = 96;
    const auto path = [this](int i) { return recorded(QStringLiteral("big/%1.mp3").arg(i)); };
    ASSERT_TRUE(writeLargeDatabase(music(), kRecords, 240000, path));
    std::vector<QString> listed;
    for (int i = kRecords; i-- > 0;)
        listed.push_back(path(i));
    ASSERT_TRUE(writeFile(music() + "/_Serato_/SubCrates/All.crate", crateFile(listed)));
    ASSERT_TRUE(writeFile(music() + "/_Serato_/neworder.pref", crateList({ "All" })));
    // A file listed again: its last record is the one imported.
    {
        QFile database(music() + "/_Serato_/database V2");
        ASSERT_TRUE(database.open(QIODevice::Append));
        ASSERT_GT(database.write(track(path(7), { { "tsng", "Listed again" } })), 0);
    }

    SeratoUpdateJob::Summary summary;
    const trackdatatest::PeakRssWatch watch;
    ASSERT_EQ(import(&summary), Status::Status_Success);
    const long long growth = watch.growth();
    EXPECT_EQ(summary.added, static_cast<std::size_t>(kRecords));
    EXPECT_TRUE(summary.complete);
    EXPECT_EQ(sql("SELECT count(*) FROM Track"), QString::number(kRecords));
    EXPECT_EQ(sql("SELECT m.text FROM Track t JOIN MetaData m ON m.id = t.id AND m.type = 1 WHERE t.filename = "
                  "'7.mp3'"),
        "Listed again");
    QStringList names;
    for (int i = kRecords; i-- > 0;)
        names.append(QStringLiteral("%1.mp3").arg(i));
    EXPECT_EQ(itemsOf("All"), names.join(','));
    // A sanitizer build keeps freed memory and maps shadow memory of its own.
    if (!testsupport::kSanitizerBuild) {
        EXPECT_LT(growth, 24ll << 20) << "the import grew the resident memory by " << growth << " bytes";
    }
}

// Writes `bytes` over `file` at the first message `when` takes: the import
// waits for it on its own thread.
class WriteOnMessage : public MessageSink
{
public:
    WriteOnMessage(QString file, QByteArray bytes, std::function<bool(const QString&)> when)
        : m_file(std::move(file))
        , m_bytes(std::move(bytes))
        , m_when(std::move(when))
    {
    }
    void setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message) override
    {
        if (!m_written && m_when(message))
            m_written = writeFile(m_file, m_bytes);
        MessageSink::setProgressMessage(job, message);
    }
    bool written() const { return m_written; }

private:
    const QString m_file;
    const QByteArray m_bytes;
    const std::function<bool(const QString&)> m_when;
    bool m_written = false;
};

TEST_F(SeratoImportTest, ATrackListThatChangesWhileReadRemovesNothing)
{
    // Far more than the reader's buffer holds: the cut is met before the end.
    constexpr int kRecords = 500;
    Library serato;
    for (int i = 0; i < kRecords; ++i)
        serato.database += track(recorded(QStringLiteral("t%1.wav").arg(i)));
    ASSERT_TRUE(serato.write(music()));
    ASSERT_EQ(import(), Status::Status_Success);
    ASSERT_EQ(sql("SELECT count(*) FROM Track"), QString::number(kRecords));

    // Cut to its version once the import's second read has begun.
    WriteOnMessage sink(music() + "/_Serato_/database V2", version(), [](const QString& message) {
        return message.endsWith(QLatin1String(" remaining")) && !message.contains(QLatin1String("tags"));
    });
    SeratoUpdateJob::Summary summary;
    QByteArray error;
    EXPECT_EQ(import(&summary, &sink, false, &error), Status::Status_Failed);
    EXPECT_TRUE(sink.written());
    EXPECT_FALSE(summary.complete);
    EXPECT_EQ(summary.removed, 0u);
    EXPECT_LT(summary.found, static_cast<std::size_t>(kRecords));
    EXPECT_TRUE(error.contains("changed while it was read")) << error.toStdString();
    EXPECT_EQ(sql("SELECT count(*) FROM Track"), QString::number(kRecords));
}

TEST_F(SeratoImportTest, AFailureAfterTheTracksKeepsNothingOfTheRun)
{
    // Over one batch of new tracks, so that some were written before the crates.
    constexpr int kRecords = 1500;
    const auto path = [this](int i) { return recorded(QStringLiteral("t%1.wav").arg(i)); };
    const auto write = [&](int first) {
        Library serato;
        std::vector<QString> all;
        for (int i = first; i < first + kRecords; ++i) {
            serato.database += track(path(i));
            all.push_back(path(i));
        }
        serato.crates = { { "All", all }, { "Some", { all.begin(), all.begin() + 10 } } };
        return serato.write(music());
    };
    const auto state = [&] {
        return sql("SELECT count(*) || ':' || ifnull(min(filename), '') FROM Track") + "#" + crates() + "#"
            + sql("SELECT count(*) FROM ListTrackList");
    };
    const struct {
        const char* name;
        bool earlier; // an earlier run's tracks and crates are there
    } cases[] = { { "into an empty mirror", false }, { "over an earlier import", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write(1));
        if (c.earlier) {
            ASSERT_EQ(import(), Status::Status_Success);
        }
        const QString before = state();
        // Another version: new tracks, vanished ones, the crates rebuilt.
        ASSERT_TRUE(write(1001));
        // A crate file unreadable once the crates begin (the tracks are in by then).
        WriteOnMessage sink(music() + "/_Serato_/SubCrates/Some.crate", QByteArray("no crate"),
            [](const QString& message) { return message == QLatin1String("Creating crate structure"); });
        SeratoUpdateJob::Summary summary;
        QByteArray error;
        EXPECT_EQ(import(&summary, &sink, false, &error), Status::Status_Failed);
        EXPECT_TRUE(sink.written());
        EXPECT_TRUE(error.contains("changed while it was read")) << error.toStdString();
        EXPECT_TRUE(error.contains("Nothing was imported or removed")) << error.toStdString();
        EXPECT_EQ(summary.added + summary.removed + summary.found + summary.crates, 0u);
        EXPECT_EQ(sql("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(state(), before);
        // The next run completes.
        ASSERT_TRUE(write(1001));
        ASSERT_EQ(import(&summary), Status::Status_Success);
        EXPECT_EQ(sql("SELECT count(*) FROM Track"), QString::number(kRecords));
        EXPECT_EQ(itemsOf("Some").count(',') + 1, 10);
        for (const QString& file : { QStringLiteral("sm.db"), QStringLiteral("sp.db") })
            ASSERT_TRUE(QFile::remove(library() + "/" + file));
        librarian = std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
        ASSERT_TRUE(librarian->addDefaultDevice(library().toStdString()));
    }
}

TEST_F(SeratoImportTest, TwoImportsAtOnceTakeTurnsAndEndRight)
{
    const QString drives = folder.file("Drives");
    const QString drive = drives + "/Stick";
    ASSERT_TRUE(QDir().mkpath(drive + "/music"));
    Library onDrive;
    for (int i = 0; i < 200; ++i)
        onDrive.database += track(QStringLiteral("music/d%1.wav").arg(i));
    onDrive.crates = { { "D", { "music/d1.wav", "music/d2.wav" } } };
    ASSERT_TRUE(onDrive.write(drive));
    Library serato;
    std::vector<QString> all;
    for (int i = 0; i < 600; ++i) {
        all.push_back(recorded(QStringLiteral("t%1.wav").arg(i)));
        serato.database += track(all.back());
    }
    serato.crates = { { "All", all }, { "All%%Few", { all.begin(), all.begin() + 3 } } };
    ASSERT_TRUE(serato.write(music()));
    const QString tool = testsupport::besideProgram(ULVO_IMPORTTOOL_PATH);
    const QString other = folder.file("Other");
    const QStringList arguments { "--create", "--library", other, "--device-roots", drives, "serato", "--music",
        music() };
    // The library made first, so that both runs open the same one.
    ASSERT_TRUE(run(tool, arguments));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < 2; ++i) {
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->start(tool, arguments);
        }
        int succeeded = 0;
        for (const std::unique_ptr<QProcess>& process : runs) {
            ASSERT_TRUE(process->waitForFinished(120000));
            const QByteArray out = process->readAllStandardOutput();
            const QJsonObject result = QJsonDocument::fromJson(out).object();
            // A run that waited longer than the lock's bounded wait says so.
            if (process->exitCode() == 0) {
                EXPECT_EQ(result.value("status").toString(), "Success");
                ++succeeded;
            } else {
                EXPECT_TRUE(
                    result.value("error").toObject().value("message").toString().contains("in use by another writer"))
                    << out.toStdString();
            }
            EXPECT_FALSE(process->readAllStandardError().contains("SQLITE")) << "no raw library error";
        }
        EXPECT_GE(succeeded, 1);
        for (const QString& mirror : { other + "/sm.db", drive + "/Korvel Library/sm.db" }) {
            EXPECT_EQ(testsupport::sqliteWaiting(mirror, "PRAGMA integrity_check"), "ok");
        }
        EXPECT_EQ(testsupport::sqliteWaiting(other + "/sm.db", "SELECT count(*) FROM Track"), "600");
        EXPECT_EQ(testsupport::sqliteWaiting(drive + "/Korvel Library/sm.db", "SELECT count(*) FROM Track"), "200");
        EXPECT_EQ(testsupport::sqliteWaiting(other + "/sm.db",
                      "SELECT group_concat(title || ':' || n, ',') FROM (SELECT l.title, count(e.id) AS n FROM List l "
                      "LEFT JOIN ListTrackList e ON e.listId = l.id WHERE l.type = 4 GROUP BY l.id ORDER BY l.title)"),
            "All:600,Few:3");
    }
}

TEST_F(SeratoImportTest, AnAbortedRunWritesNothing)
{
    ASSERT_TRUE(makeWav(song("a.wav")));
    ASSERT_TRUE(computerLibrary().write(music()));
    ASSERT_EQ(import(nullptr, nullptr, true), Status::Status_Aborted);
    EXPECT_EQ(tracks(), "");
    EXPECT_EQ(crates(), "");
}

// Asks the import to stop at its first progress once it builds the crates.
class AbortWhileCratesAreBuilt : public MessageSink
{
public:
    explicit AbortWhileCratesAreBuilt(SeratoUpdateJob& job)
        : m_job(job)
    {
    }
    void setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message) override
    {
        if (message == QLatin1String("Creating crate structure"))
            m_crates = true;
        MessageSink::setProgressMessage(job, message);
    }
    void setProgress(const ThreadWeaver::JobPointer& job, float progress) override
    {
        if (m_crates && !m_asked) {
            m_asked = true;
            m_job.requestAbort();
        }
        MessageSink::setProgress(job, progress);
    }
    bool asked() const { return m_asked; }

private:
    SeratoUpdateJob& m_job;
    bool m_crates = false;
    bool m_asked = false;
};

// Stopped while its one crate is filled, past the last check of the crates:
// the run keeps nothing, neither the tracks nor the crate.
TEST_F(SeratoImportTest, AnAbortWhileTheCratesAreBuiltWritesNothing)
{
    ASSERT_TRUE(makeWav(song("a.wav")));
    Library serato;
    serato.database += track(recorded("a.wav"));
    serato.crates = { { "A", { recorded("a.wav") } } };
    ASSERT_TRUE(serato.write(music()));
    const auto job = QSharedPointer<SeratoUpdateJob>::create(librarian, map, types, hotPlugger);
    job->setMusicFolder(music().toStdString());
    AbortWhileCratesAreBuilt sink(*job);
    job->setProgressInterface(&sink);
    ThreadWeaver::Queue queue;
    queue.enqueue(job);
    queue.finish();
    ASSERT_TRUE(sink.asked());
    EXPECT_EQ(job->status(), Status::Status_Aborted);
    EXPECT_EQ(tracks(), "");
    EXPECT_EQ(crates(), "");
}

TEST_F(SeratoImportTest, WithoutADriveWatcherTheRunFails)
{
    hotPlugger.reset();
    ASSERT_EQ(import(), Status::Status_Failed);
}

TEST(SeratoTrackFieldsTest, TextsBecomeNumbersInTheCLocale)
{
    // A locale whose decimal separator is a comma must not change what is read.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const struct {
        const char* text;
        std::optional<int> length;
    } lengths[] = { { "03:45.12", 225 }, { "03:45,12", 225 }, { "03:45", std::nullopt }, { "3:45.12", std::nullopt },
        { "0a:45.12", std::nullopt }, { "", std::nullopt } };
    for (const auto& c : lengths)
        EXPECT_EQ(SeratoUpdateJob::lengthOfText(QString::fromUtf8(c.text)), c.length) << c.text;
    const struct {
        const char* text;
        std::optional<int> value;
    } numbers[] = { { "320.0kbps", 320 }, { "127.96", 127 }, { " 99.9", 99 }, { "", std::nullopt },
        { "abc", std::nullopt }, { "1e40", std::nullopt }, { "nan", std::nullopt }, { "-3.5", -3 } };
    for (const auto& c : numbers)
        EXPECT_EQ(SeratoUpdateJob::leadingInteger(c.text), c.value) << c.text;
    std::setlocale(LC_ALL, previous.c_str());
}

TEST_F(SeratoImportTest, ImporttoolImportsADrivesLibraryAndDumpsTheModel)
{
    const QString drives = folder.file("Drives");
    const QString drive = drives + "/Stick";
    ASSERT_TRUE(QDir().mkpath(drive + "/music"));
    ASSERT_TRUE(makeWav(drive + "/music/d.wav"));
    Library serato;
    serato.database += track("music/d.wav", { { "tsng", "Delta" } });
    serato.crates = { { "S", { "music/d.wav" } } };
    ASSERT_TRUE(serato.write(drive));

    const QString tool = testsupport::besideProgram(ULVO_IMPORTTOOL_PATH);
    QByteArray out;
    ASSERT_TRUE(run(tool, { "--library", library(), "--device-roots", drives, "serato-dump", drive }, &out));
    const QJsonObject model = QJsonDocument::fromJson(out).object();
    EXPECT_EQ(model.value("root").toString(), drive + "/");
    EXPECT_TRUE(model.value("complete").toBool());
    EXPECT_EQ(model.value("files").toObject().value("music/d.wav").toObject().value("tsng").toString(), "Delta");
    EXPECT_EQ(model.value("crates").toArray().at(0).toObject().value("files").toArray().at(0).toString(),
        drive + "/music/d.wav");

    ASSERT_TRUE(
        run(tool, { "--create", "--library", library(), "--device-roots", drives, "serato", "--music", music() }, &out))
        << out.toStdString();
    const QJsonObject result = QJsonDocument::fromJson(out).object();
    EXPECT_EQ(result.value("status").toString(), "Success");
    EXPECT_EQ(result.value("added").toInt(), 1);
    EXPECT_EQ(result.value("crates").toInt(), 1);
    EXPECT_EQ(result.value("leftOut").toInt(), 0);

    // A crate that cannot be read: Success, but left out as every import says it, exit 3.
    ASSERT_TRUE(writeFile(drive + "/_Serato_/SubCrates/S.crate", QByteArray("no crate")));
    {
        QProcess process;
        process.start(
            tool, { "--create", "--library", library(), "--device-roots", drives, "serato", "--music", music() });
        ASSERT_TRUE(process.waitForFinished(120000));
        const QJsonObject partial = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        EXPECT_EQ(process.exitCode(), 3);
        EXPECT_EQ(partial.value("status").toString(), "Success");
        EXPECT_EQ(partial.value("leftOut").toInt(), 1);
        EXPECT_FALSE(partial.value("complete").toBool());
    }

    // The drive's database cut short: exit 1, Failed, the reason in the error.
    serato.database = version() + track("music/d.wav").left(12);
    ASSERT_TRUE(serato.write(drive));
    EXPECT_FALSE(run(
        tool, { "--create", "--library", library(), "--device-roots", drives, "serato", "--music", music() }, &out));
    const QJsonObject damaged = QJsonDocument::fromJson(out).object();
    EXPECT_EQ(damaged.value("status").toString(), "Failed");
    EXPECT_FALSE(damaged.value("complete").toBool());
    EXPECT_EQ(damaged.value("removed").toInt(), 0);
    EXPECT_TRUE(damaged.value("error").toObject().value("message").toString().contains("database V2"))
        << out.toStdString();
}

} // namespace
