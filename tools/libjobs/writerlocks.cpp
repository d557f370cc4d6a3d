#include "toolcommand.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/librarywriterlock.h"

#include <iostream>
#include <optional>
#include <vector>

bool holdLibrariesForRun(ToolContext& context, const std::set<std::string>& folders)
{
    auto locks = std::make_shared<std::vector<std::unique_ptr<librarian::LibraryWriterLock>>>();
    for (const std::string& folder : folders) {
        std::string why;
        std::unique_ptr<librarian::LibraryWriterLock> lock = librarian::LibraryWriterLock::take(folder, why);
        if (!lock) {
            std::cerr << why << '\n';
            context.refusedWith = 1;
            return false;
        }
        locks->push_back(std::move(lock));
    }
    context.heldForRun = std::move(locks);
    return true;
}

namespace
{

// The library folders of the drives of `paths`, each opened first (on a
// fresh drive made), with `computer` the computer's too for a path on no
// drive; nothing after printing why (the exit status set).
std::optional<std::set<std::string>> libraryFolders(
    ToolContext& context, const std::vector<std::string>& paths, bool computer)
{
    std::set<std::string> folders;
    for (const std::string& path : paths) {
        const std::shared_ptr<librarian::Device> device = context.librarian->getDeviceByPath(path);
        if (!device || device->isMain()) {
            const std::shared_ptr<librarian::Device> main = context.librarian->getDefaultDevice();
            const std::shared_ptr<librarian::Database> library
                = computer && main ? main->getDatabase(librarian::NormalDatabase) : nullptr;
            if (library)
                folders.insert(library->getPathToDatabase());
            continue;
        }
        // Opened (on a fresh drive made) now, under the drive's own opening
        // lock: the run holding the lock never opens it for the first time.
        const std::shared_ptr<librarian::Database> database
            = context.librarian->getOrCreateDatabaseForFilePath(path, librarian::NormalDatabase);
        if (!database) {
            const std::string why = device->takeUnusableMessage();
            std::cerr << (why.empty() ? "no library on " + device->getPath() : why) << '\n';
            context.refusedWith = 1;
            return std::nullopt;
        }
        folders.insert(database->getPathToDatabase());
    }
    return folders;
}

} // namespace

bool holdDriveLibrariesForRun(ToolContext& context, const std::vector<std::string>& paths)
{
    const std::optional<std::set<std::string>> folders = libraryFolders(context, paths, false);
    return folders && holdLibrariesForRun(context, *folders);
}

bool holdLibrariesOfPathsForRun(ToolContext& context, const std::vector<std::string>& paths)
{
    const std::optional<std::set<std::string>> folders = libraryFolders(context, paths, true);
    return folders && holdLibrariesForRun(context, *folders);
}

bool holdEveryDriveLibraryForRun(ToolContext& context)
{
    std::vector<std::string> drives;
    // Drives with a library, and those whose library could not be opened
    // (busy): a drive without one gets none made.
    for (const std::shared_ptr<librarian::Device>& device : context.librarian->getDevices())
        if (device && !device->isMain()
            && (device->getDatabase(librarian::NormalDatabase) || !device->unusableMessage().empty()))
            drives.push_back(device->getPath());
    return holdDriveLibrariesForRun(context, drives);
}
