// libFuzzer target: the FLAC reader over hostile bytes (native FLAC and FLAC in Ogg).

#include "trackdata/readers/flacfilereader.h"

#include "fuzzinput.h"
#include "readerfuzzing.h"

#include "ulvo/filelock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    try {
        flacFileReader reader(fuzzing::inputFile(data + 1, size - 1, data[0] % 2 ? "oga" : "flac"));
        fuzzing::exercise(reader, data[0]);
    } catch (const ulvoFileLocker::LockFailException&) {
    }
    return 0;
}
