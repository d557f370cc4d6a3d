// The load worker: the permission check, reader creation with its default
// grid, deck loading, rejected work, on its own named thread.

#include "deckcontroltestsupport.h"

#include "engine/deck/trackdeckbinding.h"
#include "engine/deck/trackdeckcontrolloadworker.h"

#include "testsupport/pumpuntil.h"
#include "ulvo/filefactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <vector>

namespace
{

using deckcontroltest::TestTrackDataFactory;
using Error = TrackDeckControlLoadWorker::PreparationError;
using ReaderInfo = TrackDeckControlLoadWorker::ReaderPreparationInfo;
using DeckInfo = TrackDeckControlLoadWorker::TrackDeckLoadInfo;

// "net://peer/share/<name>" read from a folder, as a peer serving it would.
TrackDeckControlLoadWorker::NetworkFileSize folderPeer(const QString& folder)
{
    return [folder](const QString& path) -> std::optional<qint64> {
        const QString prefix = QStringLiteral("net://peer/share/");
        if (!path.startsWith(prefix))
            return std::nullopt;
        QFile file(folder + "/" + path.mid(prefix.size()));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.size();
    };
}

bool makeSparse(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

struct LoadWorkerTest : ::testing::Test {
    std::shared_ptr<ulvoFileFormats> formats = std::make_shared<ulvoFileFormats>();
    ulvo::refptr<TestTrackDataFactory> factory { new TestTrackDataFactory(formats) };
    QTemporaryDir folder;
    // The answers arrive here, on the test's (main) thread.
    QObject receiver;
    std::unique_ptr<TrackDeckControlLoadWorker> worker;
    std::vector<ulvo::refptr<ReaderInfo>> readerAnswers;
    std::vector<ulvo::refptr<DeckInfo>> deckAnswers;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        worker = std::make_unique<TrackDeckControlLoadWorker>(factory);
        worker->setNetworkFileSize(folderPeer(folder.path()));
        QObject::connect(
            worker.get(), &TrackDeckControlLoadWorker::finishedReaderCreation, &receiver,
            [this](ulvo::refptr<ReaderInfo> info) { readerAnswers.push_back(info); }, Qt::QueuedConnection);
        QObject::connect(
            worker.get(), &TrackDeckControlLoadWorker::finishedLoadTrackToTrackDeck, &receiver,
            [this](ulvo::refptr<DeckInfo> info) { deckAnswers.push_back(info); }, Qt::QueuedConnection);
        worker->start(QThread::InheritPriority);
    }
    void TearDown() override
    {
        factory->release();
        worker.reset();
    }
    // The answer to a reader request for `path`.
    ulvo::refptr<ReaderInfo> prepare(const QString& path)
    {
        const std::size_t before = readerAnswers.size();
        worker->requestReaderCreation(ulvo::refptr<ReaderInfo>(new ReaderInfo(path)));
        if (!testsupport::pumpUntil([&] { return readerAnswers.size() > before; }))
            return {};
        return readerAnswers.back();
    }
};

TEST_F(LoadWorkerTest, TheThreadCarriesItsNameAndRunsTheJobs)
{
    EXPECT_EQ(worker->objectName(), QStringLiteral("TrackDeckLoad"));
    EXPECT_LE(std::strlen(TrackDeckControlLoadWorker::kThreadName), 15u) << "the system keeps 15 bytes";
    EXPECT_EQ(worker->thread(), worker.get()) << "the worker's slots run on its own thread";
    EXPECT_EQ(TrackDeckControlLoadWorker::kMaxFileSizeForNetworkFiles, 250000000);
}

TEST_F(LoadWorkerTest, PermissionCodes)
{
    ASSERT_TRUE(makeSparse(folder.filePath("limit.mp3"), 250000000));
    ASSERT_TRUE(makeSparse(folder.filePath("over.mp3"), 250000001));
    ASSERT_TRUE(makeSparse(folder.filePath("local.mp3"), 10));
    const TrackDeckControlLoadWorker::NetworkFileSize peer = folderPeer(folder.path());
    struct Row {
        QString path;
        Error expected;
    };
    const Row rows[] = {
        { "net://peer/share/limit.mp3", Error::SUCCESS },
        { "net://peer/share/over.mp3", Error::FILE_TOO_BIG },
        { "net://peer/share/missing.mp3", Error::FAILED_TO_OPEN_LOCAL_FILE },
        { folder.filePath("local.mp3"), Error::SUCCESS },
        { folder.filePath("missing.mp3"), Error::FILE_DOES_NOT_EXIST },
        { folder.path(), Error::FILE_DOES_NOT_EXIST },
        { QString(), Error::FILE_DOES_NOT_EXIST },
        { folder.filePath("pipe.mp3"), Error::FILE_DOES_NOT_EXIST },
        { "local.mp3", Error::FILE_DOES_NOT_EXIST },
        { folder.filePath("link.mp3"), Error::SUCCESS },
    };
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath("pipe.mp3")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(folder.filePath("local.mp3"), folder.filePath("link.mp3")));
    // The relative row must not find the file through the working directory.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    for (const Row& row : rows)
        EXPECT_EQ(TrackDeckControlLoadWorker::isLoadingPermitted(row.path, peer), row.expected)
            << row.path.toStdString();
    ASSERT_TRUE(QDir::setCurrent(before));
}

