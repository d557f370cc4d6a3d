#pragma once
// Whole-file reads and writes of the small files on a drive (memos and
// container lists): reads bounded in size and limited to regular files,
// writes checked to the end, replacements through a temporary file beside
// the old one that is renamed over it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Legacy
{

enum class FileRead { Ok, Missing, TooLarge, Failed };

// Writes all `size` bytes to the descriptor, taking up interrupted writes;
// false when the file took fewer.
[[nodiscard]] bool writeAllBytes(int fd, const void* data, std::size_t size);

// Reads at most `limit` bytes; a larger file gives TooLarge and nothing.
[[nodiscard]] FileRead readDriveFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes);

// Writes a file that did not exist; a partial file is removed.
[[nodiscard]] bool writeNewDriveFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Replaces the file (or makes it) through a synced temporary file renamed
// over it, the path followed by ".writing"; on failure the old file stays
// and the temporary one is removed.
inline constexpr const char* kReplacementSuffix = ".writing";
[[nodiscard]] bool replaceDriveFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Little-endian numbers of the drive's files.
inline std::uint32_t readLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 24));
}

} // namespace Legacy
