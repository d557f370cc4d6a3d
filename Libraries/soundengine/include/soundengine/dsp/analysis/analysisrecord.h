#pragma once
// What the sample analyses have in common as stored records: their
// four-character kinds and the size checks of a restore. The analyses are
// plain objects that know nothing of the sample they describe; the sample
// keeps them in its metadata chain and the content cache stores the bytes
// their `serialize` answers (in native byte order, no header).

#include <cstdint>

namespace sampleanalysis
{

// A four-character kind as the engine stores it: the first character in the
// most significant byte ('B3ta' is 0x42337461).
constexpr std::int32_t fourCC(const char (&text)[5])
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8)
        | static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])));
}

constexpr std::int32_t kBeatAnalysisKind = fourCC("B3ta");
constexpr std::int32_t kPitchAnalysisKind = fourCC("PitA");
constexpr std::int32_t kWaveformOverviewKind = fourCC("WfOv");

// The highest sample rate the analyses take (the transient detector's rings
// are sized for it).
constexpr float kMaxSampleRate = 192000.0f;

} // namespace sampleanalysis
