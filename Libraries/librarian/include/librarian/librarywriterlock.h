#pragma once
// A library's one writer at a time across processes (packing, dropping and
// converting a drive, a tool adding to a library, an import into a mirror):
// an exclusive lock on the file ".writer.lock" in the library's folder (a
// mirror's: ".<its file>.writer.lock", one per mirror), taken with a bounded
// wait (kWriterLockWait) and held until the object goes (which removes the
// file); a killed writer never keeps it.

#include "ulvo/exclusivefilelock.h"

#include <chrono>
#include <memory>
#include <string>

namespace librarian
{

constexpr std::chrono::seconds kWriterLockWait { 10 };

class LibraryWriterLock
{
public:
    static constexpr const char* kFileName = ".writer.lock";

    // The lock of the library in `folder` (which must exist), or of its
    // mirror whose metadata file is `mirrorFile`; null with `why` ("the
    // library in FOLDER is in use by another writer" when it stayed held for
    // `wait`).
    [[nodiscard]] static std::unique_ptr<LibraryWriterLock> take(const std::string& folder, std::string& why,
        std::chrono::milliseconds wait = kWriterLockWait, const std::string& mirrorFile = {});

    // Removes the lock files in the library's `folder` that nobody holds
    // (the writer locks and the filesystem mirror's users' file), left by
    // a killed program or an older one, as a drive goes: a held one stays.
    static void removeUnheldLockFiles(const std::string& folder);

private:
    explicit LibraryWriterLock(std::unique_ptr<ulvo::ExclusiveFileLock> lock)
        : m_lock(std::move(lock))
    {
    }

    std::unique_ptr<ulvo::ExclusiveFileLock> m_lock;
};

} // namespace librarian
