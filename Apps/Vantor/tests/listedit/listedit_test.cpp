// Editing the lists of a tree over a real library: creating, renaming,
// moving and removing through the controller, checked in the library file
// with sqlite3; and exporting a list's tracks to CSV, M3U8 and JSON files.
#include "lists/listtreesfixture.h"

#include "lists/PreparelistController.h"

#include "libjobs/lists/listexportjob.h"

#include "library/libraryaccess/listinformation.h"
#include "library/librarycontrol/devicehelper.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/models/insertlistoptions.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/logcapture.h"

#include "trackdata/readers/fileformats.h"

#include "ulvo/filefactory.h"
#include "ulvo/mimedata.h"
#include "ulvo/pathutils.h"

#include <ThreadWeaver/Queue>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace listtreestest;

namespace
{

// What the client supports, as it registers it.
void registerFileTypes(StateMap& map)
{
    map.registerProperty("/Client/SupportedFileTypes",
        StringListTranslator::createInitialState(0, 0, ulvoFileFormats::supportedReadExtensions(), 0, false), true);
}

class ListEditTest : public ::testing::Test
{
protected:
    ListEditTest()
        : library(SmallLibrary::get())
        , tree(library.path(), library.roots(), nullptr, false, true, &registerFileTypes)
    {
    }
    ListsController& playlists() { return *controllerOf(tree.controller->playlistsControllerPtr()); }
    QModelIndex item(const QStringList& titles)
    {
        ListsModel& model = *playlists().listModel();
        return model.index(QStringList { model.data(playlists().getRootModelIndex(), 0).toString() } + titles);
    }
    QStringList titlesAtTop() const
    {
        return sqlite(
            library.database(), "SELECT title FROM List WHERE type = 1 AND path NOT LIKE '%;%;%' ORDER BY ordering");
    }
    bool jobsDone()
    {
        return testsupport::pumpUntil([&] { return !tree.jobs->hasJobs(); });
    }

    SmallLibrary& library;
    browsertest::Tree tree;
};

} // namespace

TEST_F(ListEditTest, TwoCreationsGivePlaylistAndPlaylistTwoAndRemovingTakesThemAway)
{
    ListsController& lists = playlists();
    ASSERT_TRUE(readTree(tree, lists));
    const QModelIndex root = lists.getRootModelIndex();
    ASSERT_TRUE(root.isValid());

    // A variant without an index starts nothing and leaves the flag off.
    lists.createList(QVariant(QStringLiteral("no index")), false);
    EXPECT_FALSE(tree.jobs->hasJobs());

    for (int n = 0; n < 2; ++n) {
        lists.createList(QVariant::fromValue(root), false);
        ASSERT_TRUE(jobsDone());
        ASSERT_TRUE(waitForTree(tree, lists));
    }
    const QStringList titles = sqlite(library.database(), "SELECT title FROM List WHERE type = 1 ORDER BY title");
    EXPECT_TRUE(titles.contains(QStringLiteral("Playlist")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Playlist 2")));

    for (const char* title : { "Playlist", "Playlist 2" }) {
        ASSERT_TRUE(readTree(tree, lists));
        const QModelIndex created = item({ QString::fromUtf8(title) });
        ASSERT_TRUE(created.isValid()) << title;
        lists.removeList(QVariant::fromValue(created));
        ASSERT_TRUE(jobsDone());
    }
    EXPECT_EQ(sqlite(library.database(), "SELECT count(*) FROM List WHERE type = 1 AND title LIKE 'Playlist%'"),
        QStringList { QStringLiteral("0") });
}

TEST(ListEditTables, MovedListsTakeTheOrderingOfTheTable)
{
    struct Row {
        int option;
        int s;
        int d;
        std::optional<int> lastChild;
        std::optional<int> expected;
    };
    const Row rows[] = {
        { InsertListOptions::Before, 2, 5, {}, 4 },
        { InsertListOptions::After, 2, 5, {}, 5 },
        { InsertListOptions::Before, 7, 5, {}, 5 },
        { InsertListOptions::After, 7, 5, {}, 6 },
        // Into an empty folder of order 3.
        { InsertListOptions::Into, 1, 3, {}, 3 },
        { InsertListOptions::Into, 9, 3, {}, 4 },
        // Into a folder whose last child has order 6.
        { InsertListOptions::Into, 2, 3, 6, 6 },
        { InsertListOptions::Into, 8, 3, 6, 7 },
        { 7, 1, 2, {}, std::nullopt },
    };
    for (const Row& row : rows)
        EXPECT_EQ(ListsController::orderingForMove(row.option, row.s, row.d, row.lastChild), row.expected)
            << row.option << " " << row.s << " " << row.d;

    const QString sep = ListsController::kListPathSeparator;
    EXPECT_TRUE(ListsController::areOnSameLevel("r" + sep + "Sets" + sep + "One", "r" + sep + "Sets" + sep + "Two"));
    EXPECT_FALSE(ListsController::areOnSameLevel("r" + sep + "Sets" + sep + "One", "r" + sep + "Sets"));

    EXPECT_TRUE(ListsController::transformToLibrarianListPath({ "root" }).empty());
    EXPECT_EQ(ListsController::transformToLibrarianListPath({ "root", "Sets", "One" }),
        (std::vector<std::string> { "Sets", "One" }));
}

TEST_F(ListEditTest, RenamesAreRefusedForEmptySeparatorsAndTakenTitles)
{
    ListsController& lists = playlists();
    ASSERT_TRUE(readTree(tree, lists));
    const QModelIndex one = item({ "Sets", "One" });
    ASSERT_TRUE(one.isValid());
    const QVariant index = QVariant::fromValue(one);
    for (const QString& title : { QString(), QStringLiteral("a;b"),
             QStringLiteral("a") + ListsController::kListPathSeparator, QStringLiteral("Two"), QStringLiteral("One") })
        EXPECT_FALSE(lists.isRenamingValid(index, title)) << title.toStdString();
    EXPECT_TRUE(lists.isRenamingValid(index, QStringLiteral("Uno")));
    EXPECT_FALSE(lists.isRenamingValid(QVariant(3), QStringLiteral("Uno")));

    // A refusal redraws the old title and changes nothing.
    QSignalSpy changed(lists.listModel(), &QAbstractItemModel::dataChanged);
    lists.renameList(index, QStringLiteral("Two"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), one);
    EXPECT_EQ(lists.listModel()->data(one, AbstractDatabaseModel::DisplayRole).toString(), QStringLiteral("One"));

    // An accepted rename reaches the file and the tree, and back again.
    lists.renameList(index, QStringLiteral("Uno"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return item({ "Sets", "Uno" }).isValid(); }));
    EXPECT_EQ(sqlite(library.database(), "SELECT count(*) FROM List WHERE type = 1 AND title = 'Uno'"),
        QStringList { QStringLiteral("1") });
    lists.renameList(QVariant::fromValue(item({ "Sets", "Uno" })), QStringLiteral("One"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return item({ "Sets", "One" }).isValid(); }));
}

