// Editing one field, re-reading tags and filling album art, on a real library
// of a folder-backed drive with files made by ffmpeg.

#include "audiofiles.h"
#include "libjobsfixture.h"
#include "refusinglibrary.h"

#include "libjobs/metadataupdatejob.h"
#include "libjobs/populatemissingalbumartjob.h"
#include "libjobs/reimporttrackmetadatajob.h"

#include "library/libraryaccess/metadatautilities.h"
#include "library/libraryaccess/trackoperationbodies.h"
#include "library/librarycontrol/collectionroles.h"
#include "library/librarycontrol/librariancontroller.h"

#include "librarian/librarywriterlock.h"

#include "testsupport/heldlockfile.h"
#include "testsupport/logcapture.h"

#include "ulvo/key.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <functional>

namespace
{

using namespace libjobstest;
using librarian::Track;

class MetadataJobsTest : public DriveLibraryTest
{
protected:
    std::string trackColumn(const std::shared_ptr<Track>& track, const std::string& column) const
    {
        return query("m.db", "SELECT " + column + " FROM Track WHERE id = " + std::to_string(track->_id.getValue()));
    }
    // A row of one of the track's categories ("MetaData" or "MetaDataInteger").
    std::string category(const std::shared_ptr<Track>& track, const char* table, int type) const
    {
        const char* column = std::string(table) == "MetaData" ? "text" : "value";
        return query("m.db",
            std::string("SELECT ") + column + " FROM " + table + " WHERE type = " + std::to_string(type)
                + " AND id = " + std::to_string(track->_id.getValue()));
    }
    ThreadWeaver::JobPointer edit(MetaDataUpdateJob::Target target, int field, const QVariant& value)
    {
        const ThreadWeaver::JobPointer job(
            new MetaDataUpdateJob(librarian->getFileFactory(), librarian, std::move(target), field, value));
        runAll({ job });
        return job;
    }
    // Writes the drive's library as another program does, past this one.
    void storeElsewhere(const std::string& sql) const
    {
        const std::string path = drive() + librarian::Librarian::kLibraryDirectory + "/m.db";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    static QJsonObject errorOf(const ThreadWeaver::JobPointer& job)
    {
        return QJsonDocument::fromJson(dynamic_cast<Job*>(job.data())->error()).object();
    }
};

TEST_F(MetadataJobsTest, EditsAFieldOfATrack)
{
    const std::shared_ptr<Track> track = addTrack("a.mp3");
    EXPECT_TRUE(edit(track->getUniversalId(), MetaDataUpdateJob::Song, QStringLiteral("New title"))->success());
    EXPECT_TRUE(edit(track->getUniversalId(), MetaDataUpdateJob::Year, QStringLiteral("1999"))->success());
    EXPECT_TRUE(edit(track->getUniversalId(), MetaDataUpdateJob::FileBytes, 123456789012LL)->success());
    EXPECT_EQ(category(track, "MetaData", 1), "New title");
    EXPECT_EQ(trackColumn(track, "year"), "1999");
    EXPECT_EQ(trackColumn(track, "fileBytes"), "123456789012");
}

// The window edits the track it holds (a deck's, the list's), read before
// another program stored a rating: the edit goes over the row as stored now,
// whether its job or the controller's own thread makes it.
TEST_F(MetadataJobsTest, AnEditOfAnOlderTrackKeepsWhatWasStoredSince)
{
    struct Path {
        const char* name;
        std::function<bool(long long universalId, const QString& title)> edit;
    };
    const Path paths[] = {
        { "job",
            [&](long long universalId, const QString& title) {
                return edit(universalId, MetaDataUpdateJob::Song, title)->success();
            } },
        { "controller",
            [&](long long universalId, const QString& title) {
                LibrarianController controller(librarian);
                bool stored = false;
                QObject::connect(&controller, &LibrarianController::metaDataUpdated,
                    [&stored](qint64, int, bool ok) { stored = ok; });
                controller.updateMetaData(universalId, CollectionRoles::Song, title);
                controller.waitForEdits();
                return stored;
            } },
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        const std::shared_ptr<Track> held
            = librarian->getTrackByUniversalId(addTrack(std::string(path.name) + ".mp3")->getUniversalId());
        ASSERT_TRUE(held);
        const std::string id = std::to_string(held->_id.getValue());
        storeElsewhere("INSERT OR REPLACE INTO MetaDataInteger (id, type, value) VALUES (" + id + ", 5, 60)");
        ASSERT_EQ(category(held, "MetaDataInteger", 5), "60");

        EXPECT_TRUE(path.edit(held->getUniversalId(), QStringLiteral("New title")));
        EXPECT_EQ(category(held, "MetaData", 1), "New title");
        EXPECT_EQ(category(held, "MetaDataInteger", 5), "60");
        EXPECT_EQ(held->_rating.getValue(), 60);
    }
}

TEST_F(MetadataJobsTest, AKeyThatIsNoNumberFailsWithCodeOne)
{
    const std::shared_ptr<Track> track = addTrack("a.mp3");
    const testsupport::LogCapture log;
    const ThreadWeaver::JobPointer job = edit(track->getUniversalId(), MetaDataUpdateJob::Key, QStringLiteral("x"));
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_TRUE(log.contains(QStringLiteral("ulvo.libjobs: Failed updating meta data for universal id: ")
        + QString::number(track->getUniversalId()) + QStringLiteral(" , error code 1")))
        << log.captured().join('\n').toStdString();
    EXPECT_EQ(errorOf(job), (QJsonObject { { "title", "Metadata update" }, { "message", "Failed" } }));
}

TEST_F(MetadataJobsTest, UnknownFieldsAndTracksFail)
{
    const std::shared_ptr<Track> track = addTrack("a.mp3");
    EXPECT_FALSE(edit(track->getUniversalId(), 264, 1)->success());
    EXPECT_FALSE(edit(track->getUniversalId(), MetaDataUpdateJob::Rating, QVariant())->success());
    EXPECT_FALSE(edit(999999, MetaDataUpdateJob::Rating, 3)->success());
}

TEST_F(MetadataJobsTest, EditingAPackedCopyMarksItsMetadataChanged)
{
    auto copy = std::make_shared<Track>();
    copy->_path.setValue(file("packed.mp3"));
    copy->_filename.setValue("packed.mp3");
    std::vector<librarian::Database::TrackWithPerformanceData> pairs { { copy,
        std::make_shared<librarian::PerformanceData>() } };
    ASSERT_EQ(librarian->addTracksWithPerformanceDataAndRememberTracksAsCopied(
                  pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor()),
        librarian::Ok);
    const std::shared_ptr<Track> plain = addTrack("plain.mp3");

    EXPECT_TRUE(edit(copy->getUniversalId(), MetaDataUpdateJob::Rating, 80)->success());
    EXPECT_TRUE(edit(plain->getUniversalId(), MetaDataUpdateJob::Rating, 60)->success());
    EXPECT_EQ(category(copy, "MetaDataInteger", 5), "80");
    EXPECT_EQ(category(copy, "MetaDataInteger", 6), "1");
    EXPECT_EQ(category(plain, "MetaDataInteger", 5), "60");
    EXPECT_NE(category(plain, "MetaDataInteger", 6), "1");
}

TEST_F(MetadataJobsTest, WritesATagIntoAFile)
{
    const QString path = QString::fromStdString(file("tagged.mp3"));
    ASSERT_TRUE(makeMp3(path, { "title=Before" }));
    EXPECT_TRUE(edit(path, MetaData::Title, QStringLiteral("After"))->success());
    MetaData tags;
    ASSERT_TRUE(MetaDataUtilities::getMetaDataForTrack(
        path.toStdString(), librarian->getFileFactory(), tags, MetaData::kAllFields));
    EXPECT_EQ(tags.text(MetaData::Title), QStringLiteral("After"));
}

TEST_F(MetadataJobsTest, AFailedTagWriteNamesTheFile)
{
    const QString path = QString::fromStdString(file("missing.mp3"));
    const ThreadWeaver::JobPointer job = edit(path, MetaData::Title, QStringLiteral("After"));
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_EQ(errorOf(job), (QJsonObject { { "title", "Metadata update" }, { "message", "Failed for " + path } }));
}

// A file on the drive that is a link, or lies behind a folder link: a tag
// written in place lands where the links lead, so one that leads off the
// drive fails naming why and leaves the file it leads to as it was, byte
// for byte, while one that stays on the drive is written.
TEST_F(MetadataJobsTest, ATagIsWrittenThroughALinkOnlyWhereItStaysOnTheDrive)
{
    const testsupport::TempFolder outside;
    const QString away = outside.file("away.mp3");
    ASSERT_TRUE(makeMp3(away, { "title=Before" }));
    const QString onDrive = QString::fromStdString(file("real.mp3"));
    ASSERT_TRUE(makeMp3(onDrive, { "title=Before" }));
    ASSERT_TRUE(QFile::link(away, QString::fromStdString(file("linked.mp3"))));
    ASSERT_TRUE(QFile::link(outside.path(), QString::fromStdString(file("Away"))));
    ASSERT_TRUE(QFile::link(onDrive, QString::fromStdString(file("same.mp3"))));

    const auto bytesOf = [](const QString& path) {
        QFile read(path);
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    };
    const QByteArray awayBefore = bytesOf(away);
    ASSERT_FALSE(awayBefore.isEmpty());
    const auto title = [this](const QString& path) {
        MetaData tags;
        EXPECT_TRUE(MetaDataUtilities::getMetaDataForTrack(
            path.toStdString(), librarian->getFileFactory(), tags, MetaData::kAllFields));
        return tags.text(MetaData::Title);
    };

    for (const char* name : { "linked.mp3", "Away/away.mp3" }) {
        const QString path = QString::fromStdString(file(name));
        const testsupport::LogCapture log;
        const ThreadWeaver::JobPointer job = edit(path, MetaData::Title, QStringLiteral("After"));
        EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed) << name;
        EXPECT_EQ(errorOf(job),
            (QJsonObject { { "title", "Metadata update" },
                { "message", "Not written: " + path + " is a link that leads off its drive" } }))
            << name;
        EXPECT_EQ(log.messages().filter("leads off its drive").size(), 1) << name;
        EXPECT_EQ(bytesOf(away), awayBefore) << name;
    }