TEST_F(LoadWorkerTest, PeersFilesAreNotOpenedAsLocalPaths)
{
    // A folder that a "net:" path would name if it were taken as a local one.
    ASSERT_TRUE(QDir(folder.path()).mkpath("net:/peer/share"));
    ASSERT_TRUE(makeSparse(folder.filePath("net:/peer/share/a.mp3"), 10));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    // Nor through a file factory that opens no network paths (no file service).
    const auto plainFiles
        = TrackDeckControlLoadWorker::peerFilesOpenedThrough(std::make_shared<ulvoFileFactory>(false));
    const auto noFiles = TrackDeckControlLoadWorker::peerFilesOpenedThrough(nullptr);
    for (const char* path : { "net://peer/share/a.mp3", "/net:/peer/share/a.mp3" }) {
        EXPECT_EQ(TrackDeckControlLoadWorker::isLoadingPermitted(path), Error::FAILED_TO_OPEN_LOCAL_FILE) << path;
        EXPECT_EQ(TrackDeckControlLoadWorker::isLoadingPermitted(path, plainFiles), Error::FAILED_TO_OPEN_LOCAL_FILE)
            << path;
        EXPECT_EQ(TrackDeckControlLoadWorker::isLoadingPermitted(path, noFiles), Error::FAILED_TO_OPEN_LOCAL_FILE)
            << path;
    }
    ASSERT_TRUE(QDir::setCurrent(before));
}

TEST_F(LoadWorkerTest, AMissingLocalFileFailsWithoutAskingTheFactory)
{
    const ulvo::refptr<ReaderInfo> answer = prepare(folder.filePath("gone.wav"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, TrackDeckControlLoadWorker::kFailed);
    EXPECT_EQ(answer->error, Error::FILE_DOES_NOT_EXIST);
    EXPECT_EQ(factory->calls.load(), 0);
    EXPECT_FALSE(answer->trackData);
}

TEST_F(LoadWorkerTest, ReaderFailuresGiveCode4)
{
    const QString noise = deckcontroltest::noiseFile(folder, "noise.mp3");
    ASSERT_FALSE(noise.isEmpty());

    ulvo::refptr<ReaderInfo> answer = prepare(noise);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, TrackDeckControlLoadWorker::kFailed);
    EXPECT_EQ(answer->error, Error::FAILED_TO_CREATE_READER);
    EXPECT_TRUE(answer->trackData) << "the record keeps the track data it got";

    factory->throwing = true;
    answer = prepare(noise);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, Error::FAILED_TO_CREATE_READER) << "an exception in the factory";
    factory->throwing = false;

    factory->returnsNothing = true;
    answer = prepare(noise);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, Error::FAILED_TO_CREATE_READER) << "no track data";
}

TEST_F(LoadWorkerTest, ATrackWithoutAGridGetsTheStandardOne)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QString path = deckcontroltest::soxSine(folder, "two.wav", 2.0);
    ASSERT_FALSE(path.isEmpty());
    const ulvo::refptr<ReaderInfo> answer = prepare(path);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, TrackDeckControlLoadWorker::kSucceeded);
    EXPECT_EQ(answer->error, Error::SUCCESS);
    ASSERT_TRUE(answer->trackData);
    EXPECT_TRUE(answer->trackData->audioFormatReader()) << "the track keeps its shared reader";
    const ulvo::refptr<BeatGrid> grid = answer->trackData->beatGrid();
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->isValid());
    EXPECT_DOUBLE_EQ(grid->getMeanTempoInBpm(), 120.0);
    EXPECT_DOUBLE_EQ(grid->getFirstDownbeatPosition(), 0.0);
    EXPECT_DOUBLE_EQ(grid->sampleRate(), 44100.0);
    EXPECT_DOUBLE_EQ(grid->trackLengthInSamples(), 88200.0);
}

