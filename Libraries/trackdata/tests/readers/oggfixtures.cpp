#include "readers/oggfixtures.h"

#include <array>

namespace oggfixtures
{

std::uint32_t oggChecksum(const QByteArray& page)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (const char c : page)
        crc = (crc << 8) ^ table[((crc >> 24) ^ static_cast<unsigned char>(c)) & 0xFF];
    return crc;
}

QByteArray littleEndian(std::uint32_t value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

QByteArray oggPage(char flags, const QByteArray& granule, const QByteArray& serial, std::uint32_t sequence,
    const QByteArray& lacing, const QByteArray& body)
{
    QByteArray page = QByteArray("OggS\0", 5) + flags + granule + serial + littleEndian(sequence) + QByteArray(4, '\0')
        + static_cast<char>(lacing.size()) + lacing + body;
    page.replace(22, 4, littleEndian(oggChecksum(page)));
    return page;
}

std::vector<QByteArray> oggPages(const QByteArray& file)
{
    std::vector<QByteArray> pages;
    for (int at = 0; at + 27 <= file.size();) {
        const int segments = static_cast<unsigned char>(file.at(at + 26));
        int end = at + 27 + segments;
        for (int i = 0; i < segments; ++i)
            end += static_cast<unsigned char>(file.at(at + 27 + i));
        pages.push_back(file.mid(at, end - at));
        at = end;
    }
    return pages;
}

QByteArray withLongPacket(const QByteArray& file, std::size_t after, std::int64_t bytes)
{
    const std::vector<QByteArray> pages = oggPages(file);
    QByteArray out;
    for (std::size_t i = 0; i <= after; ++i)
        out += pages[i];
    const QByteArray serial = pages[0].mid(14, 4);
    const QByteArray none(8, '\xFF');
    const QByteArray granule = pages[after].mid(6, 8);
    const auto* number = reinterpret_cast<const unsigned char*>(pages[after].constData() + 18);
    std::uint32_t sequence = (std::uint32_t(number[0]) | std::uint32_t(number[1]) << 8 | std::uint32_t(number[2]) << 16
                                 | std::uint32_t(number[3]) << 24)
        + 1;
    const QByteArray fullLacing(255, '\xFF');
    const QByteArray fullBody(255 * 255, '\xFF');
    std::int64_t left = bytes;
    bool continued = false;
    for (; left >= 255 * 255; left -= 255 * 255, continued = true)
        out += oggPage(continued ? 1 : 0, none, serial, sequence++, fullLacing, fullBody);
    QByteArray lacing(static_cast<int>(left / 255), '\xFF');
    lacing += static_cast<char>(left % 255);
    out += oggPage(continued ? 1 : 0, granule, serial, sequence++, lacing, QByteArray(static_cast<int>(left), '\xFF'));
    for (std::size_t i = after + 1; i < pages.size(); ++i) {
        QByteArray page = pages[i];
        page.replace(18, 4, littleEndian(sequence++));
        page.replace(22, 4, QByteArray(4, '\0'));
        page.replace(22, 4, littleEndian(oggChecksum(page)));
        out += page;
    }
    return out;
}

} // namespace oggfixtures