    EXPECT_TRUE(edit(QString::fromStdString(file("same.mp3")), MetaData::Title, QStringLiteral("After"))->success());
    EXPECT_EQ(title(onDrive), QStringLiteral("After"));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(file("same.mp3"))).isSymLink()) << "the link stays a link";
}

// An edit while another program holds the drive's library (a tool's run) is
// refused after the busy wait: the record and the file's tags stay as they
// were, and the job adds no error of its own (the window's one box says the
// change was not saved); let go, the record takes it, then the tag.
TEST_F(MetadataJobsTest, AnEditWhileAnotherProgramHoldsTheLibraryLeavesRecordAndTagsAndGoesInOnceLetGo)
{
    const QString path = QString::fromStdString(file("held.mp3"));
    ASSERT_TRUE(makeMp3(path, { "title=Before" }));
    const std::shared_ptr<Track> track = addTrack("held.mp3", false);
    const std::string title = category(track, "MetaData", 1);
    const auto tagged = [&] {
        MetaData tags;
        return MetaDataUtilities::getMetaDataForTrack(
                   path.toStdString(), librarian->getFileFactory(), tags, MetaData::kAllFields)
            ? tags.text(MetaData::Title)
            : QStringLiteral("(unread)");
    };
    LibrarianController controller(librarian);
    bool stored = true;
    QObject::connect(
        &controller, &LibrarianController::metaDataUpdated, [&stored](qint64, int, bool ok) { stored = ok; });
    // As the window edits a track: the record, then the tag.
    const auto editInWindow = [&](const QString& text) {
        controller.updateMetaDataAndTag(
            track->getUniversalId(), CollectionRoles::Song, text, path, MetaData::Title, text);
        controller.waitForEdits();
    };

    {
        const testsupport::HeldLockFile held(QString::fromStdString(
            drive() + librarian::Librarian::kLibraryDirectory + "/" + librarian::LibraryWriterLock::kFileName));
        ASSERT_TRUE(held.holds());
        const ThreadWeaver::JobPointer job
            = edit(track->getUniversalId(), MetaDataUpdateJob::Song, QStringLiteral("By the job"));
        EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
        EXPECT_TRUE(dynamic_cast<Job*>(job.data())->error().isEmpty())
            << errorOf(job).value("message").toString().toStdString();
        editInWindow(QStringLiteral("In the window"));
        EXPECT_FALSE(stored);
        EXPECT_EQ(category(track, "MetaData", 1), title);
        EXPECT_EQ(tagged(), QStringLiteral("Before"));
    }
    editInWindow(QStringLiteral("After"));
    EXPECT_TRUE(stored);
    EXPECT_EQ(category(track, "MetaData", 1), "After");
    EXPECT_EQ(tagged(), QStringLiteral("After"));
}

