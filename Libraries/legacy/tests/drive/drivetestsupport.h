#pragma once
// Helpers of the drive record tests: bytes of files, folders, and a record
// with a known memo.

#include "legacy/drivefile.h"
#include "legacy/track.h"
#include "legacy/util.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace drivetest
{

using Bytes = std::vector<std::uint8_t>;

inline Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool exists(const std::string& path)
{
    struct stat info {
    };
    return ::stat(path.c_str(), &info) == 0;
}

inline bool isFolder(const std::string& path)
{
    struct stat info {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

inline std::wstring wide(const std::string& text)
{
    return Util::StringToWString(text);
}

inline std::uint32_t le32(const Bytes& bytes, std::size_t at)
{
    return Legacy::readLe32(bytes.data() + at);
}

inline void putLe32(Bytes& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Appends a chunk: tag, length, payload.
inline void chunk(Bytes& out, const char* tag, std::uint32_t length, const Bytes& payload)
{
    out.insert(out.end(), tag, tag + 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
}

inline Bytes le(std::initializer_list<std::uint32_t> values)
{
    Bytes out;
    for (auto v : values)
        Legacy::appendLe32(out, v);
    return out;
}

inline std::size_t differingBytes(const Bytes& a, const Bytes& b)
{
    std::size_t n = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        n += a[i] != b[i];
    return n;
}

// Where a tag first appears in a memo, or npos.
inline std::size_t findTag(const Bytes& memo, const char* tag)
{
    const std::string text(memo.begin(), memo.end());
    return text.find(std::string(tag, 4));
}

// A record with cues, beats, anchors and a waveform.
inline Legacy::Track sampleTrack(int beats = 3, int anchors = 2)
{
    Legacy::Track track;
    static_cast<void>(track.setCuePoint(0, 1000));
    static_cast<void>(track.setCuePoint(3, 20000));
    track.setAverageBPM(128.0f);
    track.beatPoints().setAverageBPM(128.0f);
    for (int i = 0; i < beats; ++i)
        track.beatPoints().addBeat(static_cast<unsigned>(500 + 470 * i), 1280);
    for (int i = 0; i < anchors; ++i)
        track.beatAnchors().addPrimeBeatPoint(500 + 1880 * i, static_cast<unsigned>(4 * i));
    auto buffers = track.waveform().getData();
    for (std::size_t b = 0; b < 4; ++b)
        for (std::size_t i = 0; i < Legacy::Waveform::kPoints; ++i)
            buffers[b][i] = static_cast<std::int8_t>((i * (b + 3)) % 120);
    track.waveform().setData(buffers);
    return track;
}

} // namespace drivetest
