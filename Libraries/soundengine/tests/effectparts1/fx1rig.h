#pragma once
// An effect part on a stream that advances by the frames it renders, fed in
// blocks of a chosen size, and the WAV and tool helpers of the tests.

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqeffect.h"
#include "soundengine/dsp/zqrandom.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fx1
{

struct Stereo {
    explicit Stereo(std::size_t frames = 0, float value = 0.0f)
        : left(frames, value)
        , right(frames, value)
    {
    }
    std::vector<float> left, right;
};

// White noise in both channels, left and right drawn in turn from one seeded
// generator, so a test's input is the same on every run.
inline Stereo seededNoise(std::size_t frames, float gain, std::uint32_t seed)
{
    Stereo s(frames);
    ZqRandom random(seed);
    for (std::size_t k = 0; k < frames; ++k) {
        s.left[k] = gain * random.bipolarRandom();
        s.right[k] = gain * random.bipolarRandom();
    }
    return s;
}

inline bool allFinite(const Stereo& s)
{
    const auto finite = [](float v) { return std::isfinite(v); };
    return std::all_of(s.left.begin(), s.left.end(), finite) && std::all_of(s.right.begin(), s.right.end(), finite);
}

template <typename Part> struct Rig {
    explicit Rig(float rate = 44100.0f, double bpm = 120.0, double beat = 0.0, int maxBlock = 1024)
    {
        stream.setSampleRate(rate);
        stream.setMaxFrames(maxBlock);
        (void)stream.setTempo(bpm);
        stream.setCurrentBeat(beat);
        part.prepare(rate);
        part.reset(&stream);
    }
    void set(long index, float value) { part.setParameter(index, value); }
    // Renders `in` into a copy in blocks of `block` frames, the stream moving on after each.
    Stereo render(const Stereo& in, long block = 512, long inFlags = 0)
    {
        Stereo out = in;
        for (std::size_t at = 0; at < in.left.size(); at += static_cast<std::size_t>(block)) {
            const long n
                = static_cast<long>(std::min<std::size_t>(static_cast<std::size_t>(block), in.left.size() - at));
            float* io[2] = { out.left.data() + at, out.right.data() + at };
            lastFlags = inFlags;
            part.render(io, io, n, lastFlags, 0);
            (void)stream.updateCurrentBeat(static_cast<int>(n));
        }
        return out;
    }
    std::string text(long index)
    {
        char buffer[kParameterTextSize] = {};
        part.getParameterInfo(index)->type->value2string(buffer, part.getParameter(index));
        return buffer;
    }
    std::vector<char> data(long id)
    {
        long size = 0;
        const char* bytes = part.getData(id, size);
        return bytes && size > 0 ? std::vector<char>(bytes, bytes + size) : std::vector<char>();
    }

    qkStreamInfo stream;
    Part part;
    long lastFlags = 0;
};

// A stereo 32-bit float WAV file of the two channels.
inline bool writeFloatWav(const QString& path, int rate, const Stereo& s)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto frames = static_cast<std::uint32_t>(s.left.size());
    const std::uint32_t dataBytes = frames * 8;
    auto u32 = [&](std::uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    file.write("RIFF", 4);
    u32(36 + dataBytes);
    file.write("WAVEfmt ", 8);
    u32(16);
    u16(3);
    u16(2);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * 8);
    u16(8);
    u16(32);
    file.write("data", 4);
    u32(dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        file.write(reinterpret_cast<const char*>(&s.left[i]), 4);
        file.write(reinterpret_cast<const char*>(&s.right[i]), 4);
    }
    return true;
}

} // namespace fx1
