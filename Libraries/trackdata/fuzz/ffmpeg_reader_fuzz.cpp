// libFuzzer target: the FFmpeg reader over hostile bytes (as mp3, m4a, aac and wav names alike).

#include "trackdata/readers/ffmpegfilereader.h"

#include "fuzzinput.h"
#include "readerfuzzing.h"

#include "ulvo/filelock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const char* const extensions[] = { "mp3", "m4a", "aac", "wav" };
    try {
        ffmpegFileReader reader(fuzzing::inputFile(data + 1, size - 1, extensions[data[0] % 4]));
        fuzzing::exercise(reader, data[0]);
    } catch (const ulvoFileLocker::LockFailException&) {
    }
    return 0;
}
