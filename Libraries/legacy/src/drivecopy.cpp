#include "legacy/drivecopy.h"

#include "legacy/drivefile.h"
#include "legacy/util.h"

#include "ulvo/filedescriptor.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Legacy
{

namespace
{

constexpr std::size_t kBlock = 1 << 20;
// The coarsest time stamps of a drive's file systems (FAT: two seconds).
constexpr long kTimeSlackSeconds = 2;

ssize_t readSome(int fd, char* into, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// Whether both files hold the same bytes (their sizes are equal).
bool sameBytes(const std::string& a, const std::string& b)
{
    const ulvo::FileDescriptor first(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
    const ulvo::FileDescriptor second(::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (first.get() < 0 || second.get() < 0)
        return false;
    std::vector<char> left(kBlock);
    std::vector<char> right(kBlock);
    for (;;) {
        const ssize_t n = readSome(first.get(), left.data(), left.size());
        if (n < 0)
            return false;
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(n)) {
            const ssize_t m = readSome(second.get(), right.data() + got, static_cast<std::size_t>(n) - got);
            if (m <= 0)
                return false;
            got += static_cast<std::size_t>(m);
        }
        if (n == 0) {
            char extra = 0;
            return readSome(second.get(), &extra, 1) == 0;
        }
        if (!std::equal(left.begin(), left.begin() + n, right.begin()))
            return false;
    }
}

// A temporary of the older kind: the name, a dot and six random letters or
// digits, of two kinds at least (so that a word such as "backup" is no
// temporary).
bool isOlderTemporaryOf(const std::string& entry, const std::string& name)
{
    if (entry.size() != name.size() + 7 || entry.compare(0, name.size(), name) != 0 || entry[name.size()] != '.')
        return false;
    int lower = 0;
    int upper = 0;
    int digits = 0;
    for (std::size_t i = name.size() + 1; i < entry.size(); ++i) {
        const char c = entry[i];
        if (c >= 'a' && c <= 'z')
            lower = 1;
        else if (c >= 'A' && c <= 'Z')
            upper = 1;
        else if (c >= '0' && c <= '9')
            digits = 1;
        else
            return false;
    }
    return lower + upper + digits >= 2;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

DriveCopier::DriveCopier(const DriveTargets& targets)
    : m_targets(targets)
{
}

void DriveCopier::removeStaleTemporaries(const std::string& folder, const std::string& name)
{
    auto seen = m_stale.find(folder);
    if (seen == m_stale.end()) {
        std::vector<std::string> older;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string entryName = entry->d_name;
                const std::string path = folder + "/" + entryName;
                struct stat info {
                };
                if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                    continue;
                // No track bears that name: every one is a killed copy's.
                if (endsWith(entryName, DriveTargets::kTemporarySuffix))
                    ::unlink(path.c_str());
                else if (entryName.size() > 7 && entryName[entryName.size() - 7] == '.')
                    older.push_back(entryName);
            }
            ::closedir(dir);
        }
        seen = m_stale.emplace(folder, std::move(older)).first;
    }
    std::vector<std::string>& older = seen->second;
    for (auto it = older.begin(); it != older.end();) {
        if (isOlderTemporaryOf(*it, name)) {
            ::unlink((folder + "/" + *it).c_str());
            it = older.erase(it);
        } else {
            ++it;
        }
    }
}

DriveCopier::Result DriveCopier::copy(
    const std::string& source, const std::string& target, bool earlierCopy, std::string& why)
{
    why = m_targets.refusal(target, DriveWriter::TrackCopy);
    if (!why.empty())
        return Result::Refused;
    ulvo::FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat from {
    };
    if (in.get() < 0 || ::fstat(in.get(), &from) != 0 || !S_ISREG(from.st_mode)) {
        why = "the source " + source + " cannot be read";
        return Result::Failed;
    }
    struct stat there {
    };
    if (::lstat(target.c_str(), &there) == 0) {
        if (!S_ISREG(there.st_mode)) {
            why = target + " is no plain file; not overwritten";
            return Result::Refused;
        }
        // Copying a file onto itself would empty it; it already is in place.
        if (there.st_dev == from.st_dev && there.st_ino == from.st_ino)
            return Result::AlreadyThere;
        const bool sameSize = there.st_size == from.st_size;
        if (earlierCopy && sameSize && std::labs(there.st_mtime - from.st_mtime) <= kTimeSlackSeconds)
            return Result::AlreadyThere;
        if (!earlierCopy) {
            if (sameSize && sameBytes(source, target))
                return Result::AlreadyThere;
            why = target + " exists and is no earlier copy of this track; not overwritten";
            return Result::Refused;
        }
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder = target.substr(0, slash);
    Util::createFoldersAlong(target);
    removeStaleTemporaries(folder, target.substr(slash + 1));

    const std::string temporary = DriveTargets::temporaryOf(target);
    ulvo::FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0) {
        why = "cannot write " + temporary;
        return Result::Failed;
    }
    bool ok = true;
    std::vector<char> block(kBlock);
    for (;;) {
        const ssize_t n = readSome(in.get(), block.data(), block.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!writeAllBytes(out.get(), block.data(), static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    // The source's times, by which a later run knows its copy.
    const std::array<timespec, 2> times { from.st_atim, from.st_mtim };
    static_cast<void>(::futimens(out.get(), times.data()));
    // Not synced one by one: the database counts only once the drive's file
    // system is synced as a whole (DriveSnapshot::commit).
    ok = out.close() && ok;
    if (ok && ::rename(temporary.c_str(), target.c_str()) == 0)
        return Result::Copied;
    ::unlink(temporary.c_str());
    why = "the copy of " + source + " to " + target + " failed; the target is as it was";
    return Result::Failed;
}

} // namespace Legacy
