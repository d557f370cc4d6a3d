// Adding files and folders to a real library on a folder-backed drive, with
// audio files made by ffmpeg and deck-set state files written by the tests.

#include "audiofiles.h"
#include "libjobsfixture.h"

#include "libjobs/adding/addtracksbyuniversalidstolistjob.h"
#include "libjobs/adding/addtracksjob.h"

#include "librarian/facade/device.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"

#include "testsupport/bytesnamedfile.h"
#include "testsupport/logcapture.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace libjobstest;
using librarian::Track;
using librarian::TrackCollection;
using Status = ThreadWeaver::JobInterface::Status;

// Calls `onMessage` with every progress message the job reports.
class MessageHook : public RecordingSink
{
public:
    explicit MessageHook(std::function<void(const QString&)> onMessage)
        : m_onMessage(std::move(onMessage))
    {
    }
    void setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message) override
    {
        RecordingSink::setProgressMessage(job, message);
        m_onMessage(message);
    }

private:
    std::function<void(const QString&)> m_onMessage;
};

class AddTracksJobTest : public DriveLibraryTest
{
protected:
    QString path(const std::string& name) const { return QString::fromStdString(file(name)); }
    QUrl url(const std::string& name) const { return QUrl::fromLocalFile(path(name)); }

    void makeFolder(const std::string& name) const { ASSERT_TRUE(QDir().mkpath(path(name))); }
    void writeFile(const std::string& name, const QByteArray& bytes) const
    {
        QFile out(path(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }

    QSharedPointer<AddTracksJob> makeJob(const QList<QUrl>& urls, bool recursive = true) const
    {
        return QSharedPointer<AddTracksJob>::create(
            urls, recursive, librarian, path("Imported"), path("SamplerSets"), path("DrumDecks"));
    }
    // Runs the job to its end (with the sink, when given) and returns its status.
    static Status run(const QSharedPointer<AddTracksJob>& job, ulvoWeaver::ProgressInterface* sink = nullptr)
    {
        if (sink)
            job->setProgressInterface(sink);
        runAll({ job });
        return job->status();
    }
    // Runs a statement on one of the drive library's files.
    void execute(const char* name, const std::string& sql) const
    {
        sqlite3* db = nullptr;
        const std::string file = drive() + librarian::Librarian::kLibraryDirectory + "/" + name;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    std::string trackCount() const { return query("m.db", "SELECT COUNT(*) FROM Track"); }
    std::string pictures() const { return query("m.db", "SELECT COUNT(*) FROM AlbumArt WHERE length(albumArt) > 0"); }
    std::shared_ptr<Track> track(const std::string& name) const { return librarian->findTrackByPath(file(name)); }
    // The file names of the playlists' entries in list order, joined by ",".
    std::string playlistFileNames() const
    {
        return refreshfixtures::queryAll(drive() + librarian::Librarian::kLibraryDirectory + "/m.db",
            "SELECT t.filename FROM ListTrackList l JOIN Track t ON t.id = l.trackId WHERE l.listType = 1 "
            "ORDER BY l.trackNumber");
    }
};

TEST_F(AddTracksJobTest, AddsEveryFileOfNestedFoldersOnceAndASecondRunAddsNone)
{
    makeFolder("Music/House/Deep");
    ASSERT_TRUE(makeMp3(path("Music/one.mp3"), { "title=One", "artist=First" }));
    ASSERT_TRUE(makeMp3(path("Music/House/two.mp3"), { "title=Two" }));
    ASSERT_TRUE(makeMp3(path("Music/House/Deep/three.mp3"), { "title=Three" }, true));
    writeFile("Music/House/notes.txt", "not music");

    const auto first = makeJob({ url("Music") });
    first->setSupportedFileTypes({ ".mp3" });
    EXPECT_EQ(run(first), Status::Status_Success);
    EXPECT_EQ(first->trackList().size(), 3);
    ASSERT_EQ(first->universalIdsOfAddedTracks().size(), 3u);
    EXPECT_EQ(trackCount(), "3");
    ASSERT_TRUE(track("Music/one.mp3"));
    EXPECT_EQ(track("Music/one.mp3")->_title.getValue(), "One");
    EXPECT_EQ(track("Music/one.mp3")->_artist.getValue(), "First");
    EXPECT_EQ(pictures(), "1") << "album art is read";

    const auto second = makeJob({ url("Music") });
    second->setSupportedFileTypes({ ".mp3" });
    EXPECT_EQ(run(second), Status::Status_Success);
    EXPECT_EQ(trackCount(), "3");
    std::vector<long long> before = first->universalIdsOfAddedTracks();
    std::vector<long long> after = second->universalIdsOfAddedTracks();
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before) << "the stored tracks are placed again";
}

TEST_F(AddTracksJobTest, WithoutAlbumArtNoPictureIsStored)
{
    ASSERT_TRUE(makeMp3(path("covered.mp3"), { "title=Covered" }, true));
    const auto job = makeJob({ url("covered.mp3") });
    job->setIgnoreAlbumArt(true);
    EXPECT_EQ(run(job), Status::Status_Success);
    ASSERT_TRUE(track("covered.mp3"));
    EXPECT_EQ(track("covered.mp3")->_title.getValue(), "Covered");
    EXPECT_EQ(pictures(), "0");
}

TEST_F(AddTracksJobTest, AFileWhoseTagsCannotBeReadIsAddedUnderItsNameNamedAndCounted)
{
    makeFolder("Music");
    ASSERT_TRUE(makeMp3(path("Music/good.mp3"), { "title=Good" }));
    writeFile("Music/broken.mp3", "not audio");
    const testsupport::LogCapture log;
    const auto job = makeJob({ url("Music") });
    EXPECT_EQ(run(job), Status::Status_Success);
    EXPECT_EQ(trackCount(), "2");
    ASSERT_TRUE(track("Music/broken.mp3"));
    EXPECT_EQ(track("Music/broken.mp3")->_title.getValue(), "broken.mp3");
    EXPECT_EQ(track("Music/good.mp3")->_title.getValue(), "Good");
    EXPECT_EQ(job->filesWithoutTags(), 1u);
    EXPECT_TRUE(log.contains("Tags not read, added under its file name: " + path("Music/broken.mp3")));
}

// A WAV of one second of silence whose header says what it is told to.
QByteArray wav(std::uint16_t channels, std::uint32_t rate, std::uint32_t byteRate, std::uint16_t align)
{
    const auto le16 = [](std::uint16_t v) {
        QByteArray bytes;
        bytes.append(static_cast<char>(v & 0xFF));
        bytes.append(static_cast<char>(v >> 8));
        return bytes;
    };
    const auto le32 = [&](std::uint32_t v) { return le16(std::uint16_t(v & 0xFFFF)) + le16(std::uint16_t(v >> 16)); };
    const QByteArray format = le16(1) + le16(channels) + le32(rate) + le32(byteRate) + le16(align) + le16(8);
    const QByteArray data(88200, '\x80');
    const QByteArray body = "WAVE" + QByteArray("fmt ") + le32(format.size()) + format + QByteArray("data")
        + le32(static_cast<std::uint32_t>(data.size())) + data;
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// A file whose header gives audio no playable file has (65 535 channels:
// a bitrate of 23 Gbit/s; nine; none) is no track: it fails with its reason
// and nothing of it is stored. One the tag library cannot open at all is
// added under its name, as any file whose tags cannot be read.
TEST_F(AddTracksJobTest, AHeaderNoPlayableFileHasFailsAndNoValuePastTheFormatsIsStored)
{
    makeFolder("Wav");
    writeFile("Wav/many.wav", wav(65535, 44100, 44100u * 65535u, 65535));
    writeFile("Wav/eight.wav", wav(9, 44100, 44100u * 9u, 9));
    writeFile("Wav/none.wav", wav(0, 44100, 0, 0));
    writeFile("Wav/stereo.wav", wav(2, 44100, 88200, 2));
    writeFile("Wav/broken.wav", "not audio");
    const auto job = makeJob({ url("Wav") });
    EXPECT_EQ(run(job), Status::Status_Failed);
    QStringList failed;
    for (const auto& entry : job->report().failed)
        failed.append(QFileInfo(entry.path).fileName() + ": " + entry.reason);
    failed.sort();
    EXPECT_EQ(failed.join('\n').toStdString(),
        "eight.wav: its header gives audio no playable file has\n"
        "many.wav: its header gives audio no playable file has\n"
        "none.wav: its header gives audio no playable file has");
    EXPECT_EQ(trackCount(), "2");
    EXPECT_FALSE(track("Wav/many.wav"));
    EXPECT_EQ(query("m.db", "SELECT count(*) FROM Track WHERE bitrate > 196608"), "0");
    ASSERT_TRUE(track("Wav/stereo.wav"));
    EXPECT_EQ(track("Wav/stereo.wav")->_bitrate.getValue(), 706);
    ASSERT_TRUE(track("Wav/broken.wav"));
    EXPECT_EQ(job->filesWithoutTags(), 1u);
}

TEST_F(AddTracksJobTest, AnEmptyListCompletesTheCollection)
{
    const auto collection = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        *librarian, librarian::TrackCollectionWholeDatabase, false);
    const auto job = makeJob({});
    job->setTrackCollectionToAppendTracksTo(collection);
    RecordingSink sink;
    EXPECT_EQ(run(job, &sink), Status::Status_Success);
    EXPECT_TRUE(job->trackList().isEmpty());
    EXPECT_TRUE(collection->isComplete());
    ASSERT_FALSE(sink.progress().empty());
    EXPECT_EQ(sink.progress().back(), 1.0f);
    EXPECT_EQ(sink.messages().value(0), "Calculating...");
}

TEST_F(AddTracksJobTest, FolderModeTakesOneFolderOnly)
{
    makeFolder("Set/Sub");
    writeFile("Set/a.wav", "x");
    writeFile("Set/Sub/b.wav", "x");
    struct Case {
        const char* name;
        QList<QUrl> urls;
        QString warning;
        int files;
    };
    const std::vector<Case> cases {
        { "one folder, not its sub-folders", { url("Set") }, {}, 1 },
        { "a file", { url("Set/a.wav") }, "Provided url is not a folder", 0 },
        { "two urls", { url("Set"), url("Set/Sub") },
            "Expected a single url to a folder but the following list was provided", 0 },
    };
    for (const Case& c : cases) {
        const testsupport::LogCapture log;
        const auto job = makeJob(c.urls, false);
        EXPECT_EQ(run(job), Status::Status_Success) << c.name;
        EXPECT_EQ(job->trackList().size(), c.files) << c.name;
        if (!c.warning.isEmpty()) {
            EXPECT_TRUE(log.contains(c.warning)) << c.name;
        }
    }
}

TEST_F(AddTracksJobTest, MissingPathsFailAndSymlinkLoopsAreNamed)
{
    makeFolder("Loop/Inner");
    writeFile("Loop/Inner/a.wav", "x");
    ASSERT_EQ(::symlink(path("Loop").toUtf8().constData(), path("Loop/Inner/back").toUtf8().constData()), 0);
    makeFolder("Closed");
    writeFile("Closed/hidden.wav", "x");
    QFile::setPermissions(path("Closed"), QFileDevice::Permissions());

    const testsupport::LogCapture log;
    const auto job = makeJob({ url("Loop"), url("Closed"), url("nowhere.wav") });
    EXPECT_EQ(run(job), Status::Status_Failed) << "a path to add that does not exist";
    QFile::setPermissions(path("Closed"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(job->trackList().contains(path("Loop/Inner/a.wav")));
    EXPECT_FALSE(job->trackList().contains(path("nowhere.wav")));
    EXPECT_EQ(job->trackList().filter("a.wav").size(), 1) << "the loop is not walked twice";
    if (::geteuid() != 0) {
        EXPECT_FALSE(job->trackList().contains(path("Closed/hidden.wav")));
    }
    EXPECT_TRUE(log.contains("File or folder to add does not exist: \"" + path("nowhere.wav") + "\""));
    const AddTracksReport& report = job->report();
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].path, path("nowhere.wav"));
    EXPECT_TRUE(std::any_of(report.skipped.begin(), report.skipped.end(), [&](const AddTracksReport::Entry& entry) {
        return entry.path == path("Loop/Inner/back") && entry.reason.startsWith("link loop");
    })) << "the link back is named";
}

TEST_F(AddTracksJobTest, CrateTitlesKeepTheirSemicolonAsALookAlike)
{
    writeFile("a.wav", "x");
    const auto job = makeJob({ url("a.wav") });
    job->setCratePathToAddTracksTo({ "House;Deep" });
    EXPECT_EQ(run(job), Status::Status_Success);
    EXPECT_EQ(job->cratePathToAddTracksTo(), std::vector<std::string> { "House\u037EDeep" });
    EXPECT_EQ(query("m.db", "SELECT title FROM List WHERE type = 4"), "House\u037EDeep");
    EXPECT_EQ(query("m.db", "SELECT COUNT(*) FROM ListTrackList"), "1");
}

TEST_F(AddTracksJobTest, AnAbortAfterTheSecondBatchKeepsBothBatches)
{
    // Known tracks fill a batch at 50; the abort comes after the second write.
    makeFolder("Known");
    const std::vector<long long> ids = addTracks("Known/k", 150);
    for (int i = 0; i < 150; ++i)
        writeFile("Known/k" + std::to_string(i) + ".mp3", "x");
    const auto collection = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        *librarian, librarian::TrackCollectionWholeDatabase, false);
    const auto job = makeJob({ url("Known") });
    job->setTrackCollectionToAppendTracksTo(collection);
    job->setCratePathToAddTracksTo({ "Batches" });
    MessageHook sink([&job](const QString& message) {
        if (message == QLatin1String("51 remaining"))
            job->requestAbort();
    });
    EXPECT_EQ(run(job, &sink), Status::Status_Aborted);
    EXPECT_EQ(job->universalIdsOfAddedTracks().size(), 100u);
    EXPECT_EQ(collection->size(), 100u);
    EXPECT_TRUE(collection->isComplete());
    EXPECT_EQ(query("m.db", "SELECT COUNT(*) FROM ListTrackList"), "100");
    EXPECT_EQ(trackCount(), "150") << "no track was written twice";
}

TEST_F(AddTracksJobTest, NewRecordsDoNotCountTowardsAFullBatch)
{
    QList<QUrl> urls;
    for (int i = 0; i < 60; ++i) {
        writeFile("n" + std::to_string(i) + ".wav", "x");
        urls.append(url("n" + std::to_string(i) + ".wav"));
    }
    QElapsedTimer clock;
    std::string storedAfterFifty;
    qint64 elapsedAfterFifty = 0;
    MessageHook sink([&](const QString& message) {
        if (message == QLatin1String("10 remaining")) {
            elapsedAfterFifty = clock.elapsed();
            storedAfterFifty = trackCount();
        }
    });
    const auto job = makeJob(urls);
    clock.start();
    EXPECT_EQ(run(job, &sink), Status::Status_Success);
    EXPECT_EQ(trackCount(), "60");
    EXPECT_EQ(job->universalIdsOfAddedTracks().size(), 60u);
    // Only a slow run reaches the one-second write before the last file.
    if (elapsedAfterFifty < 1000) {
        EXPECT_EQ(storedAfterFifty, "0");
    }
}

TEST_F(AddTracksJobTest, PlacesTracksInAListAtAPosition)
{
    const std::vector<long long> known = addTracks("p", 2);
    for (int i = 0; i < 2; ++i)
        writeFile("p" + std::to_string(i) + ".mp3", "x");
    auto list = librarian::List::createList(librarian::Playlist, database);
    std::vector<std::string> title { "Warm-up" };
    ASSERT_EQ(librarian->createList(librarian::Playlist, database, title, false, *list, false), librarian::Ok);
    ASSERT_EQ(list->addTracks(std::vector<long long> { known[0] }, -1), librarian::Ok);

    writeFile("new.wav", "x");
    const auto job = makeJob({ url("new.wav"), url("p1.mp3") });
    job->setListToAddTracksTo(list, 0);
    EXPECT_EQ(run(job), Status::Status_Success);
    ASSERT_EQ(job->universalIdsOfAddedTracks().size(), 2u);
    EXPECT_EQ(job->listToAddTracksTo(), list);
    // In the order the files were given, whether known or new.
    EXPECT_EQ(playlistFileNames(), "new.wav,p1.mp3,p0.mp3");
    EXPECT_EQ(job->report().added, 1u);
    EXPECT_EQ(job->report().alreadyPresent, 1u);
}

TEST_F(AddTracksJobTest, APreparelistTargetTakesThePreparelistOfTheFilesDevice)
{
    writeFile("prep.wav", "x");
    auto target = librarian::List::createList(librarian::PrepareList, database);
    const auto job = makeJob({ url("prep.wav") });
    job->setListToAddTracksTo(target);
    job->setAddToDefaultPreparelist(false);
    EXPECT_EQ(run(job), Status::Status_Success);
    const std::shared_ptr<librarian::List> preparelist
        = librarian->getOrCreatePreparelistOfDevice(librarian->getDeviceByPath(file("prep.wav")));
    ASSERT_TRUE(preparelist);
    EXPECT_EQ(query("m.db",
                  "SELECT COUNT(*) FROM ListTrackList WHERE listId = " + std::to_string(preparelist->getId())
                      + " AND listType = 3"),
        "1");
}

TEST_F(AddTracksJobTest, APackedSetThatCannotBeImportedFailsAndTheBatchIsStillWritten)
{
    writeFile("first.wav", "x");
    writeFile("kit.drumset", "packed");
    const testsupport::LogCapture log;
    RecordingSink sink;
    const auto job = makeJob({ url("first.wav"), url("kit.drumset") });
    EXPECT_EQ(run(job, &sink), Status::Status_Failed);
    ASSERT_EQ(job->report().failed.size(), 1u);
    EXPECT_EQ(job->report().failed[0].path, path("kit.drumset"));
    EXPECT_TRUE(log.contains(
        "virtual void AddTracksJob::run(ThreadWeaver::JobPointer, ThreadWeaver::Thread *) Unable to import deck set: "
        + path("kit.drumset")));
    EXPECT_EQ(trackCount(), "1");
    EXPECT_EQ(job->universalIdsOfAddedTracks().size(), 1u);
}

TEST_F(AddTracksJobTest, NamesDifferingOnlyInNormalisationAreTwoTracksUnderTheirOwnSpelling)
{
    // On Linux these are four files; none may be stored under a name that
    // does not open it.
    const std::string composed = "Chlo\xc3\xa9 Remix.wav";
    const std::string decomposed = "Chloe\xcc\x81 Remix.wav";
    const std::string copiedFolder = "Zoe\xcc\x88"; // "Zoë" as a Mac writes it
    makeFolder("Music/" + copiedFolder);
    const std::vector<std::string> names
        = { "Music/" + composed, "Music/" + decomposed, "Music/" + copiedFolder + "/Zoe\xcc\x88 - Intro.wav" };
    for (const std::string& name : names)
        writeFile(name, "x");

    for (int round = 0; round < 2; ++round) {
        const auto job = makeJob({ url("Music") });
        EXPECT_EQ(run(job), Status::Status_Success) << round;
        EXPECT_EQ(job->report().added, round == 0 ? 3u : 0u);
        EXPECT_EQ(job->report().alreadyPresent, round == 0 ? 0u : 3u);
    }
    EXPECT_EQ(trackCount(), "3");
    std::set<long long> ids;
    for (const std::string& name : names) {
        const std::shared_ptr<Track> stored = track(name);
        ASSERT_TRUE(stored) << name;
        EXPECT_EQ(stored->getAbsoluteFilePath(), file(name)) << "stored byte for byte";
        EXPECT_TRUE(QFile::exists(QString::fromStdString(stored->getAbsoluteFilePath()))) << name;
        ids.insert(stored->getUniversalId());
    }
    EXPECT_EQ(ids.size(), 3u) << "each file its own track";
}

TEST_F(AddTracksJobTest, ANameThatIsNotUtf8FailsNamedWithItsBytesAndTheRestIsAdded)
{
    makeFolder("Music");
    writeFile("Music/good.wav", "x");
    const testsupport::BytesNamedFile latin1(QFile::encodeName(path("Music")) + "/Ren\xe9.wav");
    ASSERT_TRUE(latin1.created());
    const testsupport::LogCapture log;
    const auto job = makeJob({ url("Music") });
    EXPECT_EQ(run(job), Status::Status_Failed);
    EXPECT_EQ(trackCount(), "1");
    EXPECT_TRUE(track("Music/good.wav"));
    ASSERT_EQ(job->report().failed.size(), 1u);
    EXPECT_EQ(job->report().failed[0].path, path("Music") + "/Ren\\xe9.wav");
    EXPECT_TRUE(job->report().failed[0].reason.contains("not UTF-8"));
    EXPECT_TRUE(log.contains("Ren\\xe9.wav"));
}

TEST_F(AddTracksJobTest, AFileReachedThroughALinkIsOneTrackUnderThePathItWasFirstAddedUnder)
{
    makeFolder("Music/Album");
    writeFile("Music/Album/a.wav", "x");
    writeFile("Music/Album/b.wav", "x");
    ASSERT_EQ(::symlink(path("Music/Album").toUtf8().constData(), path("Linked").toUtf8().constData()), 0);

    const auto throughLink = makeJob({ url("Linked") });
    EXPECT_EQ(run(throughLink), Status::Status_Success);
    EXPECT_EQ(trackCount(), "2");
    ASSERT_TRUE(track("Music/Album/a.wav")) << "stored under the file's own path";

    for (const char* way : { "Music", "Linked", "Linked/a.wav" }) {
        const auto again = makeJob({ url(way) });
        EXPECT_EQ(run(again), Status::Status_Success) << way;
        EXPECT_EQ(again->report().added, 0u) << way;
        EXPECT_GE(again->report().alreadyPresent, 1u) << way;
    }
    EXPECT_EQ(trackCount(), "2");
}

TEST_F(AddTracksJobTest, ARecordTheLibraryRefusesFailsAloneAndTheRestOfItsBatchIsStored)
{
    makeFolder("Batch");
    for (int i = 0; i < 50; ++i)
        writeFile("Batch/t" + std::to_string(i) + ".wav", "x");
    // Any one broken row: here a trigger in this library refuses one file.
    execute("m.db",
        "CREATE TRIGGER refuseOne BEFORE INSERT ON Track WHEN NEW.filename = 't17.wav' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const auto job = makeJob({ url("Batch") });
    EXPECT_EQ(run(job), Status::Status_Failed);
    EXPECT_EQ(trackCount(), "49");
    EXPECT_FALSE(track("Batch/t17.wav"));
    EXPECT_TRUE(track("Batch/t18.wav"));
    EXPECT_EQ(job->report().added, 49u);
    ASSERT_EQ(job->report().failed.size(), 1u);
    EXPECT_EQ(job->report().failed[0].path, path("Batch/t17.wav"));
    EXPECT_EQ(job->universalIdsOfAddedTracks().size(), 49u);
}

TEST_F(AddTracksJobTest, TracksTheLibraryRefusesToPutInTheCrateStayAddedAndFailTheJob)
{
    writeFile("a.wav", "x");
    writeFile("b.wav", "x");
    execute("m.db",
        "CREATE TRIGGER refuseEntries BEFORE INSERT ON ListTrackList BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const auto job = makeJob({ url("a.wav"), url("b.wav") });
    job->setCratePathToAddTracksTo({ "Refused" });
    EXPECT_EQ(run(job), Status::Status_Failed);
    EXPECT_EQ(job->error(), R"({"message":"2 tracks could not be put in the list","title":"Adding files"})");
    EXPECT_EQ(trackCount(), "2");
    EXPECT_EQ(job->report().added, 2u);
    EXPECT_EQ(query("m.db", "SELECT COUNT(*) FROM ListTrackList"), "0");
}

TEST_F(AddTracksJobTest, ABatchWhosePerformanceDataIsRefusedStoresNothingAndPlacesNothing)
{
    writeFile("a.wav", "x");
    writeFile("b.wav", "x");
    // The tracks go in, then the batch's transaction is rolled back.
    execute(
        "p.db", "CREATE TRIGGER refuseData BEFORE INSERT ON PerformanceData BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const auto job = makeJob({ url("a.wav"), url("b.wav") });
    job->setCratePathToAddTracksTo({ "Refused" });
    EXPECT_EQ(run(job), Status::Status_Failed);
    EXPECT_EQ(job->report().added, 0u);
    EXPECT_EQ(job->report().failed.size(), 2u);
    EXPECT_TRUE(job->universalIdsOfAddedTracks().empty());
    EXPECT_EQ(trackCount(), "0");
    EXPECT_EQ(query("m.db", "SELECT COUNT(*) FROM ListTrackList"), "0");
    EXPECT_FALSE(track("a.wav"));
}

TEST_F(AddTracksJobTest, AnAlbumIsPlacedInFileNameOrder)
{
    makeFolder("Album/CD1");
    makeFolder("Album/CD2");
    // Created out of order, so the folder lists them out of order too.
    for (const int number : { 4, 3, 1, 10, 7, 12, 8, 6, 11, 5, 2, 9 })
        writeFile("Album/CD1/" + std::to_string(number) + " Song.wav", "x");
    writeFile("Album/CD2/02 Outro.wav", "x");
    writeFile("Album/CD2/01 Intro.wav", "x");
    auto list = librarian::List::createList(librarian::Playlist, database);
    std::vector<std::string> title { "Album" };
    ASSERT_EQ(librarian->createList(librarian::Playlist, database, title, false, *list, false), librarian::Ok);

    const auto job = makeJob({ url("Album/CD2"), url("Album/CD1") });
    job->setListToAddTracksTo(list);
    EXPECT_EQ(run(job), Status::Status_Success);
    EXPECT_EQ(playlistFileNames(),
        "01 Intro.wav,02 Outro.wav,1 Song.wav,2 Song.wav,3 Song.wav,4 Song.wav,5 Song.wav,6 Song.wav,7 Song.wav,"
        "8 Song.wav,9 Song.wav,10 Song.wav,11 Song.wav,12 Song.wav");
}

TEST_F(AddTracksJobTest, EachFileKeepsItsOwnTagsAndPlaceHoweverManyThreadsReadThem)
{
    // Tagged files, a file no reader can read and tracks the library knows,
    // interleaved in name order; the same folder added with the job reading
    // alone and with four readers, into a library emptied between the runs.
    makeFolder("Mixed");
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "Mixed/" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        if (i % 4 == 3) {
            writeFile(name + " known.wav", "x");
            // Its record names the file as the test stored it.
            expected.push_back(name + " known.wav|" + name + " known.wav");
        } else if (i == 5) {
            writeFile(name + " broken.mp3", "not an mp3");
            expected.push_back(name.substr(6) + " broken.mp3|" + name.substr(6) + " broken.mp3");
        } else {
            ASSERT_TRUE(makeMp3(path(name + ".mp3"), { "title=Title " + QString::number(i), "artist=Artist" }));
            expected.push_back(name.substr(6) + ".mp3|Title " + std::to_string(i));
        }
    }
    const auto stored = [&] {
        std::vector<std::string> rows;
        const std::string all = refreshfixtures::queryAll(drive() + librarian::Librarian::kLibraryDirectory + "/m.db",
            "SELECT t.filename || '|' || COALESCE(m.text, t.filename) FROM Track t LEFT JOIN MetaData m ON m.id = t.id "
            "AND m.type = 1 ORDER BY t.id");
        std::stringstream lines(all);
        for (std::string line; std::getline(lines, line, ',');)
            rows.push_back(line);
        return rows;
    };
    for (const int readers : { 0, 4 }) {
        SCOPED_TRACE("readers " + std::to_string(readers));
        execute("m.db", "DELETE FROM Track");
        execute("p.db", "DELETE FROM PerformanceData");
        for (int i = 3; i < 12; i += 4)
            addTrack("Mixed/" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " known.wav", false);
        const auto job = makeJob({ url("Mixed") });
        job->setTagReaders(readers);
        EXPECT_EQ(run(job), Status::Status_Success);
        EXPECT_EQ(job->report().added, 9u);
        EXPECT_EQ(job->report().alreadyPresent, 3u);
        EXPECT_EQ(job->filesWithoutTags(), 1u);
        ASSERT_EQ(job->universalIdsOfAddedTracks().size(), 12u);
        // The known tracks first (stored before the run), then the new ones in file order.
        std::vector<std::string> order;
        for (const std::string& row : expected)
            if (row.find("known") != std::string::npos)
                order.push_back(row);
        for (const std::string& row : expected)
            if (row.find("known") == std::string::npos)
                order.push_back(row);
        EXPECT_EQ(stored(), order);
    }
}

} // namespace
