#pragma once
// The keys a pad deck can be set to ("Key" of the drum and clip decks): "-"
// for none, the twelve major keys, then the twelve minor keys, each with the
// key number (1 to 12 from C) and chord (1 major, 2 minor) it stands for.

#include <array>

namespace PadKeys
{

constexpr int kCount = 25;
constexpr std::array<const char*, kCount> kNames { "-", "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B",
    "Cm", "C#m", "Dm", "D#m", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm" };

// Key number of entry `index`; 0 for "-" and for an index out of range.
constexpr int keyOf(int index) noexcept
{
    return index > 0 && index < kCount ? (index - 1) % 12 + 1 : 0;
}
// Chord of entry `index`: 1 major, 2 minor, 0 for none.
constexpr int chordOf(int index) noexcept
{
    return index > 0 && index < kCount ? (index - 1) / 12 + 1 : 0;
}

} // namespace PadKeys
