#pragma once
// Tuning tables read from Scala scales (".scl") and AnaMark tunings
// (".tun"): 648 bytes in host byte order that the tuning part reads as they
// stand. Each entry is the deviation of note i from i equal-tempered
// semitones, in semitones.

#include <cstdint>
#include <memory>

struct TuningTable {
    static constexpr int kEntries = 128;
    static constexpr int kNameBytes = 128;

    // .scl: the scale's note count; .tun: the highest note the file sets.
    std::int32_t count = 0;
    std::int32_t reserved = 0;
    float entries[kEntries] = {};
    char name[kNameBytes] = {};
};
static_assert(sizeof(TuningTable) == 648, "the tuning table is a 648-byte record");

// Both read the text line by line (a line counts once its line feed is
// reached; text after the last one is not read) and always give a whole
// table, all zero when no line was usable. Both free the text and set
// `length` to the table's size. Lines that would give an infinite or
// undefined pitch (".scl" "a/0", ".tun" basefreq ≤ 0) are skipped.
std::unique_ptr<char[]> loadTuningScaleSCL(std::unique_ptr<char[]> text, long& length);
std::unique_ptr<char[]> loadTuningScaleTUN(std::unique_ptr<char[]> text, long& length);
