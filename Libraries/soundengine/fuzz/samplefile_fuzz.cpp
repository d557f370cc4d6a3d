// libFuzzer target: the sample-file reader over any bytes (the first byte
// picks the memory limit: in memory or streamed), then the same bytes as a
// loaded-sample-info blob. Nothing may crash, hang or read out of bounds.
#include "soundengine/framework/sample.h"
#include "soundengine/framework/samplefile.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqfile.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const std::string path = "/tmp/samplefile_fuzz_" + std::to_string(::getpid());
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, out);
        std::fclose(out);
    }
    if (std::unique_ptr<ZqFile> file = ZqFile::open(path.c_str(), ZqFile::Read)) {
        Sample sample(path.c_str());
        SampleFile reader;
        const bool read
            = reader.readFile(&sample, file.get(), (data[0] & 1) ? 5 : 0, 0, true, (data[0] & 2) ? 1.0f : 0.0f);
        if (read && (sample.frames <= 0 || !sample.data() || sample.size() < static_cast<std::int64_t>(sample.frames)))
            __builtin_trap();
    }
    ZqContent content;
    const char* cursor = reinterpret_cast<const char*>(data);
    const char* end = cursor + size;
    for (int i = 0; i < 4; ++i) {
        const char* before = cursor;
        if (Sample* sample = content.loadSampleAndRestoreMetadata(&cursor, end))
            sample->release();
        if (cursor < before || cursor > end)
            __builtin_trap();
        if (cursor == before)
            break;
    }
    return 0;
}
