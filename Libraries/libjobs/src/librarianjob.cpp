#include "libjobs/librarianjob.h"

#include "libjobs/libjobslogging.h"

#include "librarian/facade/librarian.h"

#include <utility>

LibrarianJob::LibrarianJob(const std::shared_ptr<librarian::Librarian>& librarian, Function function)
    : m_librarian(librarian)
    , m_function(std::move(function))
{
}

void LibrarianJob::requestAbort()
{
    Job::requestAbort();
    m_interruptor.interrupt();
}

void LibrarianJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (!librarian) {
        qCWarning(log_libjobs) << "Failed to lock the Librarian.";
        setStatus(Status_Failed);
        return;
    }
    if (shouldAbort(self)) {
        setStatus(Status_Aborted);
        return;
    }
    m_self = self;
    run(*librarian);
    m_self.clear();
}

void LibrarianJob::run(librarian::Librarian& librarian)
{
    if (m_function)
        m_function(librarian, *this);
}
