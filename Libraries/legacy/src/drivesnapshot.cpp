#include "legacy/drivesnapshot.h"

#include "legacy/drivefile.h"
#include "legacy/util.h"

#include "ulvo/filedescriptor.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Legacy
{

namespace
{

constexpr std::size_t kMaxMarkBytes = 4096;

enum class Kind { Missing, Folder, File, Other };

Kind kindOf(const std::string& path)
{
    struct stat info {
    };
    if (::lstat(path.c_str(), &info) != 0)
        return Kind::Missing;
    if (S_ISDIR(info.st_mode))
        return Kind::Folder;
    return S_ISREG(info.st_mode) ? Kind::File : Kind::Other;
}

bool syncPath(const std::string& path, int flags)
{
    ulvo::FileDescriptor file(::open(path.c_str(), flags | O_CLOEXEC));
    if (!file.valid())
        return false;
    int result;
    do
        result = ::fsync(file.get());
    while (result != 0 && errno == EINTR);
    return file.close() && result == 0;
}

bool syncFolder(const std::string& folder)
{
    return syncPath(folder, O_RDONLY | O_DIRECTORY);
}

std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

bool copyFile(const std::string& from, const std::string& to)
{
    std::vector<std::uint8_t> bytes;
    // The workspace's files and the lists are read whole; none is near the bound.
    constexpr std::size_t kLargest = std::size_t(1) << 32;
    return readDriveFile(from, kLargest, bytes) == FileRead::Ok && writeNewDriveFile(to, bytes)
        && syncPath(to, O_RDONLY);
}

// The plain files and folders below `from` (links and other kinds left out).
bool copyTree(const std::string& from, const std::string& to)
{
    if (::mkdir(to.c_str(), 0755) != 0)
        return false;
    for (const std::string& name : entriesOf(from)) {
        const std::string source = from + "/" + name;
        const std::string target = to + "/" + name;
        const Kind kind = kindOf(source);
        if ((kind == Kind::Folder && !copyTree(source, target)) || (kind == Kind::File && !copyFile(source, target)))
            return false;
    }
    return syncFolder(to);
}

bool syncFileSystem(const std::string& folder)
{
    ulvo::FileDescriptor file(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return file.valid() && ::syncfs(file.get()) == 0 && file.close();
}

} // namespace

const std::vector<std::string>& DriveSnapshot::folders()
{
    static const std::vector<std::string> kFolders = [] {
        std::vector<std::string> folders { DriveTargets::kWorkspaceFolder };
        for (const std::string& list : DriveTargets::listFolders())
            folders.push_back(list);
        return folders;
    }();
    return kFolders;
}

DriveSnapshot::DriveSnapshot(const DriveTargets& targets)
    : m_targets(targets)
{
}

std::string DriveSnapshot::savedFolder() const
{
    return m_targets.databaseRoot() + DriveTargets::kSavedFolder;
}

std::string DriveSnapshot::wholeMark() const
{
    return savedFolder() + "/whole";
}

DriveSnapshot::Recovery DriveSnapshot::recover(std::string& why) const
{
    if (kindOf(savedFolder()) == Kind::Missing)
        return Recovery::Nothing;
    if (kindOf(wholeMark()) != Kind::File) {
        // Cut short while copying: the database was not written yet.
        if (!Util::deleteDirectoryBytes(savedFolder())) {
            why = "the unfinished copy " + savedFolder() + " cannot be removed";
            return Recovery::Failed;
        }
        return Recovery::Nothing;
    }
    return rollBack(why) ? Recovery::PutBack : Recovery::Failed;
}

bool DriveSnapshot::save(std::string& why) const
{
    const std::string saved = savedFolder();
    why = m_targets.refusal(wholeMark(), DriveWriter::Workspace);
    if (!why.empty())
        return false;
    if (kindOf(saved) != Kind::Missing)
        static_cast<void>(Util::deleteDirectoryBytes(saved));
    Util::createFoldersAlong(m_targets.databaseRoot());
    std::string mark;
    bool ok = ::mkdir(saved.c_str(), 0755) == 0;
    for (const std::string& folder : folders()) {
        const std::string place = m_targets.databaseRoot() + folder;
        // A folder the run finds missing, or a link the run takes away, is
        // missing again once put back.
        if (kindOf(place) != Kind::Folder) {
            mark += "-" + folder + "\n";
            continue;
        }
        ok = ok && copyTree(place, saved + "/" + folder);
        mark += "+" + folder + "\n";
    }
    ok = ok && syncFolder(saved) && replaceDriveFile(wholeMark(), std::vector<std::uint8_t>(mark.begin(), mark.end()))
        && syncFolder(saved);
    if (ok)
        return true;
    static_cast<void>(Util::deleteDirectoryBytes(saved));
    why = "the database cannot be copied aside into " + saved;
    return false;
}

bool DriveSnapshot::commit(std::string& why) const
{
    // Everything the run wrote on the drive (the database, the copies, the
    // memos) reaches it before the new database counts: one sync of the
    // drive's file system rather than one per file.
    bool ok = syncFileSystem(m_targets.databaseRoot());
    // From here the new database counts.
    ok = ok && ::unlink(wholeMark().c_str()) == 0 && syncFolder(savedFolder());
    if (!ok) {
        why = "the new database cannot be synced to the drive";
        return false;
    }
    static_cast<void>(Util::deleteDirectoryBytes(savedFolder()));
    return true;
}

bool DriveSnapshot::rollBack(std::string& why) const
{
    std::vector<std::uint8_t> bytes;
    if (readDriveFile(wholeMark(), kMaxMarkBytes, bytes) != FileRead::Ok) {
        why = "the saved database in " + savedFolder() + " cannot be read";
        return false;
    }
    const std::string root = m_targets.databaseRoot();
    const std::string saved = savedFolder();
    const std::string mark(bytes.begin(), bytes.end());
    std::size_t start = 0;
    while (start < mark.size()) {
        const std::size_t end = mark.find('\n', start);
        const std::string line = mark.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? mark.size() : end + 1;
        if (line.size() < 2)
            continue;
        const std::string folder = line.substr(1);
        bool known = false;
        for (const std::string& name : folders())
            known = known || name == folder;
        if (!known)
            continue;
        const std::string place = root + folder;
        // Taken up again after a cut: a folder already moved back stays.
        if (line[0] == '+' && kindOf(saved + "/" + folder) != Kind::Folder)
            continue;
        if (kindOf(place) != Kind::Missing && !Util::deleteDirectoryBytes(place) && ::unlink(place.c_str()) != 0) {
            why = place + " cannot be removed to put the saved database back";
            return false;
        }
        if (line[0] == '+' && ::rename((saved + "/" + folder).c_str(), place.c_str()) != 0) {
            why = "the saved " + folder + " cannot be put back";
            return false;
        }
    }
    if (!syncFolder(root) || ::unlink(wholeMark().c_str()) != 0) {
        why = "the saved database in " + saved + " cannot be put back";
        return false;
    }
    static_cast<void>(Util::deleteDirectoryBytes(saved));
    return true;
}

} // namespace Legacy
