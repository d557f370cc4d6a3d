#include "librarian/librarywriterlock.h"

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

} // namespace librarian