TEST_F(MetadataJobsTest, AnEditUsesAllDrivesWhileItRuns)
{
    const std::shared_ptr<Track> track = addTrack("a.mp3");
    DriveRecorder recorder;
    auto* job = new MetaDataUpdateJob(
        librarian->getFileFactory(), librarian, track->getUniversalId(), MetaDataUpdateJob::Rating, 20);
    job->setResourceLockInterface(&recorder);
    runAll({ ThreadWeaver::JobPointer(job) });
    EXPECT_EQ(recorder.calls(), (QStringList { "use all", "done all" }));
}

class ReimportTest : public MetadataJobsTest
{
protected:
    // A stored, analysed track with a rating, tempo, key and title of its own.
    std::shared_ptr<Track> analysedTrack(const std::string& name, const QStringList& tags)
    {
        EXPECT_TRUE(makeMp3(QString::fromStdString(file(name)), tags));
        std::shared_ptr<Track> track = addTrack(name, false);
        track->_title.setValue("Old title");
        track->_rating.setValue(80);
        track->_bpmAnalyzed.setValue(126.0);
        track->_key.setValue(5);
        track->_isAnalyzed.setValue(true);
        track->setLength(300);
        EXPECT_EQ(track->save(), librarian::Ok);
        return track;
    }
    ThreadWeaver::JobPointer reimport(const std::vector<long long>& ids, bool takeKey, RecordingSink* sink = nullptr)
    {
        auto* job = new ReimportTrackMetadataJob(ids, librarian, takeKey);
        job->setProgressInterface(sink);
        const ThreadWeaver::JobPointer pointer(job);
        runAll({ pointer });
        return pointer;
    }
};

