#pragma once
// The memo file of a track: "MEMO", a running total, then tagged chunks of
// 32-bit little-endian numbers and byte blocks (cues in 1/900 s, waveform,
// beats, beat-grid anchors). Reading is bounded by the bytes there are;
// updating rewrites known chunks in place and writes the whole file anew
// (temporary file, rename) when the grid changed or a chunk cannot be
// found safely.

#include "legacy/track.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Legacy
{

// Larger memo files are not read (a track of hours has some 100 KiB).
constexpr std::size_t kMaxMemoBytes = 16u << 20;

enum class MemoRead {
    Complete, // every chunk read
    Stopped, // a chunk that did not fit ended reading; what came before is kept
    NotMemo, // the bytes do not begin with "MEMO"
};

// Adds what the bytes hold to the record (lists are appended to).
MemoRead analyzeMemoData(const std::uint8_t* data, std::size_t size, Track& track);

// The bytes of a new memo for the record: 4268 + 8n + 8k bytes.
std::vector<std::uint8_t> newMemoBytes(const Track& track);

enum class MemoWrite {
    Created, // a new file
    Updated, // changed in place (or found unchanged)
    Rewritten, // written whole through a temporary file
    Refused, // left as it is: not a memo, or too large
    Failed, // could not be written
};

struct MemoPatch {
    std::size_t at;
    std::vector<std::uint8_t> bytes;
};

// What an update of the memo bytes `data` to the record does: the bytes to
// write at their places (Updated; none when nothing changed), the whole new
// memo (Created for no bytes, Rewritten), or nothing (Refused, with why).
struct MemoUpdate {
    MemoWrite result = MemoWrite::Refused;
    std::vector<MemoPatch> patches;
    std::vector<std::uint8_t> whole;
    const char* why = nullptr;
};
MemoUpdate planMemoUpdate(const std::uint8_t* data, std::size_t size, const Track& track);
// The update done on bytes in memory.
void applyMemoUpdate(std::vector<std::uint8_t>& bytes, const MemoUpdate& plan);

// Reads the memo file at `path` into the record; false when it is missing,
// unreadable or too large.
[[nodiscard]] bool readMemoFile(const std::string& path, Track& track);

// Writes the record's memo at `path`.
[[nodiscard]] MemoWrite writeMemoFile(const std::string& path, const Track& track);

} // namespace Legacy
