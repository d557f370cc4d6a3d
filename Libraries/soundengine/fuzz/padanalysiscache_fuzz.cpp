// A pad's analysis cache file is outside input: its reader must stay inside
// the bytes, refuse records that do not fit the sample, and never crash.
// The first four bytes choose the sample's frame count.
#include "soundengine/framework/sample.h"
#include "soundengine/parts/dj/padanalysiscache.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::uint32_t frames = 0;
    std::memcpy(&frames, data, 4);
    Sample sample("fuzz.wav");
    sample.frames = static_cast<int>(frames % (1u << 22));
    const QByteArray bytes(reinterpret_cast<const char*>(data + 4), static_cast<int>(size - 4));
    if (PadAnalysisCache::restoreFromBytes(bytes, sample) && (!sample.beatAnalysis() || !sample.pitchAnalysis()))
        __builtin_trap();
    return 0;
}
