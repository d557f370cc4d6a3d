#include "libjobs/lists/createlistjob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"

#include <QStringList>

const char* const CreateListJob::kErrorTitle = "Unable to create list";

CreateListJob::CreateListJob(std::shared_ptr<librarian::Librarian> librarian,
    std::shared_ptr<librarian::Database> database, std::vector<std::string> listPath, librarian::EListType listType,
    bool isFolder, bool makeTitleUnique)
    : m_librarian(std::move(librarian))
    , m_database(std::move(database))
    , m_listPath(std::move(listPath))
    , m_listType(listType)
    , m_isFolder(isFolder)
    , m_makeTitleUnique(makeTitleUnique)
{
}

void CreateListJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    if (!m_database || !m_librarian) {
        static const char* const kLostDatabase = "Unable to create list: lost track of database.";
        qCWarning(log_libjobs) << "virtual void CreateListJob::run(ThreadWeaver::JobPointer, "
                                  "ThreadWeaver::Thread *)"
                               << kLostDatabase;
        // Nothing was created: the user must not see it as done.
        setError(QString::fromLatin1(kErrorTitle), QString::fromLatin1(kLostDatabase));
        setStatus(Status_Failed);
        return;
    }
    LibraryJobs::reportProgress(*this, self, LibraryJobs::kIndeterminateProgress);
    if (const std::shared_ptr<librarian::Device> device = m_librarian->getDeviceOfDatabase(*m_database))
        if (DrivesInUseInterface* drives = resourceLockInterface())
            drives->jobUsingDrive(self, QString::fromStdString(device->getPath()));

    librarian::List created;
    const librarian::EErrorCode result
        = m_librarian->createList(m_listType, m_database, m_listPath, m_isFolder, created, m_makeTitleUnique);
    if (result != librarian::Ok) {
        qCDebug(log_libjobs).nospace() << "Failed to create new list "
                                       << (m_listPath.empty() ? QStringLiteral("NO NAME")
                                                              : QString::fromStdString(m_listPath.back()))
                                       << ". Error code: " << result;
        if (result == librarian::ListParentNotAFolder) {
            QStringList titles;
            for (const std::string& title : m_listPath)
                titles.append(QString::fromStdString(title));
            setError(QString::fromLatin1(kErrorTitle),
                QStringLiteral("%1 cannot be made: only playlist folders hold lists, and a list above it is a "
                               "playlist.")
                    .arg(titles.join(QLatin1Char('/'))));
        }
        setStatus(Status_Failed);
        return;
    }
    setStatus(Status_Success);
}
