#pragma once
// Cue points, loops and the analysis version that the Serato DJ program keeps
// in an audio file's tags, as "Serato Markers2" and "Serato Analysis" objects
// (raw in ID3 GEOB frames, base64 text in other tag formats).
//
// Decoding is bounded by the bytes present: every length and count is checked
// before it is used. Malformed input raises DataError inside the decoder; the
// three public filling operations turn it into false and keep whatever was
// stored before the error. No filling operation clears the object first.

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace SeratoDB
{

class DataError : public std::exception
{
public:
    const char* what() const noexcept override { return "Bad data encountered while trying to read Serato Meta Data."; }
};

struct CueMarker {
    std::int16_t index = -1; // the slot 0..7 once filled
    std::int32_t position = -1; // milliseconds
    std::uint32_t color = 0; // 0x00RRGGBB
    std::uint8_t extra1 = 0;
    std::uint8_t extra2 = 0;
    std::string name;

    void clear() { *this = CueMarker(); }
};

struct Loop {
    std::int16_t index = -1; // the slot 0..7 once filled
    std::int32_t startPosition = -1; // milliseconds
    std::int32_t endPosition = -1; // milliseconds
    std::int32_t extraWord = -1;
    std::uint32_t color = 0; // 0x00RRGGBB
    std::uint8_t extra1 = 0;
    std::uint8_t extra2 = 0;
    std::string name;

    void clear() { *this = Loop(); }
};

class SeratoPerformanceData
{
public:
    static constexpr int kSlots = 8;

    std::int32_t analysisVersionMajor = -1;
    std::int32_t analysisVersionMinor = -1;
    std::array<CueMarker, kSlots> cues;
    std::array<Loop, kSlots> loops;

    void clear();
    // A copy of the slot; a cleared one for an index outside 0..7.
    CueMarker cueMarker(int i) const;
    Loop loop(int i) const;

    // From a tag payload: MIME type "application/octet-stream", file name,
    // description and object, each ended by a zero byte.
    bool setFromData(std::string tagName, const unsigned char* data, unsigned long size);
    // The same payload as base64 text.
    bool setFromBase64(std::string tagName, const unsigned char* data, unsigned long size);
    // A marker list as base64 text. `tagName` is not used.
    bool parseMarkersFromBase64(std::string tagName, const unsigned char* data, unsigned long size);

    // The work of the above; they throw DataError instead of returning false.
    void setThrowing(std::string tagName, std::vector<unsigned char>& payload);
    void parseMarkers(std::vector<unsigned char>& markers);

    // Line feeds are dropped; any other character outside the alphabet throws DataError.
    static std::vector<unsigned char> fromBase64(const unsigned char* data, unsigned long size);
};

// The decoder's primitives: each reads at `position`, moves it past what it
// read and throws DataError when fewer bytes remain before `end` than it needs.
// Up to the first zero byte or the end (needs one byte); moves past the zero byte.
std::string readString(const unsigned char*& position, const unsigned char* end);
std::uint32_t readInt32(const unsigned char*& position, const unsigned char* end);
std::int16_t readInt16(const unsigned char*& position, const unsigned char* end);
std::uint8_t readInt8(const unsigned char*& position, const unsigned char* end);
std::pair<std::uint8_t, std::uint8_t> readVersion(const unsigned char*& position, const unsigned char* end);

// The 6-bit value of one base64 character ("=" gives 0); throws DataError for others.
unsigned char byteFromBase64(unsigned char c);

} // namespace SeratoDB
