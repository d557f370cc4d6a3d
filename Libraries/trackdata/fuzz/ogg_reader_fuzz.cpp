// libFuzzer target: the Ogg Vorbis reader over hostile bytes.

#include "trackdata/readers/oggfilereader.h"

#include "fuzzinput.h"
#include "readerfuzzing.h"

#include "ulvo/filelock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        oggFileReader reader(fuzzing::inputFile(data, size, "ogg"));
        fuzzing::exercise(reader, static_cast<std::uint32_t>(size));
    } catch (const ulvoFileLocker::LockFailException&) {
    }
    return 0;
}
