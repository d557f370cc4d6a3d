#include "libjobs/lists/movelistjob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"

#include <algorithm>
#include <string>
#include <vector>

const char* const MoveListJob::kErrorTitle = "Unable to move list";

namespace
{

const char* const kRunSignature = "virtual void MoveListJob::run(ThreadWeaver::JobPointer, ThreadWeaver::Thread *)";

std::vector<std::string> withoutLast(std::vector<std::string> path)
{
    if (!path.empty())
        path.pop_back();
    return path;
}

} // namespace

MoveListJob::MoveListJob(const std::shared_ptr<librarian::Librarian>& librarian, long long listToMoveId,
    long long targetListId, InsertListOptions::Option insertOption, int ordering)
    : m_librarian(librarian)
    , m_listToMoveId(listToMoveId)
    , m_targetListId(targetListId)
    , m_insertOption(insertOption)
    , m_ordering(ordering)
{
}

MoveListJob::Result MoveListJob::result() const
{
    const std::lock_guard<std::mutex> lock(m_resultMutex);
    return m_result;
}

void MoveListJob::fail(const QString& message)
{
    qCWarning(log_libjobs).noquote() << message;
    setError(QString::fromLatin1(kErrorTitle), message);
    setStatus(Status_Failed);
}

void MoveListJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    // Held for the whole run, never while the job waits in the queue.
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (!librarian) {
        LibraryJobs::reportProgress(*this, self, 1.0f);
        return;
    }
    try {
        move(self, *librarian);
    } catch (const librarian::exception& error) {
        // A stored list path the library cannot read (a foreign file).
        fail(QStringLiteral("Unable to move list: %1 (error code %2)")
                 .arg(QString::fromUtf8(error.what()))
                 .arg(error.code()));
    }
}

void MoveListJob::move(const ThreadWeaver::JobPointer& self, librarian::Librarian& librarian)
{
    std::shared_ptr<librarian::List> list = librarian.getListByUniqueListId(m_listToMoveId);
    const std::shared_ptr<librarian::List> target = librarian.getListByUniqueListId(m_targetListId);
    const QString signature = QString::fromLatin1(kRunSignature) + QLatin1Char(' ');
    if (!list)
        return fail(signature + QStringLiteral("Unable to move list: nothing to move."));
    const std::shared_ptr<librarian::Database> database = list->getDatabase();
    if (!database)
        return fail(signature + QStringLiteral("Unable to move list: list to move does not have a database."));
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
        = database->getDatabaseConnectionMetaData();
    if (!connection)
        return fail(signature + QStringLiteral("Unable to move list: unable to establish database connection."));
    LibraryJobs::reportProgress(*this, self, LibraryJobs::kIndeterminateProgress);

    const bool sameList = target && (target == list || target->getUniqueId() == list->getUniqueId());
    bool changedParent = false;
    bool positioned = false;
    if (!sameList) {
        const std::vector<std::string> oldParent = withoutLast(list->getListPath());
        std::vector<std::string> newParent;
        if (target)
            newParent = m_insertOption == InsertListOptions::Into ? target->getListPath()
                                                                  : withoutLast(target->getListPath());
        const librarian::EListType moveType = target ? target->getType() : list->getType();
        const std::shared_ptr<librarian::Device> device
            = oldParent == newParent ? nullptr : librarian.getDeviceOfDatabase(*database);
        if (device) {
            const librarian::EErrorCode moved = librarian.moveListByListPathToListPathOnDevice(
                device, list->getType(), list->getListPath(), moveType, newParent, database->getDatabaseType());
            if (moved != librarian::Ok)
                return fail(QStringLiteral("Unable to move list to new parent. ErrorCode: %1").arg(moved));
            list = librarian.getListByUniqueListId(m_listToMoveId);
            if (!list)
                return fail(QStringLiteral("Unable to move list to new parent. ErrorCode: %1").arg(kMovedListLost));
            changedParent = true;
        }

        const int current = list->_ordering.isNull() ? librarian::List::kInvalidOrdering : list->_ordering.getValue();
        if (current != m_ordering) {
            const int amount = m_ordering < current ? 1 : -1;
            const librarian::EErrorCode shifted = librarian::List::incrementOrdering(
                *connection, list->getType(), amount, std::min(current, m_ordering), std::max(current, m_ordering));
            if (shifted != librarian::Ok) {
                fail(QStringLiteral("Unable to move list. ErrorCode: %1").arg(shifted));
            } else {
                list->_ordering.setValue(m_ordering);
                const librarian::EErrorCode saved = list->update();
                if (saved != librarian::Ok)
                    fail(QStringLiteral("Unable to move list to final position. ErrorCode: %1").arg(saved));
                else
                    positioned = true;
            }
        }
    }

    if (positioned || changedParent) {
        QStringList path;
        if (const std::shared_ptr<librarian::Device> device = librarian.getDeviceOfDatabase(*database))
            path.append(QString::fromStdString(device->getPath()));
        else
            path.append(QString::fromStdString(librarian.getDriveMountPoint(database->getPathToDatabase()).string()));
        for (const std::string& element : list->getListPath())
            path.append(QString::fromUtf8(element.data(), static_cast<int>(element.size())));
        const std::lock_guard<std::mutex> lock(m_resultMutex);
        m_result.setSuccess(true);
        m_result.setAbsolutePath(path);
    }
    LibraryJobs::reportProgress(*this, self, 1.0f);
}
