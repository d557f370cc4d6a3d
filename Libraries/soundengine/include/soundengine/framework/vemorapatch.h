#pragma once
// Reads the drum-instrument patch files of the drum sequencer's import: a
// chain of records whose 'Qkvn' record carries 12 instruments of 36 pattern
// entries each (a 96-byte header and its 64-byte events) and one category per
// instrument. The entries are unpacked into one flat block of fixed strides,
// all words in host byte order. Every offset and count is checked against the
// payload; a file that breaks a rule leaves the reader invalid.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class VemoraPatch
{
public:
    static constexpr int kInstruments = 12;
    static constexpr int kEntries = 36;
    static constexpr int kHeaderBytes = 96;
    static constexpr int kEventBytes = 64;
    static constexpr int kMaxEvents = 64;
    static constexpr int kEntryBytes = kHeaderBytes + kMaxEvents * kEventBytes; // 4192
    static constexpr std::size_t kMaxPayloadBytes = 1832448;
    static constexpr std::size_t kMaxFileBytes = 8u << 20;
    static constexpr std::uint32_t kVersions[2] = { 20060214, 20060912 };

    // Reads the file at `path` (at most kMaxFileBytes).
    explicit VemoraPatch(const std::string& path);
    // Reads a file image of `size` bytes.
    VemoraPatch(const std::uint8_t* file, std::size_t size);

    bool isValid() const noexcept { return m_valid; }
    // The 4192-byte entry, or null when the reader is invalid or the indexes are out of range.
    const std::uint8_t* getUnpackedPatternData(int instrument, int entry) const noexcept;
    // The instrument's category (the file's byte, sign-extended), 0 when invalid.
    int getInstrCategory(int instrument) const noexcept;
    // The offset of the unpacked block's entry (instrument, entry).
    static constexpr std::size_t entryOffset(int instrument, int entry)
    {
        return static_cast<std::size_t>(instrument * kEntries + entry) * kEntryBytes;
    }

    // The payload of the file's patch record, empty when there is none or it
    // is refused; `bigEndian` is set for a big-endian payload (never cleared).
    // Payload words 0 to 3 come back in the payload's decoded order.
    static std::vector<std::uint8_t> getPatchFromFolder(const std::uint8_t* file, std::size_t size, bool& bigEndian);

private:
    void read(const std::uint8_t* file, std::size_t size);
    bool unpack(const std::vector<std::uint8_t>& payload, bool bigEndian);

    std::vector<std::uint8_t> m_entries;
    std::int32_t m_categories[kInstruments] = {};
    bool m_valid = false;
};