TEST_F(ListEditTest, ExportingAListThroughTheControllerWritesItsTracksInOrder)
{
    ListsController& lists = playlists();
    ASSERT_TRUE(readTree(tree, lists));
    const QModelIndex one = item({ "Sets", "One" });
    ASSERT_TRUE(one.isValid());
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("x.m3u8"));
    lists.exportList(file, QVariant::fromValue(one));
    ASSERT_TRUE(jobsDone());
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines.at(0), QStringLiteral("#EXTM3U"));
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(lines.at(2 * n), library.music(n)) << n;
}

// --- the export job on its own library ---

namespace
{

class ListExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(folder.path()).mkpath(QStringLiteral("Library"));
        ASSERT_TRUE(librarian->addDefaultDevice(folder.filePath(QStringLiteral("Library")).toStdString()));
        const char* titles[] = { "First", "Say \"hi\"\r\nagain", "Third, with comma" };
        for (int n = 0; n < 3; ++n) {
            librarian::Track track;
            const QString name = QStringLiteral("%1.mp3").arg(n + 1);
            track._path.setValue(folder.filePath(QStringLiteral("Music/") + name).toStdString());
            track._filename.setValue(name.toStdString());
            track._title.setValue(titles[n]);
            track._artist.setValue("Artist");
            track._length.setValue(60 + n);
            track._bpm.setValue(120 + n);
            track._year.setValue(2000 + n);
            ASSERT_EQ(librarian->addTrack(track), librarian::Ok);
            ids.push_back(track.getUniversalId());
        }
    }
    std::shared_ptr<librarian::TrackCollection> collection() const
    {
        auto tracks = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            *librarian, librarian::TrackCollectionCrate, false);
        EXPECT_EQ(tracks->appendTracksByUniversalId(ids, true, false), librarian::Ok);
        return tracks;
    }
    QSharedPointer<ListExportJob> run(const QString& path, bool abort = false) const
    {
        auto job = QSharedPointer<ListExportJob>::create(path, collection());
        if (abort)
            job->requestAbort();
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
        return job;
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString music(int n) const { return folder.filePath(QStringLiteral("Music/%1.mp3").arg(n)); }

    QTemporaryDir folder;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    std::vector<long long> ids;
};

} // namespace

TEST(ListExportFormats, TheEndingChoosesTheFormatExactly)
{
    using ListExport::Format;
    const std::pair<const char*, Format> rows[] = {
        { "x.csv", Format::Csv },
        { "x.m3u", Format::M3u },
        { "x.m3u8", Format::M3u },
        { "x.json", Format::Json },
        { "x.txt", Format::Csv },
        { "x.CSV", Format::Csv },
        { "x.M3U", Format::Csv },
        { "x.JSON", Format::Csv },
    };
    for (const auto& [path, format] : rows)
        EXPECT_EQ(ListExport::formatForPath(QString::fromLatin1(path)), format) << path;
}

