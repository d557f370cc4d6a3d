#include "librarian/librarywriterlock.h"

#include "librarian/database.h"

#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

namespace librarian
{

namespace
{

std::string withoutTrailingSeparators(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The lock file `name` of `folder` as one text however the folder is spelt.
std::string lockFileKey(const std::string& folder, const std::string& name)
{
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
    return (error ? std::filesystem::path(folder) : canonical).string() + "/" + name;
}

// The writer locks this program holds, by lock file, for its writes to share.
class HeldLocks
{
public:
    // Never destroyed: a library closed as the program exits (after the
    // statics went) still ends its last write through it.
    static HeldLocks& instance()
    {
        static HeldLocks* const held = new HeldLocks;
        return *held;
    }

    void remember(const std::string& key, const std::shared_ptr<ulvo::ExclusiveFileLock>& lock)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        forgetLetGo();
        m_locks[key] = lock;
    }

    std::shared_ptr<ulvo::ExclusiveFileLock> heldOrTakenAtOnce(const std::string& key, bool& inUse)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        inUse = false;
        if (std::shared_ptr<ulvo::ExclusiveFileLock> held = m_locks[key].lock())
            return held;
        std::string why;
        std::shared_ptr<ulvo::ExclusiveFileLock> taken
            = ulvo::ExclusiveFileLock::take(key, std::chrono::milliseconds(0), why);
        if (taken)
            m_locks[key] = taken;
        else
            inUse = why == "in use";
        return taken;
    }

private:
    void forgetLetGo()
    {
        for (auto entry = m_locks.begin(); entry != m_locks.end();)
            entry = entry->second.expired() ? m_locks.erase(entry) : std::next(entry);
    }

    std::mutex m_mutex;
    std::map<std::string, std::weak_ptr<ulvo::ExclusiveFileLock>> m_locks;
};

} // namespace

std::unique_ptr<LibraryWriterLock> LibraryWriterLock::take(
    const std::string& folder, std::string& why, std::chrono::milliseconds wait, const std::string& mirrorFile)
{
    const std::string root = withoutTrailingSeparators(folder);
    const std::string name = mirrorFile.empty() ? std::string(kFileName) : "." + mirrorFile + kFileName;
    std::unique_ptr<ulvo::ExclusiveFileLock> lock = ulvo::ExclusiveFileLock::take(root + "/" + name, wait, why);
    if (!lock) {
        if (why == "in use")
            why = "the library in " + root + " is in use by another writer";
        return nullptr;
    }
    std::shared_ptr<ulvo::ExclusiveFileLock> held(std::move(lock));
    HeldLocks::instance().remember(lockFileKey(root, name), held);
    return std::unique_ptr<LibraryWriterLock>(new LibraryWriterLock(std::move(held)));
}

std::shared_ptr<const void> LibraryWriterLock::holdForOneWrite(const std::string& folder, bool* inUse)
{
    bool heldElsewhere = false;
    std::shared_ptr<const void> hold = HeldLocks::instance().heldOrTakenAtOnce(
        lockFileKey(withoutTrailingSeparators(folder), kFileName), heldElsewhere);
    if (inUse)
        *inUse = heldElsewhere;
    return hold;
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