TEST_F(ReimportTest, KeepsRatingTempoAndKeyAndTakesTheTexts)
{
    const std::shared_ptr<Track> track
        = analysedTrack("a.mp3", { "title=Tag title", "artist=Tag artist", "TBPM=127.6", "TKEY=Am" });
    EXPECT_TRUE(reimport({ track->getUniversalId() }, false)->success());
    EXPECT_EQ(category(track, "MetaData", 1), "Tag title");
    EXPECT_EQ(category(track, "MetaData", 2), "Tag artist");
    EXPECT_EQ(category(track, "MetaDataInteger", 5), "80");
    EXPECT_EQ(category(track, "MetaDataInteger", 4), "5");
    EXPECT_EQ(trackColumn(track, "bpmAnalyzed"), "126.0");
    EXPECT_EQ(trackColumn(track, "length"), "300");
    EXPECT_EQ(trackColumn(track, "fileBytes"), std::to_string(QFileInfo(QString::fromStdString(file("a.mp3"))).size()));
}

TEST_F(ReimportTest, TakesTheKeyFromTheTagsWhenAsked)
{
    const std::shared_ptr<Track> keyed = analysedTrack("keyed.mp3", { "TKEY=Am" });
    const std::shared_ptr<Track> keyless = analysedTrack("keyless.mp3", { "title=No key" });
    EXPECT_TRUE(reimport({ keyed->getUniversalId(), keyless->getUniversalId() }, true)->success());
    EXPECT_EQ(
        category(keyed, "MetaDataInteger", 4), std::to_string(Key::getIndex(QStringLiteral("Am"), Key::Alphabetical)));
    EXPECT_EQ(category(keyless, "MetaDataInteger", 4), "5");
}

