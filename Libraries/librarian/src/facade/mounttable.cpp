#include "mounttable.h"

#include <sys/statfs.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string_view>

namespace librarian
{
namespace mounts
{

namespace
{
// The table is a few kilobytes; a bound keeps a strange one harmless.
constexpr std::size_t kMaxLines = 10000;

// Mount points escape blanks, tabs, line ends and backslashes as \ooo.
std::string unescape(const std::string& field)
{
    std::string result;
    result.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                result.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        result.push_back(field[i]);
    }
    return result;
}

bool liesBelow(const std::string& path, const std::string& mountPoint)
{
    if (mountPoint == "/")
        return !path.empty() && path.front() == '/';
    return path.compare(0, mountPoint.size(), mountPoint) == 0
        && (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}
} // namespace

std::string fileSystemTypeOf(const std::string& path)
{
    std::ifstream table("/proc/self/mounts");
    std::string line;
    std::string best;
    std::string type;
    for (std::size_t count = 0; count < kMaxLines && std::getline(table, line); ++count) {
        std::istringstream fields(line);
        std::string device;
        std::string mountPoint;
        std::string fileSystem;
        if (!(fields >> device >> mountPoint >> fileSystem))
            continue;
        mountPoint = unescape(mountPoint);
        // The longest mount point wins; a later equal one covers an earlier.
        if (liesBelow(path, mountPoint) && mountPoint.size() >= best.size()) {
            best = mountPoint;
            type = fileSystem;
        }
    }
    return type;
}

bool isNetworkFileSystemType(const std::string& type)
{
    static constexpr std::array<std::string_view, 22> kNetworkTypes { "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs",
        "afs", "ceph", "glusterfs", "9p", "davfs", "lustre", "gfs2", "ocfs2", "fuse.sshfs", "sshfs", "fuse.rclone",
        "fuse.s3fs", "fuse.glusterfs", "fuse.davfs2", "fuse.gcsfuse", "fuse.gvfsd-fuse" };
    for (const std::string_view network : kNetworkTypes)
        if (type == network)
            return true;
    return false;
}

bool isOnLocalFileSystem(const std::string& path)
{
    struct statfs info {
    };
    if (::statfs(path.c_str(), &info) != 0)
        return false;
    return !isNetworkFileSystemType(fileSystemTypeOf(path));
}

} // namespace mounts
} // namespace librarian
