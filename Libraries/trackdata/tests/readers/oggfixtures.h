#pragma once
// Ogg pages laid out by the tests: checksummed pages, a file's pages, and a
// stream with one long audio packet spliced in.

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace oggfixtures
{

std::uint32_t oggChecksum(const QByteArray& page);
QByteArray littleEndian(std::uint32_t value);
// An Ogg page of `serial` (its header's flags and granule as given).
QByteArray oggPage(char flags, const QByteArray& granule, const QByteArray& serial, std::uint32_t sequence,
    const QByteArray& lacing, const QByteArray& body);
// A stream's pages, as the file holds them.
std::vector<QByteArray> oggPages(const QByteArray& file);
// `file` with one audio packet of `bytes` bytes (0xFF, which no decoder
// takes for audio) after its page `after`, laid out as a muxer would: full
// pages of 255 segments, each continuing the one before, and a page that
// ends it at the position of the page before; the pages after it numbered
// on.
QByteArray withLongPacket(const QByteArray& file, std::size_t after, std::int64_t bytes);

} // namespace oggfixtures
