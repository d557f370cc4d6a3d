#include "soundengine/framework/vemorapatch.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr std::size_t kRecordHeaderBytes = 56;
constexpr std::size_t kCategoryOffset = 20592;
constexpr std::size_t kPatternOffsets = 21456;

std::uint32_t le32(const std::uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t be32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// `count` words of `from` into host order at `to`.
void copyWords(std::uint8_t* to, const std::uint8_t* from, int count, bool bigEndian)
{
    for (int i = 0; i < count; ++i) {
        const std::uint32_t word = bigEndian ? be32(from + 4 * i) : le32(from + 4 * i);
        std::memcpy(to + 4 * i, &word, 4);
    }
}

} // namespace

constexpr std::uint32_t VemoraPatch::kVersions[2];

VemoraPatch::VemoraPatch(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return;
    std::vector<std::uint8_t> image;
    std::uint8_t buffer[65536];
    std::size_t got = 0;
    bool tooBig = false;
    while (!tooBig && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        tooBig = image.size() + got > kMaxFileBytes;
        if (!tooBig)
            image.insert(image.end(), buffer, buffer + got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (!tooBig && !failed)
        read(image.data(), image.size());
}

VemoraPatch::VemoraPatch(const std::uint8_t* file, std::size_t size)
{
    if (file && size <= kMaxFileBytes)
        read(file, size);
}

void VemoraPatch::read(const std::uint8_t* file, std::size_t size)
{
    bool bigEndian = false;
    const std::vector<std::uint8_t> payload = getPatchFromFolder(file, size, bigEndian);
    if (payload.empty())
        return;
    m_entries.assign(static_cast<std::size_t>(kInstruments) * kEntries * kEntryBytes, 0);
    m_valid = unpack(payload, bigEndian);
    if (!m_valid) {
        m_entries.clear();
        std::memset(m_categories, 0, sizeof m_categories);
    }
}

std::vector<std::uint8_t> VemoraPatch::getPatchFromFolder(const std::uint8_t* file, std::size_t size, bool& bigEndian)
{
    if (!file)
        return {};
    std::size_t at = 0;
    while (at < size) {
        if (size - at < kRecordHeaderBytes)
            return {};
        if (std::memcmp(file + at + 20, "Qkvn", 4) == 0)
            break;
        const std::uint32_t length = be32(file + at);
        if (length == 0 || length > 0x7FFFFFFF || length > size - at)
            return {};
        at += length;
    }
    if (at >= size)
        return {};
    const std::size_t start = at + kRecordHeaderBytes;
    const std::size_t length = size - start;
    if (length == 0 || length > kMaxPayloadBytes || length < kPatternOffsets + 4 * kInstruments)
        return {};
    std::vector<std::uint8_t> payload(file + start, file + size);
    // Word 0 as stored decides the byte order.
    const bool swapped = le32(payload.data()) != 0;
    if (swapped) {
        bigEndian = true;
        copyWords(payload.data(), payload.data(), 4, true);
    }
    std::uint32_t version = 0;
    std::memcpy(&version, payload.data() + 4, 4);
    if (version != kVersions[0] && version != kVersions[1])
        return {};
    return payload;
}

bool VemoraPatch::unpack(const std::vector<std::uint8_t>& payload, bool bigEndian)
{
    const std::size_t size = payload.size();
    for (int i = 0; i < kInstruments; ++i) {
        m_categories[i] = static_cast<std::int8_t>(payload[kCategoryOffset + static_cast<std::size_t>(i)]);
        // The offsets are little-endian in every payload.
        std::size_t at = le32(payload.data() + kPatternOffsets + 4 * static_cast<std::size_t>(i));
        for (int j = 0; j < kEntries; ++j) {
            if (at > size || size - at < kHeaderBytes)
                return false;
            std::uint8_t* entry = m_entries.data() + entryOffset(i, j);
            const std::uint8_t* header = payload.data() + at;
            // Header words 20 to 23 stay as stored, also in a big-endian payload.
            copyWords(entry, header, 20, bigEndian);
            std::memcpy(entry + 80, header + 80, 16);
            std::uint32_t events = 0;
            std::memcpy(&events, entry + 12, 4);
            at += kHeaderBytes;
            if (events > (size - at) / kEventBytes)
                return false;
            const int kept = static_cast<int>(events < kMaxEvents ? events : kMaxEvents);
            copyWords(entry + kHeaderBytes, payload.data() + at, kept * (kEventBytes / 4), bigEndian);
            at += static_cast<std::size_t>(events) * kEventBytes;
        }
    }
    return true;
}

const std::uint8_t* VemoraPatch::getUnpackedPatternData(int instrument, int entry) const noexcept
{
    if (!m_valid || instrument < 0 || instrument >= kInstruments || entry < 0 || entry >= kEntries)
        return nullptr;
    return m_entries.data() + entryOffset(instrument, entry);
}

int VemoraPatch::getInstrCategory(int instrument) const noexcept
{
    if (!m_valid || instrument < 0 || instrument >= kInstruments)
        return 0;
    return m_categories[instrument];
}
