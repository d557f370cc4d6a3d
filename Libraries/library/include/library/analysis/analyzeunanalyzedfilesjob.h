#pragma once
// Finds the library's unanalysed tracks and hands them to the analysis
// queue, which analyses them a few at a time.

#include "jobs/framework/job.h"

#include "ulvo/refcounted.h"

#include <memory>

namespace librarian
{
class Librarian;
} // namespace librarian

class AnalysisQueue;

class AnalyzeUnanalyzedFilesJob : public Job
{
public:
    // Keeps the queue weakly: a queue gone by the time the job runs gets nothing.
    AnalyzeUnanalyzedFilesJob(
        std::shared_ptr<librarian::Librarian> librarian, const ulvo::refptr<AnalysisQueue>& queue);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    const std::shared_ptr<librarian::Librarian> m_librarian;
    const ulvo::weakptr<AnalysisQueue> m_queue;
};
