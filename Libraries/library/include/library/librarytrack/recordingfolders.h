#pragma once
// Where the session recorder writes on a drive: a folder of this name at its
// root. The library lists recordings found there as tracks of the drive.

namespace RecordingFolders
{
constexpr const char* kSessionsDirName = "Sessions";
} // namespace RecordingFolders
