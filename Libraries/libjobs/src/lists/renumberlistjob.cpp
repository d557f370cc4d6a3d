#include "libjobs/lists/renumberlistjob.h"

#include "libjobs/libraryjobconventions.h"

#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"

#include <QJsonObject>

const char* const RenumberListJob::kErrorTitle = "Re-number track order failed";

RenumberListJob::RenumberListJob(std::shared_ptr<librarian::TrackCollection> collection)
    : m_collection(std::move(collection))
{
}

void RenumberListJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    LibraryJobs::reportProgress(*this, self, LibraryJobs::kIndeterminateProgress);
    if (!m_collection || !m_collection->isPlaylistBased())
        return;
    const std::shared_ptr<librarian::List> list = m_collection->getList();
    if (!list)
        return;
    if (list->renumberByOrder(m_collection) != librarian::Ok) {
        setError(QJsonObject { { QString::fromLatin1(JobErrorKeys::kKeyTitle), QString::fromLatin1(kErrorTitle) } });
        setStatus(Status_Failed);
    }
}
