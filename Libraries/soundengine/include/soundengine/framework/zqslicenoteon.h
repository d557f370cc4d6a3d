#pragma once
// The engine's note record, from which voices are started: a 52-byte record
// of status 0x10 or 0x60 that note-playing parts take beside 0x90. Fields the
// sender does not use are 0. Native byte order, read with memcpy (a
// message buffer has no alignment).

#include <cstdint>
#include <cstring>

struct ZqSliceNoteOn {
    static constexpr int kBytes = 52;

    std::uint8_t status = 0x60;
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;
    std::uint8_t flag = 1;
    std::int32_t transpose = 0; // semitones
    float detune = 0.0f; // semitones
    float gain = 1.0f;
    std::uint8_t playFlag = 1;
    std::uint8_t reserved1[3] = {};
    std::int32_t start = 0;
    std::uint8_t reverse = 0;
    std::uint8_t reserved2[3] = {};
    std::int32_t length = 0;
    float pan = 0.5f; // 0.5 centre
    float width = 1.0f;
    float level = 1.0f;
    // A negative value makes the drum module ignore a 0x60 record.
    float afterLevel = 0.0f;
    std::int32_t tail = 0;

    const unsigned char* bytes() const noexcept { return reinterpret_cast<const unsigned char*>(this); }
    // The record in `message` (at least kBytes long).
    static ZqSliceNoteOn read(const unsigned char* message) noexcept
    {
        ZqSliceNoteOn record;
        std::memcpy(&record, message, sizeof record);
        return record;
    }
};
static_assert(sizeof(ZqSliceNoteOn) == ZqSliceNoteOn::kBytes, "the note record is 52 bytes");
static_assert(offsetof(ZqSliceNoteOn, level) == 40 && offsetof(ZqSliceNoteOn, afterLevel) == 44,
    "the level and the float after it");
