// The analysis queue on its own thread over a real library and real analyser
// processes: tracks are analysed at most a few at a time and their results
// stored; tracks that cannot be analysed leave without stalling the run;
// files that fail for good are marked and passed over until they change; a
// batch of a whole library joins the waiting tracks in linear time.
#include "analysisqueuetestsupport.h"

#include "library/analysis/analysisfailuremark.h"

#include "librarian/perfdata/performancedata.h"

#include "testsupport/logcapture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include <signal.h>
#include <time.h>

namespace
{

using namespace analysistest;

// What the queue reported, recorded on the queue thread.
struct Reports {
    std::mutex mutex;
    QStringList started;
    QStringList finished;
    QStringList failed;
    QStringList stopped;
    QStringList skipped;
    QStringList failedForGood;
    std::vector<double> overall;
    std::atomic<int> finishedRuns { 0 };
    std::atomic<std::size_t> maxInProgress { 0 };

    void attach(AnalysisQueue* queue)
    {
        const auto record = [this](QStringList& list, const QString& path) {
            const std::lock_guard<std::mutex> lock(mutex);
            list.append(path);
        };
        QObject::connect(queue, &AnalysisQueue::trackAnalysisStarted, [this, queue, record](QString path) {
            record(started, path);
            std::size_t running = queue->numberOfTracksInProgress();
            std::size_t seen = maxInProgress.load();
            while (running > seen && !maxInProgress.compare_exchange_weak(seen, running)) { }
        });
        QObject::connect(
            queue, &AnalysisQueue::trackAnalysisFinished, [this, record](QString path) { record(finished, path); });
        QObject::connect(
            queue, &AnalysisQueue::trackAnalysisFailed, [this, record](QString path) { record(failed, path); });
        QObject::connect(
            queue, &AnalysisQueue::trackAnalysisStopped, [this, record](QString path) { record(stopped, path); });
        QObject::connect(
            queue, &AnalysisQueue::trackAnalysisSkipped, [this, record](QString path) { record(skipped, path); });
        QObject::connect(queue, &AnalysisQueue::trackAnalysisFailedForGood,
            [this, record](QString path) { record(failedForGood, path); });
        QObject::connect(queue, &AnalysisQueue::analysisProgress, [this](double progress) {
            const std::lock_guard<std::mutex> lock(mutex);
            overall.push_back(progress);
        });
        QObject::connect(queue, &AnalysisQueue::analysisFinished, [this] { ++finishedRuns; });
    }
    int count(const QStringList& list)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return list.size();
    }
};

class AnalysisQueueTest : public LibraryFixture
{
protected:
    void SetUp() override { startAnalysers(2); }

    std::unique_ptr<QueueOnThread> startQueue(std::size_t maximum = AnalysisQueue::kDefaultMaximumInProgress)
    {
        auto queue = std::make_unique<QueueOnThread>(maximum, librarian, factory);
        reports.attach(queue->queue.get());
        return queue;
    }

