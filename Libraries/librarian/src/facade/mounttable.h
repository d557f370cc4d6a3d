#pragma once
// The file systems mounted on this computer, as /proc/self/mounts names them.

#include <string>

namespace librarian
{
namespace mounts
{

// The type of the file system that holds the path ("ext4", "vfat", "nfs",
// "fuse.sshfs"...); empty when the table cannot be read.
std::string fileSystemTypeOf(const std::string& path);
// Whether a file system of that type lies on another computer.
bool isNetworkFileSystemType(const std::string& type);
// The path exists and lies on a local file system.
bool isOnLocalFileSystem(const std::string& path);

} // namespace mounts
} // namespace librarian
