#include "library/analysis/analyzeunanalyzedfilesjob.h"

#include "library/analysis/analysisqueue.h"

#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"

#include <QVector>

#include <utility>

AnalyzeUnanalyzedFilesJob::AnalyzeUnanalyzedFilesJob(
    std::shared_ptr<librarian::Librarian> librarian, const ulvo::refptr<AnalysisQueue>& queue)
    : m_librarian(std::move(librarian))
    , m_queue(queue)
{
}

void AnalyzeUnanalyzedFilesJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    reportProgress(self, 0.0f);
    const ulvo::refptr<AnalysisQueue> queue = m_queue.lock();
    if (queue && m_librarian) {
        const std::shared_ptr<librarian::TrackCollection> tracks
            = m_librarian->getAllUnanalyzedTracks(librarian::NormalDatabase, librarian::TrackCollectionWholeDatabase);
        // An empty set is handed over too; no collection means the search failed.
        if (tracks) {
            const std::vector<long long> ids = tracks->getData();
            emit queue->addTracks(QVector<int64_t>(ids.begin(), ids.end()), AnalysisQueue::Analyze);
        }
    }
    reportProgress(self, 1.0f);
}
