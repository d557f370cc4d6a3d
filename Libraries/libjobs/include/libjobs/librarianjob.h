#pragma once
// The smallest library job: one function run with the librarian locked. The
// job never keeps the library alive; when it is gone by the time the job
// runs, the job fails without calling the function.

#include "jobs/framework/job.h"

#include "librarian/databaseinterruptor.h"

#include <functional>
#include <memory>

namespace librarian
{
class Librarian;
} // namespace librarian

class LibrarianJob : public Job
{
public:
    // The second argument is the job itself, so the function can poll the
    // abort flag, report progress and hand interruptor() to long queries.
    using Function = std::function<void(librarian::Librarian&, ThreadWeaver::Job&)>;

    LibrarianJob(const std::shared_ptr<librarian::Librarian>& librarian, Function function);

    // Sets the abort flag and stops the statements run with interruptor().
    void requestAbort() override;
    // Copies share one state: a query given a copy stops when the job aborts.
    librarian::DatabaseInterruptor interruptor() const { return m_interruptor; }
    // The job's own pointer while it runs (for progress reports and drive use).
    ThreadWeaver::JobPointer self() const { return m_self; }

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;
    // Calls the function (nothing when it is empty); subclasses may override
    // this instead of passing a function.
    virtual void run(librarian::Librarian& librarian);

private:
    std::weak_ptr<librarian::Librarian> m_librarian;
    Function m_function;
    librarian::DatabaseInterruptor m_interruptor;
    ThreadWeaver::JobPointer m_self;
};