TEST_F(LoadWorkerTest, RejectedWorkIsDroppedUntilTheNextRequest)
{
    factory->blocking = true;
    ASSERT_TRUE(makeSparse(folder.filePath("a.mp3"), 10));
    worker->requestReaderCreation(ulvo::refptr<ReaderInfo>(new ReaderInfo(folder.filePath("a.mp3"))));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return factory->calls.load() == 1; }));
    worker->rejectWork();
    factory->release();
    // The job still runs to its end; its answer is dropped. A call queued
    // behind it on the worker's thread returns once the job is done, and an
    // answer it sent would then be waiting in this thread's queue.
    QMetaObject::invokeMethod(
        worker.get(), [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::processEvents();
    EXPECT_TRUE(readerAnswers.empty());

    const ulvo::refptr<ReaderInfo> next = prepare(folder.filePath("b.mp3"));
    ASSERT_TRUE(next) << "a request after the rejection is answered again";
    EXPECT_EQ(next->error, Error::FILE_DOES_NOT_EXIST);
}

TEST_F(LoadWorkerTest, ARejectionLeavesTheAnswersOfLaterRequests)
{
    factory->blocking = true;
    ASSERT_TRUE(makeSparse(folder.filePath("a.mp3"), 10));
    const ulvo::refptr<ReaderInfo> older(new ReaderInfo(folder.filePath("a.mp3")));
    const ulvo::refptr<ReaderInfo> later(new ReaderInfo(folder.filePath("b.mp3")));
    EXPECT_FALSE(worker->isRejected(older->serial)) << "a record not yet requested is never rejected";
    worker->requestReaderCreation(older);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return factory->calls.load() == 1; }));
    // The older request is rejected while its job runs; the later one is
    // made after the rejection, before the older job ends.
    worker->rejectWork();
    worker->requestReaderCreation(later);
    EXPECT_LT(older->serial, later->serial);
    EXPECT_TRUE(worker->isRejected(older->serial));
    EXPECT_FALSE(worker->isRejected(later->serial));
    EXPECT_FALSE(worker->isRejected(0));
    factory->release();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !readerAnswers.empty(); }));
    QMetaObject::invokeMethod(
        worker.get(), [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::processEvents();
    ASSERT_EQ(readerAnswers.size(), 1u);
    EXPECT_EQ(readerAnswers[0], later);
    EXPECT_EQ(readerAnswers[0]->error, Error::FILE_DOES_NOT_EXIST);
}

TEST_F(LoadWorkerTest, TwoRequestsAreAnsweredInOrder)
{
    worker->requestReaderCreation(ulvo::refptr<ReaderInfo>(new ReaderInfo(folder.filePath("one.mp3"))));
    worker->requestReaderCreation(ulvo::refptr<ReaderInfo>(new ReaderInfo(folder.filePath("two.mp3"))));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return readerAnswers.size() == 2; }));
    EXPECT_TRUE(readerAnswers[0]->path.endsWith("one.mp3"));
    EXPECT_TRUE(readerAnswers[1]->path.endsWith("two.mp3"));
}

TEST_F(LoadWorkerTest, ADeckThatRefusesGivesCode5)
{
    QFile noise(folder.filePath("noise.wav"));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    noise.write(QByteArray(4096, 'x'));
    noise.close();
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    ulvo::refptr<DeckInfo> info(new DeckInfo);
    info->trackData = ulvo::refptr<ITrackData>(new FileTrackData(noise.fileName(), formats));
    info->trackDeck = makeTrackDeck(0, nullptr, map, nullptr, 1);
    worker->requestLoadToTrackDeck(info);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !deckAnswers.empty(); }));
    EXPECT_EQ(deckAnswers.back()->status, TrackDeckControlLoadWorker::kFailed);
    EXPECT_EQ(deckAnswers.back()->error, Error::FAILED_TO_LOAD_TO_TRACKDECK);
}

// A deck load with a newer request waiting behind it builds no stretcher
// ahead (the newer request goes first); the newest load builds it.
TEST_F(LoadWorkerTest, ALoadWithANewerRequestWaitingBuildsNoStretcherAhead)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const ulvo::refptr<ReaderInfo> first = prepare(deckcontroltest::soxSine(folder, "first.wav", 2.0));
    const ulvo::refptr<ReaderInfo> second = prepare(deckcontroltest::soxSine(folder, "second.wav", 2.0, 330.0));
    ASSERT_TRUE(first && first->trackData);
    ASSERT_TRUE(second && second->trackData);
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    const ulvo::refptr<TrackDeck> deck = makeTrackDeck(0, nullptr, map, nullptr, 1);
    // A reader job holds the worker's thread while both loads queue behind it.
    factory->blocking = true;
    ASSERT_TRUE(makeSparse(folder.filePath("held.mp3"), 10));
    const int callsBefore = factory->calls.load();
    worker->requestReaderCreation(ulvo::refptr<ReaderInfo>(new ReaderInfo(folder.filePath("held.mp3"))));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return factory->calls.load() == callsBefore + 1; }));
    for (const ulvo::refptr<ReaderInfo>& answer : { first, second }) {
        ulvo::refptr<DeckInfo> info(new DeckInfo);
        info->trackData = answer->trackData;
        info->trackDeck = deck;
        worker->requestLoadToTrackDeck(info);
    }
    factory->release();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return deckAnswers.size() == 2; }));
    // The build after the last answer is done once a call queued behind it returns.
    QMetaObject::invokeMethod(
        worker.get(), [] {}, Qt::BlockingQueuedConnection);
    EXPECT_EQ(deckAnswers[0]->status, TrackDeckControlLoadWorker::kSucceeded);
    EXPECT_EQ(deckAnswers[1]->status, TrackDeckControlLoadWorker::kSucceeded);
    EXPECT_EQ(deck->stretchersTakenAhead(), 0u) << "the first load built a stretcher that the second took";
    EXPECT_TRUE(deck->holdsSpareStretcher()) << "the newest load built none";
}

} // namespace
