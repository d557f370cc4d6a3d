// libFuzzer target: any bytes as the rotating speaker's impulse file, loaded
// through the content cache and, when taken, rendered for a few blocks at
// full speed. Nothing may crash, hang or read outside the file's data or the
// part's history.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/parts/effects/convolutionleslie.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = "/tmp/impulsefile_fuzz_" + std::to_string(::getpid()) + ".wav";
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    ZqContent content;
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setMaxFrames(256);
    ConvolutionLeslie part;
    const bool taken = part.loadImpulse(&content, path.c_str());
    if (taken
        && (part.responseLength() < 1 || part.responseLength() > ConvolutionLeslie::kHistory || part.responses() < 1))
        __builtin_trap();
    part.setParameter(ConvolutionLeslie::kSpeed, 1.0f);
    part.reset(&stream);
    float left[256], right[256];
    for (int block = 0; block < 4; ++block) {
        for (int i = 0; i < 256; ++i)
            left[i] = right[i] = std::sin(0.1f * static_cast<float>(block * 256 + i));
        float* io[2] = { left, right };
        long flags = 0;
        part.render(io, io, 256, flags, 0);
    }
    return 0;
}
