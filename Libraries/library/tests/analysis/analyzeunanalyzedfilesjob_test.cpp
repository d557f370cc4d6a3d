// The job that hands the library's unanalysed tracks to the analysis queue,
// on a real library and a real queue.

#include "analysis/analysisqueuetestsupport.h"

#include "library/analysis/analyzeunanalyzedfilesjob.h"

#include "jobs/framework/progress.h"

#include "librarian/perfdata/performancedata.h"

#include "testsupport/linelog.h"

#include <ThreadWeaver/Queue>

#include <mutex>
#include <string>
#include <vector>

namespace
{

using Status = ThreadWeaver::JobInterface::Status;

using Log = testsupport::LineLog;

class ProgressLog : public ulvoWeaver::ProgressInterface
{
public:
    void setProgress(const ThreadWeaver::JobPointer&, float progress) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_progress.push_back(progress);
    }
    void setProgressMessage(const ThreadWeaver::JobPointer&, const QString&) override { }
    std::vector<float> progress() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_progress;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<float> m_progress;
};

class AnalyzeUnanalyzedFilesJobTest : public analysistest::LibraryFixture
{
protected:
    // `count` tracks in the library, the first `analysed` of them analysed.
    std::vector<long long> tracks(int count, int analysed)
    {
        std::vector<librarian::Database::TrackWithPerformanceData> pairs;
        for (int i = 0; i < count; ++i) {
            auto track = std::make_shared<librarian::Track>();
            auto data = std::make_shared<librarian::PerformanceData>();
            const std::string name = "t" + std::to_string(i) + ".mp3";
            track->_path.setValue(computer.path().toStdString() + "/Music/" + name);
            track->_filename.setValue(name);
            if (i < analysed) {
                track->_isAnalyzed.setValue(true);
                data->_isAnalyzed.setValue(true);
            }
            pairs.emplace_back(track, data);
        }
        EXPECT_EQ(
            librarian->addTracksWithPerformanceData(pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor()),
            librarian::Ok);
        return librarian::Librarian::getUniversalIdsOfTracksWithPerformanceData(pairs);
    }

    // The queue's addTracks signals as "add ACTION: ID ...".
    static void logAdditions(const ulvo::refptr<AnalysisQueue>& queue, Log& log)
    {
        QObject::connect(
            queue.get(), &AnalysisQueue::addTracks, [&log](QVector<int64_t> given, AnalysisQueue::Action action) {
                std::string line = "add " + std::to_string(action) + ":";
                for (const int64_t id : given)
                    line += " " + std::to_string(id);
                log.add(line);
            });
    }

    static Status run(AnalyzeUnanalyzedFilesJob* job, ProgressLog& progress)
    {
        job->setProgressInterface(&progress);
        const ThreadWeaver::JobPointer pointer(job);
        ThreadWeaver::Queue queue;
        queue.enqueue(pointer);
        queue.finish();
        return pointer->status();
    }
};

TEST_F(AnalyzeUnanalyzedFilesJobTest, LibraryTracksGoToTheAnalysisQueue)
{
    const std::vector<long long> ids = tracks(4, 1);
    const ulvo::refptr<AnalysisQueue> queue(new AnalysisQueue(1, librarian, nullptr));
    Log log;
    logAdditions(queue, log);
    ProgressLog progress;
    EXPECT_EQ(run(new AnalyzeUnanalyzedFilesJob(librarian, queue), progress), Status::Status_Success);
    EXPECT_EQ(log.lines(),
        std::vector<std::string> {
            "add 0: " + std::to_string(ids[1]) + " " + std::to_string(ids[2]) + " " + std::to_string(ids[3]) });
    EXPECT_EQ(progress.progress(), (std::vector<float> { 0.0f, 1.0f }));
}

TEST_F(AnalyzeUnanalyzedFilesJobTest, EmptySetIsHandedOverToo)
{
    tracks(2, 2);
    const ulvo::refptr<AnalysisQueue> queue(new AnalysisQueue(1, librarian, nullptr));
    Log log;
    logAdditions(queue, log);
    ProgressLog progress;
    EXPECT_EQ(run(new AnalyzeUnanalyzedFilesJob(librarian, queue), progress), Status::Status_Success);
    EXPECT_EQ(log.lines(), std::vector<std::string> { "add 0:" });
}

TEST_F(AnalyzeUnanalyzedFilesJobTest, GoneQueueGetsNothing)
{
    tracks(2, 0);
    ulvo::refptr<AnalysisQueue> queue(new AnalysisQueue(1, librarian, nullptr));
    auto* job = new AnalyzeUnanalyzedFilesJob(librarian, queue);
    queue = nullptr;
    ProgressLog progress;
    EXPECT_EQ(run(job, progress), Status::Status_Success);
    EXPECT_EQ(progress.progress(), (std::vector<float> { 0.0f, 1.0f }));
}

} // namespace