TEST_F(ReimportTest, ATrackNeverAnalysedTakesItsLengthFromTheFile)
{
    ASSERT_TRUE(makeMp3(QString::fromStdString(file("new.mp3")), { "title=New" }));
    const std::shared_ptr<Track> track = addTrack("new.mp3", false);
    EXPECT_TRUE(reimport({ track->getUniversalId() }, false)->success());
    EXPECT_EQ(category(track, "MetaData", 1), "New");
    EXPECT_NE(trackColumn(track, "length"), "NULL");
}

TEST_F(ReimportTest, AnUnreadableFileLeavesTheRecordAsItIs)
{
    // Emptied, overwritten with bytes that are no audio, removed.
    const std::vector<std::function<void(const QString&)>> damages {
        [](const QString& path) { QFile(path).resize(0); },
        [](const QString& path) {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(QByteArray(100, 'x'));
        },
        [](const QString& path) { QFile::remove(path); },
    };
    for (std::size_t i = 0; i < damages.size(); ++i) {
        const std::string name = "damaged" + std::to_string(i) + ".mp3";
        const std::shared_ptr<Track> track = analysedTrack(name, { "title=T" });
        damages[i](QString::fromStdString(file(name)));
        const testsupport::LogCapture log;
        const ThreadWeaver::JobPointer job = reimport({ track->getUniversalId() }, false);
        EXPECT_TRUE(job->success());
        EXPECT_EQ(dynamic_cast<const ReimportTrackMetadataJob&>(*job).tracksNotReimported(), 1u) << i;
        EXPECT_EQ(category(track, "MetaData", 1), "Old title") << i;
        EXPECT_EQ(category(track, "MetaDataInteger", 5), "80") << i;
        EXPECT_TRUE(
            log.contains(QStringLiteral("Failed to read meta data of file: ") + QString::fromStdString(file(name))))
            << i;
    }
}

// The library's shared record of the track is older than its row (another
// program stored a rating since): the rating kept is the stored one.
TEST_F(ReimportTest, KeepsARatingStoredSinceTheTrackWasRead)
{
    const std::shared_ptr<Track> track = analysedTrack("a.mp3", { "title=Tag title" });
    ASSERT_EQ(librarian->getTrackByUniversalId(track->getUniversalId()), track);
    storeElsewhere(
        "UPDATE MetaDataInteger SET value = 60 WHERE type = 5 AND id = " + std::to_string(track->_id.getValue()));
    EXPECT_TRUE(reimport({ track->getUniversalId() }, false)->success());
    EXPECT_EQ(category(track, "MetaData", 1), "Tag title");
    EXPECT_EQ(category(track, "MetaDataInteger", 5), "60");
    EXPECT_EQ(trackColumn(track, "bpmAnalyzed"), "126.0");
}

