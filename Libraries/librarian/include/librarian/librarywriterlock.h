#pragma once
// A library's one writer at a time across processes (packing, dropping and
// converting a drive, a tool adding to a library, an import into a mirror):
// an exclusive lock on the file ".writer.lock" in the library's folder (a
// mirror's: ".<its file>.writer.lock", one per mirror), taken with a bounded
// wait (kWriterLockWait) and held until the object goes (which removes the
// file); a killed writer never keeps it.
//
// A program's single writes into its library (an edit, an analysis saved, a
// list changed) hold the lock for each write transaction only
// (holdForOneWrite): a run of another program holding it refuses them, and
// between them another program's run takes it. Within one program a write
// shares the lock its own run or another of its writes holds.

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

    // The library lock for one write of this program into the library in
    // `folder`: the lock this program holds already (a run's, or another
    // write's; kept while the hold lives), else taken at once; null while
    // another program holds it (`inUse` set), or when its file cannot be
    // made or locked (the folder went).
    [[nodiscard]] static std::shared_ptr<const void> holdForOneWrite(const std::string& folder, bool* inUse = nullptr);

    // Removes the lock files in the library's `folder` that nobody holds
    // (the writer locks and the filesystem mirror's users' file), left by
    // a killed program or an older one, as a drive goes: a held one stays.
    static void removeUnheldLockFiles(const std::string& folder);

private:
    explicit LibraryWriterLock(std::shared_ptr<ulvo::ExclusiveFileLock> lock)
        : m_lock(std::move(lock))
    {
    }

    // Shared with this program's writes that go on while it is held.
    std::shared_ptr<ulvo::ExclusiveFileLock> m_lock;
};

} // namespace librarian
