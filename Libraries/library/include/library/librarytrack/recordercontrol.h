#pragma once
// Where the recorder writes its recordings: a folder of this name at the root
// of a drive.

class RecorderControl
{
public:
    static constexpr const char* kSessionsDirName = "Sessions";
};