TEST_F(ListExportTest, CsvKeepsEachTrackOnOneLineWithQuotesDoubled)
{
    const QString path = folder.filePath(QStringLiteral("x.csv"));
    EXPECT_EQ(run(path)->status(), ThreadWeaver::JobInterface::Status_Success);
    const QList<QByteArray> lines = read(path).split('\n');
    ASSERT_EQ(lines.size(), 5); // header, three tracks, the empty end
    EXPECT_EQ(lines.at(0), "#,Title,Artist,Album,Length,BPM,Genre,Label,Composer,Remixer,Year,File name");
    EXPECT_EQ(lines.at(1),
        QByteArray("1,\"First\",\"Artist\",\"\",60,120,\"\",\"\",\"\",\"\",2000,\"") + music(1).toUtf8() + "\"");
    EXPECT_TRUE(lines.at(2).startsWith("2,\"Say \"\"hi\"\"  again\",\"Artist\","));
    EXPECT_TRUE(lines.at(3).startsWith("3,\"Third, with comma\","));
    EXPECT_TRUE(lines.at(4).isEmpty());
}

TEST(ListExportFields, CsvFieldsStayOnOneLineAndAreNeverReadAsFormulas)
{
    const std::pair<const char*, const char*> rows[] = {
        { "", "\"\"" },
        { "plain", "\"plain\"" },
        { "a\r\nb", "\"a  b\"" },
        { "a\rb\nc", "\"a b c\"" },
        { "Say \"hi\"", "\"Say \"\"hi\"\"\"" },
        { "=1+2", "\"'=1+2\"" },
        { "+44", "\"'+44\"" },
        { "-Intro-", "\"'-Intro-\"" },
        { "@home", "\"'@home\"" },
        { "a=b-c", "\"a=b-c\"" },
        { "\"=x\"", "\"\"\"=x\"\"\"" },
        // Texts beyond ASCII keep their UTF-8 bytes.
        { "Caf\u00e9 \"x\"\n", "\"Caf\u00e9 \"\"x\"\" \"" },
        { "=\u03a9", "\"'=\u03a9\"" },
        { "\U0001F3A7\r\n\u00fc", "\"\U0001F3A7  \u00fc\"" },
    };
    for (const auto& [value, expected] : rows) {
        QByteArray out;
        ListExport::Writer::appendQuoted(QString::fromUtf8(value), out);
        EXPECT_EQ(out, QByteArray(expected)) << value;
    }
    // An M3U entry keeps its two lines.
    ListExport::Writer writer(ListExport::Format::M3u);
    ListExport::Record record;
    record.title = QStringLiteral("One\rTwo\r\nThree");
    record.filePath = QStringLiteral("/music/a.mp3");
    QByteArray out;
    writer.append(1, record, out);
    EXPECT_EQ(out, QByteArray("#EXTINF:0,One Two  Three - \n/music/a.mp3\n"));
}

TEST_F(ListExportTest, M3u8AndJsonHoldTheTracksInOrder)
{
    const QString m3u = folder.filePath(QStringLiteral("x.m3u8"));
    EXPECT_EQ(run(m3u)->status(), ThreadWeaver::JobInterface::Status_Success);
    const QList<QByteArray> lines = read(m3u).split('\n');
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.at(0), "#EXTM3U");
    EXPECT_EQ(lines.at(1), "#EXTINF:60,First - Artist");
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(lines.at(2 * n), music(n).toUtf8());

    const QString json = folder.filePath(QStringLiteral("x.json"));
    EXPECT_EQ(run(json)->status(), ThreadWeaver::JobInterface::Status_Success);
    const QByteArray bytes = read(json);
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(array.size(), 3);
    for (int n = 0; n < 3; ++n) {
        const QJsonObject object = array.at(n).toObject();
        EXPECT_EQ(object.value("filename").toString(), music(n + 1));
        EXPECT_EQ(object.value("bpm").toInt(), 120 + n);
        EXPECT_EQ(object.keys().size(), 11);
    }
    // Written indented, its members in the order of their keys.
    EXPECT_TRUE(bytes.startsWith("[\n    {\n        \"album\": \"\",\n        \"artist\": \"Artist\","));
}

