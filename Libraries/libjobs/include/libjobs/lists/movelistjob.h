#pragma once
// Moves a list to another parent and to another position among its siblings:
// before, into or after a target list (no target: to the top level). The
// orderings of the lists of that type between the old and the new position
// shift by one to make room. result() tells whether anything moved and where
// the list is now.

#include "jobs/framework/job.h"

#include "library/models/insertlistoptions.h"

#include "librarian/errorcode.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace librarian
{
class Librarian;
} // namespace librarian

class MoveListJob : public Job
{
public:
    class Result
    {
    public:
        bool success() const { return m_success; }
        void setSuccess(bool success) { m_success = success; }
        // The path of the drive holding the list, then the list's path,
        // parents first and its title last.
        QStringList absolutePath() const { return m_absolutePath; }
        void setAbsolutePath(const QStringList& path) { m_absolutePath = path; }

    private:
        bool m_success = false;
        QStringList m_absolutePath;
    };

    // Title of the error a failed move reports.
    static const char* const kErrorTitle; // "Unable to move list"
    // The moved list could not be found again after changing its parent.
    static constexpr int kMovedListLost = 122;

    MoveListJob(const std::shared_ptr<librarian::Librarian>& librarian, long long listToMoveId, long long targetListId,
        InsertListOptions::Option insertOption, int ordering);

    Result result() const;

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    // Logs the warning, sets the error and the status Failed.
    void fail(const QString& message);
    void move(const ThreadWeaver::JobPointer& self, librarian::Librarian& librarian);

    std::weak_ptr<librarian::Librarian> m_librarian;
    long long m_listToMoveId;
    long long m_targetListId;
    InsertListOptions::Option m_insertOption;
    int m_ordering;
    mutable std::mutex m_resultMutex;
    Result m_result;
};
