#include "ulvo/checksums.h"

#include <QFile>

#include <cstring>
#include <vector>

namespace ulvoUtils
{

namespace
{

constexpr std::uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 8;

using SliceTables = std::array<std::array<std::uint32_t, 256>, kSlices>;

// Table 0 is the classic byte table; table k advances a byte that sits k
// positions further ahead, so eight bytes are folded in per step.
constexpr SliceTables makeSliceTables()
{
    SliceTables tables {};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t r = n;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1u) ? (r >> 1) ^ kPolynomial : r >> 1;
        tables[0][n] = r;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < kSlices; ++k)
            tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFFu];
    return tables;
}

constexpr SliceTables kTables = makeSliceTables();

constexpr std::size_t kFileChunk = 65536;

} // namespace

namespace detail
{

std::uint32_t crc32Update(std::uint32_t reg, const unsigned char* data, std::size_t length)
{
    const auto& t = kTables;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (length >= 8) {
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, data, 4);
        std::memcpy(&high, data + 4, 4);
        low ^= reg;
        reg = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24]
            ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
        data += 8;
        length -= 8;
    }
#endif
    while (length-- > 0)
        reg = (reg >> 8) ^ t[0][(reg ^ *data++) & 0xFFu];
    return reg;
}

} // namespace detail

Crc32::Crc32(QFile& file)
    : m_state(Error)
{
    if (file.isOpen() || !file.open(QIODevice::ReadOnly))
        return;
    struct Closer {
        QFile& file;
        ~Closer() { file.close(); }
    } closer { file };

    std::uint32_t reg = 0xFFFFFFFFu;
    std::vector<unsigned char> buffer(kFileChunk, 0);
    for (;;) {
        const qint64 count = file.read(reinterpret_cast<char*>(buffer.data()), static_cast<qint64>(buffer.size()));
        if (count < 0)
            return;
        if (count == 0)
            break;
        reg = detail::crc32Update(reg, buffer.data(), static_cast<std::size_t>(count));
    }
    m_value = ~reg;
    m_state = Value;
}

KestromCRC::KestromCRC()
{
    generateCrcTable();
}

void KestromCRC::generateCrcTable()
{
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t r = n;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1u) ? (r >> 1) ^ kPolynomial : r >> 1;
        m_table[n] = r;
    }
}

void KestromCRC::updateCrc(std::uint32_t& crc, const unsigned char* data, std::int32_t length) const
{
    if (length <= 0)
        return;
    // Whole 8-byte steps through the shared slice tables, the rest byte by
    // byte through this object's table; both give the same register.
    const auto total = static_cast<std::size_t>(length);
    const std::size_t bulk = total - total % 8;
    std::uint32_t r = detail::crc32Update(~crc, data, bulk);
    for (std::size_t i = bulk; i < total; ++i)
        r = (r >> 8) ^ m_table[(r ^ data[i]) & 0xFFu];
    crc = ~r;
}

} // namespace ulvoUtils