TEST_F(ListExportTest, AnAbortedOrFailedExportLeavesNoPartialFileAndKeepsAnEarlierOne)
{
    const QString path = folder.filePath(QStringLiteral("aborted.csv"));
    EXPECT_EQ(run(path, true)->status(), ThreadWeaver::JobInterface::Status_Aborted);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());

    // An earlier export stays as it was when the next one is aborted.
    const QString kept = folder.filePath(QStringLiteral("kept.m3u"));
    ASSERT_EQ(run(kept)->status(), ThreadWeaver::JobInterface::Status_Success);
    const QByteArray before = read(kept);
    EXPECT_EQ(run(kept, true)->status(), ThreadWeaver::JobInterface::Status_Aborted);
    EXPECT_EQ(read(kept), before);

    // A file that cannot be written fails and says so.
    const auto failed = run(folder.filePath(QStringLiteral("missing/folder/x.csv")));
    EXPECT_EQ(failed->status(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_TRUE(failed->error().contains("Exporting list failed"));
    // A pipe at the path is not replaced by a file.
    const QString pipe = folder.filePath(QStringLiteral("pipe.csv"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), { pipe }), 0);
    EXPECT_EQ(run(pipe)->status(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_FALSE(QFileInfo(pipe).isFile());
}

TEST_F(ListExportTest, AWriteErrorFailsAndKeepsTheEarlierFile)
{
    const QString path = folder.filePath(QStringLiteral("x.csv"));
    ASSERT_EQ(run(path)->status(), ThreadWeaver::JobInterface::Status_Success);
    const QByteArray before = read(path);
    ASSERT_LT(before.size(), 1024);
    // A file size limit below another, longer export: its writes fail
    // instead of raising the signal.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved;
    lowered.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    const auto restore = qScopeGuard([&] {
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
        std::signal(SIGXFSZ, handler);
    });
    for (int n = 0; n < 8; ++n)
        ids.insert(ids.end(), ids.begin(), ids.begin() + 3);
    const auto failed = run(path);
    EXPECT_EQ(failed->status(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_TRUE(failed->error().contains("Exporting list failed"));
    EXPECT_EQ(read(path), before);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList { "x.csv" });
}

TEST_F(ListExportTest, ATrackThatCannotBeReadFailsTheExportAndKeepsTheEarlierFile)
{
    const QString path = folder.filePath(QStringLiteral("x.m3u"));
    ASSERT_EQ(run(path)->status(), ThreadWeaver::JobInterface::Status_Success);
    const QByteArray before = read(path);

    // A track on a drive that is pulled before the export reads it.
    ulvoUtils::path::setAdditionalDeviceRoots({ folder.path() });
    const auto noRoots = qScopeGuard([] { ulvoUtils::path::setAdditionalDeviceRoots({}); });
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Drive/Music")));
    const std::shared_ptr<librarian::Device> drive
        = librarian->findOrCreateDeviceForPath(folder.filePath(QStringLiteral("Drive")).toStdString(), true);
    ASSERT_TRUE(drive);
    librarian::Track onDrive;
    onDrive._path.setValue(folder.filePath(QStringLiteral("Drive/Music/4.mp3")).toStdString());
    onDrive._filename.setValue("4.mp3");
    onDrive._title.setValue("On the drive");
    ASSERT_EQ(librarian->addTrack(onDrive), librarian::Ok);
    ASSERT_TRUE(drive->getDatabaseContainingUniversalId(onDrive.getUniversalId()));
    const std::vector<long long> computer = ids;
    ids.insert(ids.begin() + 1, onDrive.getUniversalId());
    const auto tracks = collection();
    ASSERT_TRUE(librarian->removeDevice(drive));
    ASSERT_FALSE(librarian->getDatabaseForTrackUniversalId(onDrive.getUniversalId()));

    const struct {
        const char* what;
        std::shared_ptr<librarian::TrackCollection> tracks;
    } rows[] = {
        { "a pulled drive", tracks },
        { "an id no library knows",
            [&] {
                ids = computer;
                ids.push_back(987654321);
                return collection();
            }() },
    };
    for (const auto& row : rows) {
        auto job = QSharedPointer<ListExportJob>::create(path, row.tracks);
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
        EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed) << row.what;
        EXPECT_TRUE(job->error().contains("1 of its tracks could not be read")) << job->error().toStdString();
        EXPECT_EQ(read(path), before) << row.what;
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList { "x.m3u" }) << row.what;
    }
}

TEST_F(ListExportTest, ARemovedTrackGivesNoRecordAndTheOthersAreStillRead)
{
    const auto tracks = collection();
    ASSERT_TRUE(librarian->removeTrack(ids[1], false));
    const std::vector<std::optional<ListExport::Record>> records = ListExport::readRecords(*tracks, ids, 0, ids.size());
    ASSERT_EQ(records.size(), 3u);
    ASSERT_TRUE(records[0]);
    EXPECT_EQ(records[0]->title, QStringLiteral("First"));
    EXPECT_FALSE(records[1]);
    ASSERT_TRUE(records[2]);
    EXPECT_EQ(records[2]->filePath, music(3));
    EXPECT_EQ(run(folder.filePath(QStringLiteral("x.csv")))->status(), ThreadWeaver::JobInterface::Status_Failed);
}

TEST_F(ListExportTest, ATrackListedTwiceFillsBothPlaces)
{
    ids = { ids[1], ids[0], ids[1] };
    const auto tracks = collection();
    const std::vector<std::optional<ListExport::Record>> records = ListExport::readRecords(*tracks, ids, 0, ids.size());
    ASSERT_EQ(records.size(), 3u);
    for (const auto& record : records)
        ASSERT_TRUE(record);
    EXPECT_EQ(records[0]->title, QStringLiteral("Say \"hi\"\r\nagain"));
    EXPECT_EQ(records[1]->filePath, music(1));
    EXPECT_EQ(records[2]->title, records[0]->title);
    EXPECT_EQ(records[2]->filePath, music(2));
    EXPECT_EQ(records[2]->bpm, 121);

    const QString path = folder.filePath(QStringLiteral("x.csv"));
    EXPECT_EQ(run(path)->status(), ThreadWeaver::JobInterface::Status_Success);
    const QList<QByteArray> lines = read(path).split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines.at(1).startsWith("1,\"Say "));
    EXPECT_TRUE(lines.at(2).startsWith("2,\"First\""));
    EXPECT_EQ(lines.at(3).mid(1), lines.at(1).mid(1));
    EXPECT_TRUE(lines.at(3).startsWith("3,"));
}