    // Says where a run stood when it did not end in time.
    ::testing::AssertionResult runFinished(int runs = 1)
    {
        if (pumpUntil([&] { return reports.finishedRuns.load() >= runs; }, std::chrono::seconds(120)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "runs ended " << reports.finishedRuns.load() << " of " << runs << "; tracks started "
            << reports.count(reports.started) << ", finished " << reports.count(reports.finished) << ", failed "
            << reports.count(reports.failed) << ", stopped " << reports.count(reports.stopped) << ", skipped "
            << reports.count(reports.skipped) << "; analyser jobs queued " << manager->queuedJobCount() << ", active "
            << manager->activeJobCount() << ", idle analysers " << manager->idleAnalyzerCount();
    }

    // A file of these bytes added to the library as an audio track with an
    // empty performance-data record, as the program adds files; its universal id.
    std::int64_t addFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = computer.path() + "/Music/" + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        auto track = std::make_shared<librarian::Track>();
        track->_path.setValue(path.toStdString());
        track->_filename.setValue(name.toStdString());
        track->_trackType.setValue(1);
        std::vector<librarian::Database::TrackWithPerformanceData> added { { track,
            std::make_shared<librarian::PerformanceData>() } };
        EXPECT_EQ(
            librarian->addTracksWithPerformanceData(added, librarian::NormalDatabase, librarian::DatabaseInterruptor()),
            librarian::Ok)
            << name.toStdString();
        return track->getUniversalId();
    }

    // The track's failure mark as the library holds it (written on the save pool).
    std::optional<std::int64_t> mark(std::int64_t universalId) const
    {
        const std::shared_ptr<librarian::Track> track = librarian->getTrackByUniversalId(universalId);
        return track ? analysisfailuremark::read(*track) : std::nullopt;
    }
    bool markSettles(std::int64_t universalId, const std::optional<std::int64_t>& expected)
    {
        return pumpUntil([&] { return allJobsDone() && mark(universalId) == expected; });
    }

    Reports reports;
};

TEST(AnalysisQueueProgressTest, FinishedTracksCountWholeAndRunningOnesTheirShare)
{
    struct Case {
        const char* name;
        double running;
        std::int64_t total;
        std::size_t waiting;
        std::size_t inProgress;
        std::optional<double> expected;
    };
    const Case cases[] = {
        { "2 finished, 0.5 and 0.25 running, 1 waiting", 0.75, 5, 1, 2, 0.55 },
        { "nothing finished yet", 0.0, 3, 2, 1, 0.0 },
        { "all finished", 0.0, 4, 0, 0, 1.0 },
        { "the total after a stop", 0.5, 0, 0, 1, std::nullopt },
        { "counts that moved on since", 0.9, 2, 0, 0, 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<double> progress
            = AnalysisQueue::overallProgress(c.running, c.total, c.waiting, c.inProgress);
        ASSERT_EQ(progress.has_value(), c.expected.has_value());
        if (progress) {
            EXPECT_DOUBLE_EQ(*progress, *c.expected);
        }
    }
}

TEST(AnalysisQueuePathTest, AFolderHoldsItsOwnFilesOnly)
{
    struct Case {
        const char* path;
        const char* folder;
        bool below;
    };
    const Case cases[] = {
        { "/media/usb/a.wav", "/media/usb", true },
        { "/media/usb/a.wav", "/media/usb/", true },
        { "/media/usb2/a.wav", "/media/usb", false },
        { "/media/usb/a.wav", "/media/usb/a.wav", true },
        { "/media/usb/a.wav", "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnalysisQueue::isPathAtOrBelow(c.path, c.folder), c.below) << c.path << " in " << c.folder;
}

TEST_F(AnalysisQueueTest, EightTracksAreAnalysedFiveAtATimeAndStored)
{
    QVector<int64_t> ids;
    for (int i = 0; i < 8; ++i)
        ids.append(addClickTrack(QStringLiteral("click%1.wav").arg(i)));
    const auto run = startQueue();
    emit run->queue->addTracks(ids, AnalysisQueue::Analyze);
    ASSERT_TRUE(runFinished());

    EXPECT_EQ(reports.count(reports.finished), 8);
    EXPECT_EQ(reports.count(reports.failed), 0);
    EXPECT_LE(reports.maxInProgress.load(), 5u);
    EXPECT_GE(reports.maxInProgress.load(), 2u) << "more than one track at a time";
    EXPECT_EQ(run->queue->numberOfAnalyzedTracks(), 8u);
    EXPECT_EQ(run->queue->numberOfTracksInProgress(), 0u);
    EXPECT_EQ(run->queue->numberOfTracksToAnalyze(), 0u);
    {
        const std::lock_guard<std::mutex> lock(reports.mutex);
        ASSERT_FALSE(reports.overall.empty());
        EXPECT_TRUE(
            std::all_of(reports.overall.begin(), reports.overall.end(), [](double p) { return p >= 0.0 && p <= 1.0; }));
    }

    ASSERT_TRUE(pumpUntil([&] { return allJobsDone(); }));
    for (const int64_t id : ids) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(pumpUntil([&] { return stored(id).analysed; }));
        const StoredAnalysis analysis = stored(id);
        EXPECT_EQ(analysis.beatDataBytes, 129);
        EXPECT_EQ(analysis.trackDataBytes, 28);
    }

    // Asked again, the analysed tracks finish at once without an analysis.
    const int startedBefore = reports.count(reports.started);
    emit run->queue->addTracks(ids.mid(0, 2), AnalysisQueue::Analyze);
    ASSERT_TRUE(runFinished(2));
    EXPECT_EQ(reports.count(reports.started), startedBefore);
    EXPECT_EQ(reports.count(reports.finished), 10);
    EXPECT_EQ(run->queue->numberOfAnalyzedTracks(), 2u);
}

TEST_F(AnalysisQueueTest, TracksThatCannotBeAnalysedLeaveAndTheRunEnds)
{
    const int64_t good = addClickTrack(QStringLiteral("good.wav"));
    const int64_t missing = addClickTrack(QStringLiteral("missing.wav"));
    QFile::remove(computer.path() + "/Music/missing.wav");
    const int64_t drumSet = addClickTrack(QStringLiteral("drums.wav"), 4.0, 2);
    const int64_t unknown = 999999;
    struct Case {
        const char* name;
        QVector<int64_t> ids;
        int analysed;
    };
    const Case cases[] = {
        { "a missing file", { missing }, 0 },
        { "a drum set", { drumSet }, 0 },
        { "an unknown id", { unknown }, 0 },
        { "all of them before a good track", { -1, unknown, drumSet, missing, good }, 1 },
    };
    const auto run = startQueue(1);
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        emit run->queue->addTracks(c.ids, AnalysisQueue::Analyze);
        ++runs;
        ASSERT_TRUE(runFinished(runs));
        EXPECT_EQ(run->queue->numberOfAnalyzedTracks(), static_cast<std::size_t>(c.analysed));
        EXPECT_EQ(run->queue->numberOfTracksInProgress(), 0u);
        EXPECT_EQ(run->queue->numberOfTracksToAnalyze(), 0u);
        for (const int64_t id : { unknown, static_cast<int64_t>(-1) }) {
            if (!c.ids.contains(id))
                continue;
            const QString warning = QStringLiteral("Failed to get track from librarian by universal id %1").arg(id);
            EXPECT_EQ(log.messages().filter(warning).size(), 1) << log.messages().join('\n').toStdString();
        }
    }
    EXPECT_EQ(reports.count(reports.finished), 1);
}

TEST_F(AnalysisQueueTest, AFileDeletedDuringItsAnalysisFailsAndTheRunEnds)
{
    const int64_t id = addClickTrack(QStringLiteral("vanishing.wav"), 20.0);
    const QString path = computer.path() + "/Music/vanishing.wav";
    const auto run = startQueue();
    std::atomic<bool> deleted { false };
    QObject::connect(run->queue.get(), &AnalysisQueue::trackAnalysisStarted, [&](QString) {
        QFile::remove(path);
        deleted = true;
    });
    emit run->queue->addTracks({ id }, AnalysisQueue::Analyze);
    ASSERT_TRUE(runFinished());
    EXPECT_TRUE(deleted.load());
    EXPECT_EQ(reports.count(reports.finished), 1) << "a track that ends in any way is reported finished";
    EXPECT_EQ(run->queue->numberOfTracksInProgress(), 0u);
    EXPECT_FALSE(stored(id).analysed);
}

TEST_F(AnalysisQueueTest, AStopEmptiesTheQueueAndEveryCountIsZero)
{
    QVector<int64_t> ids;
    for (int i = 0; i < 4; ++i)
        ids.append(addClickTrack(QStringLiteral("long%1.wav").arg(i), 60.0));
    const auto run = startQueue(2);
    emit run->queue->addTracks(ids, AnalysisQueue::Analyze);
    ASSERT_TRUE(pumpUntil([&] { return reports.count(reports.started) >= 1; }));
    emit run->queue->stopAnalysis();
    ASSERT_TRUE(runFinished());
    ASSERT_TRUE(pumpUntil([&] { return run->queue->numberOfTracksInProgress() == 0; }));
    EXPECT_EQ(run->queue->numberOfTracksToAnalyze(), 0u);
    EXPECT_EQ(run->queue->numberOfAnalyzedTracks(), 0u);
    EXPECT_EQ(run->queue->totalNumberOfTracksToAnalyze(), 0);
    EXPECT_EQ(reports.count(reports.finished), 0);
}

TEST_F(AnalysisQueueTest, RemovedTracksLeaveAndTheirAnalysisIsAborted)
{
    const int64_t first = addClickTrack(QStringLiteral("first.wav"), 60.0);
    const int64_t second = addClickTrack(QStringLiteral("second.wav"), 60.0);
    const auto run = startQueue(1);
    emit run->queue->addTracks({ first, second }, AnalysisQueue::Analyze);
    ASSERT_TRUE(pumpUntil([&] { return reports.count(reports.started) >= 1; }));
    emit run->queue->removeTracks({ first, second });
    ASSERT_TRUE(runFinished());
    ASSERT_TRUE(pumpUntil([&] { return reports.count(reports.stopped) == 1; }));
    EXPECT_EQ(run->queue->numberOfTracksInProgress(), 0u);
    EXPECT_EQ(run->queue->numberOfTracksToAnalyze(), 0u);
    EXPECT_EQ(reports.count(reports.finished), 0);
}

TEST_F(AnalysisQueueTest, ReAnalysisReplacesTheStoredResults)
{
    const int64_t id = addClickTrack(QStringLiteral("again.wav"));
    const auto run = startQueue();
    emit run->queue->addTracks({ id }, AnalysisQueue::Analyze);
    ASSERT_TRUE(runFinished());
    ASSERT_TRUE(pumpUntil([&] { return allJobsDone() && stored(id).analysed; }));
    emit run->queue->addTracks({ id }, AnalysisQueue::ReAnalyze);
    ASSERT_TRUE(runFinished(2));
    EXPECT_EQ(reports.count(reports.started), 2) << "analysed again, not taken as analysed";
    ASSERT_TRUE(pumpUntil([&] { return allJobsDone() && stored(id).analysed; }));
    EXPECT_EQ(stored(id).beatDataBytes, 129);
}

TEST_F(AnalysisQueueTest, FilesThatFailForGoodAreMarkedAndPassedOverUntilTheyChange)
{
    const QString path = computer.path() + "/Music/notaudio.wav";
    const int64_t id = addFile(QStringLiteral("notaudio.wav"), QByteArray("these bytes are no audio\n").repeated(200));
    const int64_t good = addClickTrack(QStringLiteral("good.wav"));
    const auto run = startQueue();
    emit run->queue->addTracks({ id, good }, AnalysisQueue::Analyze);
    ASSERT_TRUE(runFinished());
    EXPECT_EQ(reports.failedForGood, QStringList { path });
    EXPECT_EQ(reports.failed, QStringList { path });
    EXPECT_EQ(run->queue->numberOfAnalyzedTracks(), 2u) << "a failed track counts as done";
    ASSERT_TRUE(markSettles(id, analysisfailuremark::fingerprintOf(path)));
    EXPECT_FALSE(mark(good).has_value());

    const auto modifiedTime = [&path] { return QFileInfo(path).lastModified(); };
    const auto setModifiedTime = [&path](const QDateTime& time) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFile::FileModificationTime));
    };
    const auto grow = [&] {
        const QDateTime before = modifiedTime();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("more bytes");
        file.close();
        setModifiedTime(before);
    };
    const auto becomeAudio = [&path] {
        QFile::remove(path);
        writeClickTrack(path);
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        AnalysisQueue::Action action;
        bool retry;
        bool analysed; // else passed over, the analyser never asked
        bool failsForGood;
    };
    const Case cases[] = {
        { "the same file", [] {}, AnalysisQueue::Analyze, false, false, false },
        { "the same file, failed ones tried again", [] {}, AnalysisQueue::Analyze, true, true, true },
        { "the same file analysed again on request", [] {}, AnalysisQueue::ReAnalyze, false, true, true },
        { "a later modification time", [&] { setModifiedTime(modifiedTime().addSecs(3600)); }, AnalysisQueue::Analyze,
            false, true, true },
        { "a larger file, modified at the same time", grow, AnalysisQueue::Analyze, false, true, true },
        { "the same file once more", [] {}, AnalysisQueue::Analyze, false, false, false },
        { "the file became audio", becomeAudio, AnalysisQueue::Analyze, false, true, false },
    };
    int runs = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const int started = reports.count(reports.started);
        const int skipped = reports.count(reports.skipped);
        const int forGood = reports.count(reports.failedForGood);
        emit run->queue->setRetryFailedTracks(c.retry);
        emit run->queue->addTracks({ id }, c.action);
        ASSERT_TRUE(runFinished(++runs));
        EXPECT_EQ(reports.count(reports.started) - started, c.analysed ? 1 : 0)
            << "the analyser is asked only for files that may analyse";
        EXPECT_EQ(reports.count(reports.skipped) - skipped, c.analysed ? 0 : 1);
        EXPECT_EQ(reports.count(reports.failedForGood) - forGood, c.failsForGood ? 1 : 0);
        const std::optional<std::int64_t> expected
            = c.failsForGood || !c.analysed ? analysisfailuremark::fingerprintOf(path) : std::nullopt;
        EXPECT_TRUE(markSettles(id, expected)) << "the mark names the file as it is";
    }
    EXPECT_TRUE(stored(id).analysed);
}

