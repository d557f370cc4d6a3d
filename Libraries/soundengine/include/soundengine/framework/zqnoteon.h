#pragma once
// The engine's plain note-on record (status 0x10): the first 32 bytes of the
// 0x60 record, which the patch makes from a MIDI note-on and synth voices
// start from. Native byte order, read with memcpy (a message buffer has no
// alignment).

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ZqNoteOn {
    static constexpr int kBytes = 32;
    static constexpr std::uint8_t kStatus = 0x10;

    std::uint8_t status = kStatus;
    std::uint8_t note = 0;
    std::uint8_t velocity = 0; // 1 .. 127
    std::uint8_t reserved0 = 0;
    std::int32_t keyOffset = 0; // semitones added to the note
    float tune = 0.0f; // semitones
    float gain = 1.0f; // the key and velocity range's level
    std::uint8_t oneShot = 0;
    std::uint8_t reserved1[3] = {};
    std::int32_t reserved2 = 0;
    std::uint8_t reserved3[4] = {};
    std::int32_t alternation = 0; // 0 none, else 1 + the alternation bit

    const unsigned char* bytes() const noexcept { return reinterpret_cast<const unsigned char*>(this); }
    // The record at the head of `message` (at least kBytes long).
    static ZqNoteOn read(const unsigned char* message) noexcept
    {
        ZqNoteOn record;
        std::memcpy(&record, message, sizeof record);
        return record;
    }
    // A record for a MIDI note-on: gain 1, no offsets.
    static ZqNoteOn fromMidi(int note, int velocity) noexcept
    {
        ZqNoteOn record;
        record.note = static_cast<std::uint8_t>(note & 0x7F);
        record.velocity = static_cast<std::uint8_t>(velocity & 0x7F);
        return record;
    }
};
static_assert(sizeof(ZqNoteOn) == ZqNoteOn::kBytes, "the note-on record is 32 bytes");
static_assert(offsetof(ZqNoteOn, oneShot) == 16 && offsetof(ZqNoteOn, alternation) == 28,
    "the one-shot byte and the alternation value");