TEST_F(ListExportTest, AnEmptyListGivesOnlyTheHeader)
{
    ids.clear();
    const QString csv = folder.filePath(QStringLiteral("e.csv"));
    const QString m3u = folder.filePath(QStringLiteral("e.m3u"));
    const QString json = folder.filePath(QStringLiteral("e.json"));
    for (const QString& path : { csv, m3u, json })
        EXPECT_EQ(run(path)->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(read(csv), "#,Title,Artist,Album,Length,BPM,Genre,Label,Composer,Remixer,Year,File name\n");
    EXPECT_EQ(read(m3u), "#EXTM3U\n");
    EXPECT_EQ(read(json), "[\n]\n");
}

// --- the prepare list ---

namespace
{

void registerLoadTriggers(StateMap& map)
{
    for (int deck = 1; deck <= 2; ++deck)
        for (const char* name : { "SongLoadingComplete", "SongLoadingFailed" })
            map.registerProperty("/Engine/Deck" + std::to_string(deck) + "/Track/" + name,
                ActionTriggerTranslator::createInitialState(), true);
}

class PrepareListTest : public ::testing::Test
{
protected:
    PrepareListTest()
        : library(SmallLibrary::get())
        , tree(library.path(), library.roots(), nullptr, false, true, &registerLoadTriggers)
        , prepare(qobject_cast<PreparelistController*>(tree.controller->preparelistControllerObject()))
    {
    }
    long long track(int n) const
    {
        const auto found = tree.librarian->findTrackByPath(library.music(n).toStdString());
        EXPECT_TRUE(found);
        return found ? found->getUniversalId() : -1;
    }
    // The shown prepare list's tracks once no job is left.
    std::vector<long long> shown()
    {
        const auto collection = prepare->getDisplayedCollection();
        return collection ? collection->getData() : std::vector<long long>();
    }
    ::testing::AssertionResult showsSoon(const std::vector<long long>& expected)
    {
        if (testsupport::pumpUntil([&] { return !tree.jobs->hasJobs() && shown() == expected; }))
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "shown:";
        for (const long long id : shown())
            failure << " " << id;
        failure << " expected:";
        for (const long long id : expected)
            failure << " " << id;
        return failure;
    }
    ulvo::refptr<Property> trigger(int deck, const char* name) const
    {
        return tree.map->findProperty("/Engine/Deck" + std::to_string(deck) + "/Track/" + name);
    }
    // Pulses the deck's trigger (on and at once off) from a thread of its
    // own, as a deck reports a load, then hands the controller what the
    // pulse posted to it.
    void fireFromWorker(int deck, const char* name)
    {
        const ulvo::refptr<Property> property = trigger(deck, name);
        std::thread worker([property] {
            const ulvo::refptr<Translator> translator = property->translator();
            dynamic_cast<ActionTriggerTranslator*>(translator.get())->trigger();
        });
        worker.join();
        QCoreApplication::sendPostedEvents(prepare, QEvent::MetaCall);
    }
    void clear()
    {
        prepare->clearDisplayedPlaylist();
        ASSERT_TRUE(showsSoon({}));
    }

    SmallLibrary& library;
    browsertest::Tree tree;
    PreparelistController* prepare;
};

} // namespace

TEST(ListOperationResults, ValidityFollowsTheIdOrTheFlag)
{
    EXPECT_FALSE(PlaylistInformation().isValid());
    EXPECT_EQ(PlaylistInformation().getInsertIndex(), -1);
    const PlaylistInformation five(5);
    EXPECT_TRUE(five.isValid());
    EXPECT_EQ(five.getInsertIndex(), -1);
    EXPECT_EQ(five.getNumberOfTracks(), 0);
    EXPECT_FALSE(PlaylistRenamingInformation(5, QStringLiteral("A"), false).isValid());
    EXPECT_TRUE(PlaylistRenamingInformation(5, QStringLiteral("A"), true).isValid());
}

TEST_F(PrepareListTest, ALoadedTrackLeavesTheListEvenWhenTracksWereInsertedAboveIt)
{
    ASSERT_NE(prepare, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !tree.jobs->hasJobs() && prepare->getDisplayedCollection(); }));
    clear();
    const long long a = track(1), b = track(2), c = track(3), d = track(4);
    prepare->insertTracks({ a, b }, -1);
    ASSERT_TRUE(showsSoon({ a, b }));

    // Row 1 (b) goes onto deck 1; meanwhile two tracks arrive above it.
    prepare->setIndexForLoadingDeck(1, 1);
    EXPECT_EQ(prepare->indexForLoadingDeck(1), 1);
    prepare->insertTracks({ c, d }, 0);
    ASSERT_TRUE(showsSoon({ c, d, a, b }));
    fireFromWorker(1, "SongLoadingComplete");
    ASSERT_TRUE(showsSoon({ c, d, a }));
    EXPECT_EQ(prepare->indexForLoadingDeck(1), -1);
    const QString prepareList = "SELECT count(*) FROM ListTrackList l JOIN List p ON p.id = l.listId WHERE p.type = 3";
    EXPECT_EQ(sqlite(library.database(), prepareList), QStringList { QStringLiteral("3") });

    // A failed load keeps the track.
    prepare->setIndexForLoadingDeck(0, 2);
    fireFromWorker(2, "SongLoadingFailed");
    EXPECT_EQ(prepare->indexForLoadingDeck(2), -1);
    EXPECT_TRUE(showsSoon({ c, d, a }));

    // A deck outside 1 … N is refused with a warning.
    testsupport::LogCapture log;
    prepare->setIndexForLoadingDeck(0, 3);
    prepare->setIndexForLoadingDeck(0, 0);
    EXPECT_EQ(prepare->indexForLoadingDeck(3), -1);
    EXPECT_EQ(log.messages().filter(QStringLiteral("no deck")).size(), 2) << log.messages().join('\n').toStdString();
    clear();
}

