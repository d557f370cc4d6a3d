#pragma once
// The standard CRC-32 (reflected polynomial 0xEDB88320, preset and final XOR
// 0xFFFFFFFF; "123456789" gives 0xCBF43926): of a whole file with a state that
// says whether it could be computed, and running over byte buffers.

#include <array>
#include <cstdint>

class QFile;

namespace ulvoUtils
{

// The CRC of a file's contents, or why there is none. A plain 8-byte value.
class Crc32
{
public:
    enum State : std::int32_t { Null = 0, Value = 1, Error = 2 };

    Crc32() = default;
    // Reads the file from the start in 64 KiB chunks; {Error, 0} when it
    // cannot be opened (also when it is open already) or a read fails.
    explicit Crc32(QFile& file);

    int state() const { return m_state; }
    std::uint32_t value() const { return m_value; }
    bool isNull() const { return m_state == Null; }
    bool hasValue() const { return m_state == Value; }
    bool isError() const { return m_state == Error; }

    bool operator==(Crc32 other) const { return m_state == other.m_state && m_value == other.m_value; }
    bool operator!=(Crc32 other) const { return !(*this == other); }

private:
    std::int32_t m_state = Null;
    std::uint32_t m_value = 0;
};

// A running CRC-32 over byte buffers, with its own lookup table.
class KestromCRC
{
public:
    KestromCRC();

    void generateCrcTable();
    // Continues `crc` over the bytes; 0 starts a new checksum. Consecutive
    // pieces give the same result as one call over the whole. A length of 0
    // or less leaves `crc` unchanged.
    void updateCrc(std::uint32_t& crc, const unsigned char* data, std::int32_t length) const;

private:
    std::array<std::uint32_t, 256> m_table {};
};

namespace detail
{
// Continues the raw (pre-inverted) register over the bytes.
std::uint32_t crc32Update(std::uint32_t reg, const unsigned char* data, std::size_t length);
} // namespace detail

} // namespace ulvoUtils
