#pragma once
// Removes the lists of one type at a path, with every list below them, from
// the libraries of a kind: on one drive, or (no drive path) on every drive.

#include "jobs/framework/job.h"

#include "librarian/database.h"
#include "librarian/errorcode.h"
#include "librarian/listtype.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

namespace librarian
{
class Librarian;
} // namespace librarian

class RemoveListJob : public Job
{
public:
    RemoveListJob(std::shared_ptr<librarian::Librarian> librarian, const QStringList& listPath,
        librarian::EListType listType, librarian::EDatabaseType databaseType, const QString& devicePath);

    // The library's answer once the job has run (NoDeviceGiven for a drive
    // path without a drive).
    librarian::EErrorCode resultCode() const { return m_resultCode; }

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    std::shared_ptr<librarian::Librarian> m_librarian;
    QStringList m_listPath;
    librarian::EListType m_listType;
    librarian::EDatabaseType m_databaseType;
    QString m_devicePath;
    std::atomic<librarian::EErrorCode> m_resultCode { librarian::Ok };
};