TEST_F(PrepareListTest, AfterASuccessfulClearALateCompletionRemovesNothing)
{
    ASSERT_NE(prepare, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !tree.jobs->hasJobs() && prepare->getDisplayedCollection(); }));
    clear();
    const long long a = track(5);
    prepare->insertTracks({ a }, -1);
    ASSERT_TRUE(showsSoon({ a }));
    prepare->setIndexForLoadingDeck(0, 1);
    clear();
    prepare->insertTracks({ a }, -1);
    ASSERT_TRUE(showsSoon({ a }));
    fireFromWorker(1, "SongLoadingComplete");
    EXPECT_TRUE(showsSoon({ a }));
    clear();
}

TEST_F(PrepareListTest, AddToPrepareAreaPutsTheSelectedTracksAtTheEnd)
{
    ASSERT_NE(prepare, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !tree.jobs->hasJobs() && prepare->getDisplayedCollection(); }));
    clear();
    tree.collection->startNewCollectionJob(browsertest::Tree::crate());
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        const auto crate = tree.collection->getDisplayedCollection();
        return !tree.jobs->hasJobs() && crate && crate->isComplete() && crate->size() >= 2;
    }));
    tree.collection->selectTracks(0, 1, QItemSelectionModel::ClearAndSelect);
    const std::vector<long long> selected = tree.collection->getUniversalIdsOfSelection();
    ASSERT_EQ(selected.size(), 2u);
    const ulvo::refptr<Property> action = tree.map->findProperty("/Client/Librarian/AddToPrepareArea");
    ASSERT_TRUE(action);
    QSignalSpy added(prepare, &PreparelistController::trackAddedToPrepareList);
    dynamic_cast<TwoStateTranslator*>(action->translator().get())->toggle(true);
    ASSERT_TRUE(showsSoon(selected));
    EXPECT_EQ(added.count(), 1);
    clear();
}

