#pragma once
// Impulse files for the rotating-speaker tests: a mono WAV of N responses of
// R samples each, with a 'smpl' loop over the first response, written as
// 32-bit floats or (for the refusals) as 16-bit data, whole or cut short.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace modfx
{

struct ImpulseFile {
    int responseLength = 512; // R; 0 writes no 'smpl' chunk
    int responses = 16; // N
    bool sixteenBit = false;
    std::size_t cutBytes = 0; // bytes left off the data chunk's end (its size field still claims them)
    // Response p: a single tap at 1 (the newest input) of (p + 1) / N.
    float tap(int p) const { return static_cast<float>(p + 1) / static_cast<float>(responses); }
};

inline void put32(std::vector<char>& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void put16(std::vector<char>& b, std::uint16_t v)
{
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>(v >> 8));
}

inline bool writeImpulseFile(const std::string& path, const ImpulseFile& f, float rate = 44100.0f)
{
    const int r = f.responseLength > 0 ? f.responseLength : 512;
    const std::size_t frames = static_cast<std::size_t>(r) * static_cast<std::size_t>(f.responses);
    std::vector<float> samples(frames, 0.0f);
    for (int p = 0; p < f.responses; ++p)
        samples[static_cast<std::size_t>(p) * static_cast<std::size_t>(r) + 1] = f.tap(p);
    std::vector<char> data;
    for (float s : samples) {
        if (f.sixteenBit) {
            put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(s * 32767.0f)));
        } else {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &s, 4);
            put32(data, bits);
        }
    }
    const std::uint16_t bitsPerSample = f.sixteenBit ? 16 : 32;
    std::vector<char> body;
    body.insert(body.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    put32(body, 16);
    put16(body, f.sixteenBit ? 1 : 3);
    put16(body, 1);
    put32(body, static_cast<std::uint32_t>(rate));
    put32(body, static_cast<std::uint32_t>(rate) * bitsPerSample / 8);
    put16(body, bitsPerSample / 8);
    put16(body, bitsPerSample);
    if (f.responseLength > 0) {
        body.insert(body.end(), { 's', 'm', 'p', 'l' });
        put32(body, 36 + 24);
        for (int i = 0; i < 7; ++i)
            put32(body, i == 3 ? 60 : 0);
        put32(body, 1); // one loop
        put32(body, 0);
        put32(body, 0); // cue id
        put32(body, 0); // forward
        put32(body, 0); // start
        put32(body, static_cast<std::uint32_t>(f.responseLength - 1)); // end
        put32(body, 0);
        put32(body, 0);
    }
    body.insert(body.end(), { 'd', 'a', 't', 'a' });
    put32(body, static_cast<std::uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end() - static_cast<std::ptrdiff_t>(std::min(f.cutBytes, data.size())));
    std::vector<char> file { 'R', 'I', 'F', 'F' };
    put32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    std::ofstream out(path, std::ios::binary);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

} // namespace modfx