TEST_F(AnalysisQueueTest, AnAnalyserThatDiesLeavesNoMark)
{
    const int64_t id = addClickTrack(QStringLiteral("long.wav"), 300.0);
    const auto run = startQueue();
    emit run->queue->addTracks({ id }, AnalysisQueue::Analyze);
    ASSERT_TRUE(pumpUntil([&] { return reports.count(reports.started) == 1; }));
    for (const qint64 pid : manager->analyzerProcessIds())
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(runFinished());
    EXPECT_EQ(reports.count(reports.failed), 1);
    EXPECT_EQ(reports.count(reports.failedForGood), 0);
    pumpUntil([this] { return allJobsDone(); });
    EXPECT_FALSE(mark(id).has_value());

    // Tried again on the next request.
    emit run->queue->addTracks({ id }, AnalysisQueue::Analyze);
    ASSERT_TRUE(pumpUntil([&] { return reports.count(reports.started) == 2; }, std::chrono::seconds(120)));
    emit run->queue->stopAnalysis();
    ASSERT_TRUE(runFinished(2));
    EXPECT_EQ(reports.count(reports.skipped), 0);
    pumpUntil([this] { return allJobsDone(); });
    EXPECT_FALSE(mark(id).has_value()) << "nor does a stop";
}

// The queue with its one place for a track in progress taken, so that what
// is added waits; on the test thread, which handles none of its replies.
class AnalysisQueueBatchTest : public LibraryFixture
{
protected:
    // Processor nanoseconds this thread took for a batch of `count` new ids
    // (and `count` / 4 given again) joining `count` waiting ones: the join
    // runs on the calling thread, and its own processor time leaves out what
    // a busy machine kept it waiting for a processor.
    qint64 joiningTime(int count)
    {
        const ulvo::refptr<AnalysisQueue> queue(new AnalysisQueue(1, librarian, nullptr));
        queue->onAddTracks({ heldTrack }, AnalysisQueue::Analyze);
        EXPECT_EQ(queue->numberOfTracksInProgress(), 1U);
        queue->onAddTracks(idsFrom(0, count), AnalysisQueue::Analyze);
        QVector<int64_t> batch = idsFrom(count, count);
        batch += idsFrom(0, count / 4);
        const qint64 before = threadProcessorNanoseconds();
        queue->onAddTracks(batch, AnalysisQueue::Analyze);
        const qint64 elapsed = threadProcessorNanoseconds() - before;
        EXPECT_EQ(queue->numberOfTracksToAnalyze(), static_cast<std::size_t>(2 * count));
        queue->onStopAnalysis();
        return elapsed;
    }