TEST_F(ListEditTest, AFolderDroppedOnAPlaylistFolderBecomesAPlaylistOfItsName)
{
    ListsController& lists = playlists();
    ASSERT_TRUE(readTree(tree, lists));
    QTemporaryDir music;
    const QString folder = music.filePath(QStringLiteral("Warm up"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int n = 1; n <= 3; ++n)
        browsertest::run(QStringLiteral("sox"),
            { "-n", "-r", "8000", "-c", "1", folder + QStringLiteral("/Take %1.wav").arg(n), "synth", "1", "sine",
                "330" });
    const QModelIndex sets = item({ "Sets" });
    ASSERT_TRUE(sets.isValid());
    ulvoMimeData drop;
    drop.insert(QStringLiteral("text/uri-list"), QVariant::fromValue(QList<QUrl> { QUrl::fromLocalFile(folder) }));
    lists.addTracksFromMimeData(QVariant::fromValue(sets), &drop);
    ASSERT_TRUE(jobsDone());
    EXPECT_EQ(sqlite(library.database(),
                  "SELECT count(*) FROM ListTrackList l JOIN List p ON p.id = l.listId WHERE p.type = 1 AND p.title "
                  "= 'Warm up' AND p.path LIKE 'Sets;%'"),
        QStringList { QStringLiteral("3") });

    // Unreadable track ids import nothing.
    ulvoMimeData tracks;
    tracks.insert(QStringLiteral("semicolon-separated-list/Vantor/Browser"), QStringList { "x", "" });
    lists.addTracksFromMimeData(QVariant::fromValue(sets), &tracks);
    EXPECT_FALSE(tree.jobs->hasJobs());

    ASSERT_TRUE(readTree(tree, lists));
    const QModelIndex created = item({ "Sets", "Warm up" });
    ASSERT_TRUE(created.isValid());
    lists.removeList(QVariant::fromValue(created));
    ASSERT_TRUE(jobsDone());
}

TEST_F(ListEditTest, AListDroppedFromAnotherTreeIsImportedOnceWithItsTracks)
{
    ListsController& lists = playlists();
    ASSERT_TRUE(readTree(tree, lists));
    // The id a drag from the crates tree carries.
    ListsController& crates = *controllerOf(tree.controller->cratesControllerPtr());
    ASSERT_TRUE(readTree(tree, crates));
    ListsModel& crateModel = *crates.listModel();
    const QModelIndex box = crateModel.index(
        QStringList { crateModel.data(crates.getRootModelIndex(), 0).toString(), QStringLiteral("Box") });
    ASSERT_TRUE(box.isValid());
    const qlonglong crateId = crateModel.data(box, ListsModel::UniqueIdRole).toLongLong();

    // Drops that name no list start nothing.
    const struct {
        const char* what;
        std::vector<std::pair<const char*, QVariant>> values;
    } nothing[] = {
        { "no keys", {} },
        { "an id that is no number", { { "Vantor/List/Id", QStringLiteral("x") } } },
        { "an unknown id", { { "Vantor/List/Id", qlonglong(987654) } } },
        { "a Serato list without a path",
            { { "Vantor/List/Source", int(ListsModel::Source::Serato) }, { "Vantor/List/Id", crateId } } },
    };
    for (const auto& row : nothing) {
        ulvoMimeData drop;
        for (const auto& [key, value] : row.values)
            drop.insert(QString::fromLatin1(key), value);
        lists.createListFromMimeData(QVariant::fromValue(lists.getRootModelIndex()), &drop, InsertListOptions::Into);
        EXPECT_FALSE(tree.jobs->hasJobs()) << row.what;
    }
    lists.createListFromMimeData(QVariant(), nullptr, InsertListOptions::Into);
    EXPECT_FALSE(tree.jobs->hasJobs());

    // The source and the id travel together: one import.
    ulvoMimeData drop;
    drop.insert(QStringLiteral("Vantor/List/Source"), int(ListsModel::Source::Internal));
    drop.insert(QStringLiteral("Vantor/List/Id"), crateId);
    lists.createListFromMimeData(QVariant::fromValue(lists.getRootModelIndex()), &drop, InsertListOptions::Into);
    ASSERT_TRUE(jobsDone());
    EXPECT_EQ(sqlite(library.database(), "SELECT count(*) FROM List WHERE type = 1 AND title = 'Box'"),
        QStringList { QStringLiteral("1") });
    EXPECT_EQ(sqlite(library.database(),
                  "SELECT count(*) FROM ListTrackList l JOIN List p ON p.id = l.listId WHERE p.type = 1 AND p.title "
                  "= 'Box'"),
        QStringList { QStringLiteral("2") });

    ASSERT_TRUE(readTree(tree, lists));
    const QModelIndex imported = item({ "Box" });
    ASSERT_TRUE(imported.isValid());
    lists.removeList(QVariant::fromValue(imported));
    ASSERT_TRUE(jobsDone());
}

TEST_F(ListEditTest, FilesForTheChosenListGoToItsPlaylistOnTheComputerOnly)
{
    ListsController& lists = playlists();
    {
        testsupport::LogCapture log;
        EXPECT_FALSE(lists.addTracksFromUrlListToCurrentlySelectedList({ QUrl::fromLocalFile(library.music(1)) }, 0));
        EXPECT_TRUE(log.contains(QStringLiteral("ulvo.vantor.controller.list: No list currently selected")));
        EXPECT_FALSE(tree.jobs->hasJobs());
    }

    library.libjobs({ "mklist", "Chosen" });
    library.libjobs({ "add", "--playlist", "Chosen", library.music(5), library.music(6) });
    ASSERT_TRUE(readTree(tree, lists));
    const QModelIndex chosen = item({ "Chosen" });
    ASSERT_TRUE(chosen.isValid());
    const qlonglong id = lists.listModel()->data(chosen, ListsModel::UniqueIdRole).toLongLong();
    const ulvo::refptr<LibrarianController>& controller = tree.controller;
    EXPECT_TRUE(DeviceHelper::doesListBelongToNonRemovableDatabase(id, *tree.librarian, controller));
    EXPECT_FALSE(DeviceHelper::doesListBelongToNonRemovableDatabase(987654, *tree.librarian, controller));
    EXPECT_FALSE(DeviceHelper::doesListBelongToNonRemovableDatabase(id, *tree.librarian, nullptr));

    // Chosen in the tree, the files go in at the row given.
    lists.setSelectedList(id, 0);
    ASSERT_TRUE(lists.addTracksFromUrlListToCurrentlySelectedList(
        { QUrl::fromLocalFile(library.music(1)), QUrl::fromLocalFile(library.music(2)) }, 1));
    ASSERT_TRUE(jobsDone());
    const QString order = QStringLiteral("SELECT t.path FROM ListTrackList l JOIN List p ON p.id = l.listId JOIN Track "
                                         "t ON t.id = l.trackId WHERE p.title = 'Chosen' ORDER BY l.trackNumber");
    const QStringList paths = sqlite(library.database(), order);
    ASSERT_EQ(paths.size(), 4) << paths.join(' ').toStdString();
    EXPECT_TRUE(paths[0].endsWith(QStringLiteral("Song 5.wav")));
    EXPECT_TRUE(paths[1].endsWith(QStringLiteral("Song 1.wav")));
    EXPECT_TRUE(paths[2].endsWith(QStringLiteral("Song 2.wav")));
    EXPECT_TRUE(paths[3].endsWith(QStringLiteral("Song 6.wav")));

    // A playlist in a drive's library is not the computer's: its files are
    // packed onto the drive and put into the playlist there.
    QTemporaryDir roots;
    const QString drive = roots.filePath(QStringLiteral("USB"));
    ASSERT_TRUE(QDir().mkpath(drive));
    ulvoUtils::path::setAdditionalDeviceRoots({ roots.path() });
    const std::vector<std::string> drivePaths = tree.librarian->getDrivePaths();
    const auto restoreDrives = qScopeGuard([&] {
        tree.librarian->setDrivePaths(drivePaths);
        ulvoUtils::path::setAdditionalDeviceRoots({});
    });
    std::vector<std::string> withDrive = drivePaths;
    withDrive.push_back(drive.toStdString());
    tree.librarian->setDrivePaths(withDrive);
    const std::shared_ptr<librarian::Database> database
        = tree.librarian->getOrCreateDatabaseForDatabaseRootPath(drive.toStdString());
    ASSERT_TRUE(database);
    librarian::List onDrive;
    std::vector<std::string> onDrivePath { "On the drive" };
    ASSERT_EQ(
        tree.librarian->createList(librarian::Playlist, database, onDrivePath, false, onDrive, true), librarian::Ok);
    EXPECT_FALSE(
        DeviceHelper::doesListBelongToNonRemovableDatabase(onDrive.getUniqueId(), *tree.librarian, controller));
    EXPECT_TRUE(lists.addTracksFromUrlListToPlaylistWithUniqueListId(
        { QUrl::fromLocalFile(library.music(3)) }, onDrive.getUniqueId(), 0));
    ASSERT_TRUE(jobsDone());
    const QStringList packed = sqlite(drive + QStringLiteral("/Korvel Library/m.db"),
        QStringLiteral("SELECT t.path FROM ListTrackList l JOIN List p ON p.id = l.listId JOIN Track t ON t.id = "
                       "l.trackId WHERE p.title = 'On the drive' ORDER BY l.trackNumber"));
    ASSERT_EQ(packed.size(), 1) << packed.join(' ').toStdString();
    EXPECT_TRUE(packed[0].startsWith(QStringLiteral("Music/"))) << packed[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(drive + QStringLiteral("/Korvel Library/") + packed[0]));

    ASSERT_TRUE(readTree(tree, lists));
    lists.removeList(QVariant::fromValue(item({ "Chosen" })));
    ASSERT_TRUE(jobsDone());
}

TEST_F(ListEditTest, FilesForTheChosenCrateAreDroppedOnIt)
{
    library.libjobs({ "add", "--crate", "Fresh", library.music(4) });
    ListsController& crates = *controllerOf(tree.controller->cratesControllerPtr());
    ASSERT_TRUE(readTree(tree, crates));
    ListsModel& model = *crates.listModel();
    const QModelIndex fresh
        = model.index(QStringList { model.data(crates.getRootModelIndex(), 0).toString(), QStringLiteral("Fresh") });
    ASSERT_TRUE(fresh.isValid());
    crates.setLastSelectedIndex(fresh);
    ASSERT_TRUE(crates.addTracksFromUrlListToCurrentlySelectedList({ QUrl::fromLocalFile(library.music(3)) }, 0));
    ASSERT_TRUE(jobsDone());
    EXPECT_EQ(sqlite(library.database(),
                  "SELECT count(*) FROM ListTrackList l JOIN List p ON p.id = l.listId WHERE p.type = 4 AND p.title "
                  "= 'Fresh'"),
        QStringList { QStringLiteral("2") });
    crates.removeList(QVariant::fromValue(fresh));
    ASSERT_TRUE(jobsDone());
}
