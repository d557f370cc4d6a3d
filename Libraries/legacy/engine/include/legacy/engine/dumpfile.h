#pragma once
// A workspace's dump file: a 1040-byte header (magic "QBE\0", version word,
// offset of the description, number of index sections and their 256
// offsets), the workspace's 80-byte description at 1040, then the index
// sections from 1120. Headers read from a file are checked against it before
// anything uses them.

#include "legacy/engine/iodrv.h"

#include <array>
#include <cstdint>

namespace qbe
{

constexpr int QVT_DUMP_HEADER_SIZE = 1040;
constexpr int QVT_DUMP_MAX_SECTIONS = 256;
constexpr std::uint32_t QVT_DUMP_DESC_OFFSET = 1040;
constexpr std::uint32_t QVT_DUMP_FIRST_SECTION = 1120;

struct qvt_dump_header {
    std::uint32_t version = 0; // bytes major, minor, patch, 0
    std::uint32_t desc_offset = QVT_DUMP_DESC_OFFSET;
    std::uint32_t count = 0;
    std::array<std::uint32_t, QVT_DUMP_MAX_SECTIONS> offsets {};
};

std::array<std::uint8_t, QVT_DUMP_HEADER_SIZE> qvt_dump_header_bytes(const qvt_dump_header& header);
// Checks a header's bytes against the size of the file that holds them:
// magic, version 2.0.2 or above within 2.0, a description inside the file,
// at most 256 sections at increasing offsets from 1120 inside the file and
// zero offsets past the count. 0, else -1 with 180004.
[[nodiscard]] int qvt_dump_header_parse(const std::uint8_t* bytes, std::int64_t fileSize, qvt_dump_header* out);

[[nodiscard]] int qvt_wks_write_dump_header(int driver, qvt_fd file, const qvt_dump_header& header);
// Reads and checks the header of an open dump file.
[[nodiscard]] int qvt_wks_read_dump_header(int driver, qvt_fd file, qvt_dump_header* header);
// Writes a fresh header (no sections) and the closed workspace's description.
[[nodiscard]] int qvt_wks_export(const char* path, qvt_fd file, int driver);
// Reads the header and description; creates the workspace from the
// description when it cannot be opened, else requires the same language
// (180003). Index sections are imported by the caller.
[[nodiscard]] int qvt_wks_import(const char* path, qvt_fd file, int driver, qvt_dump_header* header);

// Exports the named indexes (all of them for null names) of a closed
// workspace into a new dump file; a dump that fails is removed.
[[nodiscard]] int qbe_exp_dmp(const char* path, const char* const* names, const char* dumpPath, const char* driver);
// Imports every section of a dump, creating the workspace when it is missing.
[[nodiscard]] int qbe_imp_dmp(const char* path, const char* dumpPath, const char* driver);

} // namespace qbe
