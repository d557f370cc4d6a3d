#pragma once
// The loop files the loop player tests generate: mono 16-bit WAVs.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace loopplayers
{

// Writes `data` at `rate` as `name` in `dir`; returns the file's path.
inline std::string writeMonoWav(
    const QTemporaryDir& dir, const char* name, std::uint32_t rate, const std::vector<std::int16_t>& data)
{
    const std::string path = dir.filePath(name).toStdString();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    const auto u32 = [f](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
    const auto u16 = [f](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const std::uint32_t bytes = static_cast<std::uint32_t>(data.size()) * 2;
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    std::fwrite(data.data(), 2, data.size(), f);
    std::fclose(f);
    return path;
}

} // namespace loopplayers
