#pragma once
// The bodies of the runner's maintenance operations: the clean-up of every
// library and the subfolder test of the folder tester.

#include <QPair>
#include <QString>

#include <memory>

namespace librarian
{
class Librarian;
} // namespace librarian

namespace ulvoLibraryAccess
{

// Cleans up every library of every device, going on after a failure; true
// when all succeeded, false on a failure or once the librarian has gone.
bool _cleanupDatabasesInParallel(const std::weak_ptr<librarian::Librarian>& librarian);
// (path, whether the folder has a subfolder that is not hidden); false for a
// path that is empty (the file system is not asked) or no readable folder.
QPair<QString, bool> _hasSubdirectories(const QString& path);

} // namespace ulvoLibraryAccess
