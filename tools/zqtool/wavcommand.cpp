// zqtool wav write --bits B --channels C --frames N [--stream] --out FILE: a
// ramp of N frames (every channel the same, from −0.5 up towards +0.5)
// written with the engine's WAV writer, single shot (one data chunk in one
// call) or streaming (blocks of 256 frames and a size patch after each).
// Prints {"riffSize":…,"dataBytes":…,"fileBytes":…}.
#include "zqtoolcommand.h"

#include "soundengine/framework/writewav.h"
#include "soundengine/framework/zqfile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

std::uint32_t le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool integerOption(const std::vector<std::string>& arguments, const char* name, long low, long high, long& value)
{
    const std::string* text = zqToolOption(arguments, name);
    if (!text)
        return false;
    char* end = nullptr;
    value = std::strtol(text->c_str(), &end, 10);
    return end && *end == '\0' && value >= low && value <= high;
}

// Frames [first, first + count) of the ramp, planar (channel after channel).
std::vector<float> rampBlock(long first, long count, long frames, int channels)
{
    std::vector<float> planar(static_cast<size_t>(count * channels));
    for (int c = 0; c < channels; ++c) {
        for (long i = 0; i < count; ++i)
            planar[static_cast<size_t>(c * count + i)]
                = static_cast<float>(first + i) / static_cast<float>(frames) - 0.5f;
    }
    return planar;
}

bool writeBlock(WriteWAV& wav, int bits, const std::vector<float>& planar, long count, int channels)
{
    const int samples = static_cast<int>(count * channels);
    if (bits == 24)
        return wav.writeAndConvertToInterleaved24bitData(planar.data(), samples, channels);
    if (bits == 32)
        return wav.writeInterleavedFloatData(planar.data(), samples, channels);
    std::vector<std::int16_t> interleaved(static_cast<size_t>(samples));
    for (long i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c)
            interleaved[static_cast<size_t>(i * channels + c)]
                = static_cast<std::int16_t>(std::lrint(planar[static_cast<size_t>(c * count + i)] * 32767.0f));
    }
    return wav.write16bitData(interleaved.data(), samples);
}

int runWav(const std::vector<std::string>& arguments)
{
    long bits = 0;
    long channels = 0;
    long frames = 0;
    const std::string* out = zqToolOption(arguments, "--out");
    if (arguments.empty() || arguments[0] != "write" || !integerOption(arguments, "--bits", 16, 32, bits)
        || (bits != 16 && bits != 24 && bits != 32) || !integerOption(arguments, "--channels", 1, 32, channels)
        || !integerOption(arguments, "--frames", 0, 100000000, frames) || !out) {
        std::fprintf(stderr, "usage: zqtool wav write --bits 16|24|32 --channels C --frames N [--stream] --out FILE\n");
        return kZqToolUsage;
    }
    bool stream = false;
    for (const std::string& argument : arguments)
        stream = stream || argument == "--stream";
    const int c = static_cast<int>(channels);
    const int b = static_cast<int>(bits);
    {
        std::unique_ptr<ZqFile> file = ZqFile::open(out->c_str(), ZqFile::Write);
        if (!file) {
            std::fprintf(stderr, "zqtool wav: cannot create %s\n", out->c_str());
            return kZqToolUsage;
        }
        WriteWAV wav(file.get(), 44100, b, c);
        bool ok = wav.isValid();
        if (stream) {
            ok = ok && wav.startDataSegment();
            for (long first = 0; ok && first < frames; first += 256) {
                const long count = std::min(256L, frames - first);
                ok = writeBlock(wav, b, rampBlock(first, count, frames, c), count, c) && wav.updateDataSegment();
            }
            ok = ok && wav.updateDataSegment();
        } else if (ok && b == 24 && c == 1) {
            // One mono call: the dithered single-shot path with its pad byte.
            const std::vector<float> ramp = rampBlock(0, frames, frames, 1);
            ok = wav.write24bitData(ramp.data(), static_cast<int>(frames));
        } else {
            ok = ok && writeBlock(wav, b, rampBlock(0, frames, frames, c), frames, c);
        }
        if (!wav.finish() || !ok) {
            std::fprintf(stderr, "zqtool wav: writing %s failed\n", out->c_str());
            return 1;
        }
    }
    FILE* written = std::fopen(out->c_str(), "rb");
    unsigned char header[44] = {};
    long size = 0;
    if (written) {
        size = static_cast<long>(std::fread(header, 1, sizeof header, written));
        std::fseek(written, 0, SEEK_END);
        size = std::ftell(written);
        std::fclose(written);
    }
    std::printf("{\"riffSize\":%u,\"dataBytes\":%u,\"fileBytes\":%ld}\n", le32(header + 4), le32(header + 40), size);
    return 0;
}

const ZqToolCommand::Registration kRegistration(
    { "wav", "write --bits 16|24|32 --channels C --frames N [--stream] --out FILE", &runWav });

} // namespace
