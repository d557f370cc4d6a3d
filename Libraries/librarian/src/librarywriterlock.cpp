#include "librarian/librarywriterlock.h"

#include "librarian/database.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace librarian
{

std::unique_ptr<LibraryWriterLock> LibraryWriterLock::take(
    const std::string& folder, std::string& why, std::chrono::milliseconds wait, const std::string& mirrorFile)
{
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    const std::string name = mirrorFile.empty() ? std::string(kFileName) : "." + mirrorFile + kFileName;
    std::unique_ptr<ulvo::ExclusiveFileLock> lock = ulvo::ExclusiveFileLock::take(root + "/" + name, wait, why);
    if (!lock) {
        if (why == "in use")
            why = "the library in " + root + " is in use by another writer";
        return nullptr;
    }
    return std::unique_ptr<LibraryWriterLock>(new LibraryWriterLock(std::move(lock)));
}

void LibraryWriterLock::removeUnheldLockFiles(const std::string& folder)
{
    namespace fs = std::filesystem;
    const std::string users = "." + Database::kDatabaseNameFilesystemMetaData + ".users";
    const std::string writer = kFileName;
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code kind;
        if ((name == users
                || (name.size() >= writer.size()
                    && name.compare(name.size() - writer.size(), writer.size(), writer) == 0))
            && entry->is_regular_file(kind))
            found.push_back(entry->path());
    }
    // Taken at once or not at all; letting go removes it.
    for (const fs::path& file : found) {
        std::string why;
        (void)ulvo::ExclusiveFileLock::take(file.string(), std::chrono::milliseconds(0), why);
    }
}

} // namespace librarian
