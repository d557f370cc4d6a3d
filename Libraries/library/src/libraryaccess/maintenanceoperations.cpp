// The runner's maintenance operations and their bodies.
#include "library/libraryaccess/asynchronouslibrarianrunner.h"

#include "library/libraryaccess/maintenanceoperationbodies.h"
#include "library/libraryaccess/operationtask.h"

#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"

#include <QDir>
#include <QDirIterator>
#include <QThreadPool>

#include <mutex>
#include <utility>

namespace ulvoLibraryAccess
{

bool _cleanupDatabasesInParallel(const std::weak_ptr<librarian::Librarian>& librarian)
{
    static std::mutex ownLock;
    const std::lock_guard<std::mutex> lock(ownLock);
    const auto strong = librarian.lock();
    return strong && strong->cleanupDatabasesOfDevices() == librarian::Ok;
}

QPair<QString, bool> _hasSubdirectories(const QString& path)
{
    QPair<QString, bool> result(path, false);
    if (path.isEmpty())
        return result;
    // Without QDir::Hidden: hidden folders do not count.
    result.second = QDirIterator(path, QDir::Dirs | QDir::NoDotAndDotDot).hasNext();
    return result;
}

} // namespace ulvoLibraryAccess

using ulvoLibraryAccess::OperationKind;
using ulvoLibraryAccess::startOperation;

void AsynchronousLibrarianRunner::cleanupDatabasesInParallel(WeakLibrarian librarian, Callback<bool> callback)
{
    // Queued as a write: a dropped run would never report its end, and the
    // caller's in-progress count would stay up.
    startOperation<bool>(
        getSavePool(), OperationKind::Write,
        [librarian] { return ulvoLibraryAccess::_cleanupDatabasesInParallel(librarian); }, false, std::move(callback));
}

QFuture<QPair<QString, bool>> AsynchronousLibrarianRunner::hasSubdirectories(
    QString path, Callback<QPair<QString, bool>> callback)
{
    return startOperation<QPair<QString, bool>>(
        QThreadPool::globalInstance(), OperationKind::Read,
        [path] { return ulvoLibraryAccess::_hasSubdirectories(path); }, QPair<QString, bool>(path, false),
        std::move(callback));
}