TEST_F(ReimportTest, ARecordTheLibraryRefusesIsCounted)
{
    const std::shared_ptr<Track> refused = analysedTrack("refused.mp3", { "title=New title" });
    const std::shared_ptr<Track> taken = analysedTrack("taken.mp3", { "title=Taken" });
    sqlite3* db = nullptr;
    const std::string path = drive() + librarian::Librarian::kLibraryDirectory + "/m.db";
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string trigger = "CREATE TRIGGER refuse BEFORE UPDATE ON Track WHEN OLD.id = "
        + std::to_string(refused->_id.getValue()) + " BEGIN SELECT RAISE(ABORT, 'refused'); END";
    EXPECT_EQ(sqlite3_exec(db, trigger.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    const testsupport::LogCapture log;
    const ThreadWeaver::JobPointer job = reimport({ refused->getUniversalId(), taken->getUniversalId() }, false);
    EXPECT_EQ(dynamic_cast<const ReimportTrackMetadataJob&>(*job).tracksNotReimported(), 1u);
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_EQ(dynamic_cast<const Job&>(*job).error(),
        R"({"message":"1 tracks could not be stored","title":"Reimporting track information"})");
    EXPECT_TRUE(log.contains(
        QStringLiteral("Failed to save meta data for file: ") + QString::fromStdString(file("refused.mp3"))));
    EXPECT_EQ(category(refused, "MetaData", 1), "Old title");
    EXPECT_EQ(category(taken, "MetaData", 1), "Taken");
}

TEST_F(ReimportTest, ThreeTracksReportWhatRemains)
{
    std::vector<long long> ids;
    for (const char* name : { "a.mp3", "b.mp3", "c.mp3" })
        ids.push_back(analysedTrack(name, { "title=T" })->getUniversalId());
    RecordingSink sink;
    EXPECT_TRUE(reimport(ids, false, &sink)->success());
    EXPECT_EQ(sink.messages(), (QStringList { "3 remaining", "2 remaining", "1 remaining" }));
}

class AlbumArtTest : public MetadataJobsTest
{
};

TEST_F(AlbumArtTest, StoresTheArtItFinds)
{
    ASSERT_TRUE(makeMp3(QString::fromStdString(file("cover.mp3")), { "title=Covered" }, true));
    ASSERT_TRUE(makeMp3(QString::fromStdString(file("bare.mp3")), { "title=Bare" }));
    const std::shared_ptr<Track> covered = addTrack("cover.mp3", false);
    const std::shared_ptr<Track> bare = addTrack("bare.mp3", false);
    const std::string noArt = trackColumn(covered, "idAlbumArt");
    ASSERT_EQ(trackColumn(bare, "idAlbumArt"), noArt);
    const std::string artRows = query("m.db", "SELECT count(*) FROM AlbumArt");

    auto* job = new PopulateMissingAlbumArtJob(librarian);
    RecordingSink sink;
    job->setProgressInterface(&sink);
    ThreadWeaver::JobPointer pointer(job);
    runAll({ pointer });
    EXPECT_TRUE(pointer->success());
    EXPECT_NE(trackColumn(covered, "idAlbumArt"), noArt);
    EXPECT_EQ(trackColumn(bare, "idAlbumArt"), noArt);
    EXPECT_EQ(query("m.db", "SELECT count(*) FROM AlbumArt"), std::to_string(std::stoi(artRows) + 1));
    EXPECT_NE(
        query("m.db", "SELECT length(albumArt) FROM AlbumArt WHERE id = " + trackColumn(covered, "idAlbumArt")), "0");

    // A finished job keeps no reference to itself: the last handle frees it.
    const QWeakPointer<ThreadWeaver::JobInterface> watched = pointer;
    pointer.reset();
    EXPECT_TRUE(watched.isNull());
}

// The job reads its tracks, then every file: a title edited in the window
// in between (while the job takes its drives) stays, and the art goes in.
TEST_F(AlbumArtTest, ATitleEditedWhileTheFilesAreReadStays)
{
    ASSERT_TRUE(makeMp3(QString::fromStdString(file("cover.mp3")), { "title=Covered" }, true));
    const std::shared_ptr<Track> covered = addTrack("cover.mp3", false);
    const std::string noArt = trackColumn(covered, "idAlbumArt");
    class EditWhileTakingDrives : public DriveRecorder
    {
    public:
        explicit EditWhileTakingDrives(std::function<void()> edit)
            : m_edit(std::move(edit))
        {
        }
        void jobUsingDrive(ThreadWeaver::JobPointer job, const QString& drive) override
        {
            m_edit();
            DriveRecorder::jobUsingDrive(std::move(job), drive);
        }

    private:
        std::function<void()> m_edit;
    };
    EditWhileTakingDrives drives([&] {
        const std::shared_ptr<Track> edited = librarian->findTrackByPath(file("cover.mp3"));
        ASSERT_TRUE(edited);
        edited->_title.setValue("Renamed");
        ASSERT_EQ(ulvoLibraryAccess::_saveTrack(edited, true), edited);
    });
    auto* job = new PopulateMissingAlbumArtJob(librarian);
    job->setResourceLockInterface(&drives);
    const ThreadWeaver::JobPointer pointer(job);
    runAll({ pointer });
    EXPECT_TRUE(pointer->success());
    EXPECT_EQ(drives.calls().value(0), "use " + QString::fromStdString(drive()));
    EXPECT_NE(trackColumn(covered, "idAlbumArt"), noArt);
    EXPECT_EQ(category(covered, "MetaData", 1), "Renamed");
}

TEST_F(AlbumArtTest, ArtTheLibraryRefusesFailsTheJobAndLeavesTheTrackWithout)
{
    ASSERT_TRUE(makeMp3(QString::fromStdString(file("cover.mp3")), { "title=Covered" }, true));
    const std::shared_ptr<Track> covered = addTrack("cover.mp3", false);
    const std::string noArt = trackColumn(covered, "idAlbumArt");
    libjobstest::refuseChanges(drive() + librarian::Librarian::kLibraryDirectory + "/m.db", { "AlbumArt" });
    const ThreadWeaver::JobPointer job(new PopulateMissingAlbumArtJob(librarian));
    runAll({ job });
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_EQ(dynamic_cast<const Job&>(*job).error(),
        R"({"message":"The album art of 1 tracks could not be stored","title":"Album art"})");
    EXPECT_EQ(trackColumn(covered, "idAlbumArt"), noArt);
}

TEST_F(AlbumArtTest, AFileThatCannotBeReadIsNamedAndCounted)
{
    ASSERT_TRUE(makeMp3(QString::fromStdString(file("cover.mp3")), { "title=Covered" }, true));
    const std::shared_ptr<Track> covered = addTrack("cover.mp3", false);
    addTrack("empty.mp3"); // an empty file
    const std::string noArt = trackColumn(covered, "idAlbumArt");
    const testsupport::LogCapture log;
    const ThreadWeaver::JobPointer job(new PopulateMissingAlbumArtJob(librarian));
    runAll({ job });
    EXPECT_TRUE(job->success()) << "the art that could be read is stored";
    EXPECT_NE(trackColumn(covered, "idAlbumArt"), noArt);
    EXPECT_EQ(dynamic_cast<const PopulateMissingAlbumArtJob&>(*job).filesNotRead(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("No album art read from ") + QString::fromStdString(file("empty.mp3"))));
}

TEST_F(AlbumArtTest, AFailedSearchFails)
{
    addTrack("a.mp3");
    sqlite3* db = nullptr;
    const std::string path = drive() + librarian::Librarian::kLibraryDirectory + "/m.db";
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE AlbumArt", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const ThreadWeaver::JobPointer job(new PopulateMissingAlbumArtJob(librarian));
    runAll({ job });
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
}

TEST_F(AlbumArtTest, AGoneLibrarianDoesNothing)
{
    const ThreadWeaver::JobPointer job(new PopulateMissingAlbumArtJob(librarian));
    database.reset();
    librarian.reset();
    runAll({ job });
    EXPECT_TRUE(job->success());
}

} // namespace