    static qint64 threadProcessorNanoseconds()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    // Ids no library holds, as a batch of a library being read may carry.
    static QVector<int64_t> idsFrom(int first, int count)
    {
        QVector<int64_t> ids;
        ids.reserve(count);
        for (int i = 0; i < count; ++i)
            ids.append(kUnknownIds + first + i);
        return ids;
    }

    static constexpr int64_t kUnknownIds = int64_t(1) << 40;
    const int64_t heldTrack = addTrackRecord();

private:
    int64_t addTrackRecord()
    {
        auto track = std::make_shared<librarian::Track>();
        track->_path.setValue(computer.path().toStdString() + "/Music/held.wav");
        track->_filename.setValue("held.wav");
        track->_trackType.setValue(1);
        EXPECT_EQ(librarian->addTrack(*track), librarian::Ok);
        return track->getUniversalId();
    }
};

// A batch of a whole library joins in time linear in the batch and the
// waiting tracks: four times as many of both take about four times as long,
// where comparing each id with every waiting one took sixteen times. The
// fastest of a few runs of each size is compared, in the thread's own
// processor time, which a loaded machine moves least.
TEST_F(AnalysisQueueBatchTest, ABatchJoinsTheWaitingTracksInLinearTime)
{
    constexpr int kSmall = 12500;
    constexpr int kRuns = 5;
    qint64 small = std::numeric_limits<qint64>::max();
    qint64 large = std::numeric_limits<qint64>::max();
    for (int run = 0; run < kRuns; ++run) {
        small = std::min(small, joiningTime(kSmall));
        large = std::min(large, joiningTime(4 * kSmall));
    }
    const double ratio = static_cast<double>(large) / static_cast<double>(std::max<qint64>(small, 1));
    EXPECT_LT(ratio, 10.0) << "joining " << kSmall << " ids took " << small / 1000 << " us, " << 4 * kSmall << " ids "
                           << large / 1000 << " us: " << ratio << " times as long";
}

// The program quits: a closed queue takes no more tracks in (a whole
// library's batch arriving then changes nothing) and starts none of the
// waiting ones, so its thread ends without library work.
TEST_F(AnalysisQueueBatchTest, AClosedQueueTakesNothingMoreIn)
{
    const ulvo::refptr<AnalysisQueue> queue(new AnalysisQueue(1, librarian, nullptr));
    queue->onAddTracks({ heldTrack }, AnalysisQueue::Analyze);
    queue->onAddTracks(idsFrom(0, 1000), AnalysisQueue::Analyze);
    ASSERT_EQ(queue->numberOfTracksToAnalyze(), 1000U);
    EXPECT_FALSE(queue->closing());
    queue->close();
    EXPECT_TRUE(queue->closing());
    queue->onAddTracks(idsFrom(1000, 50000), AnalysisQueue::Analyze);
    EXPECT_EQ(queue->numberOfTracksToAnalyze(), 1000U);
    queue->onStopAnalysis();
    EXPECT_EQ(queue->numberOfTracksToAnalyze(), 0U);
}

} // namespace
