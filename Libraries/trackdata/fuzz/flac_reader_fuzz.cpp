// libFuzzer target: the FLAC reader over hostile bytes (native FLAC and FLAC
// in Ogg), and the search for the last frame over the same bytes as a tail.

#include "trackdata/readers/flacfilereader.h"
#include "trackdata/readers/flacframes.h"

#include "fuzzinput.h"
#include "readerfuzzing.h"

#include "ulvo/filelock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    flacframes::StreamShape shape;
    shape.sampleRate = 44100;
    shape.channels = 1u + data[0] % 8u;
    shape.bitsPerSample = 16;
    shape.minBlockSize = data[0] & 0x80 ? 1152 : 4096;
    shape.maxBlockSize = 4096;
    (void)flacframes::lastFrameEnd(data + 1, size - 1, shape);
    try {
        flacFileReader reader(fuzzing::inputFile(data + 1, size - 1, data[0] % 2 ? "oga" : "flac"));
        fuzzing::exercise(reader, data[0]);
    } catch (const ulvoFileLocker::LockFailException&) {
    }
    return 0;
}
