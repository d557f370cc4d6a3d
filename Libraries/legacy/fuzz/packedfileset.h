#pragma once
// A file set packed into one input: a byte with the number of files (1 to 6),
// then each file 0.qbe, 1.qbe, ... as a little-endian 16-bit length and its
// bytes (cut to what is there).

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing
{

// Writes the files into `folder` (removing older ones first); false when the
// folder cannot be written.
bool unpackFileSet(const std::uint8_t* data, std::size_t size, const std::string& folder);

// Opens the set in `folder` through the block manager and reads, frees,
// takes and flushes a bounded number of blocks. Codes only, no crash.
void exerciseFileSet(const std::string& folder, int driver);

} // namespace fuzzing
