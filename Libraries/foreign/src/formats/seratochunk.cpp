#include "foreign/formats/seratochunk.h"

#include <algorithm>
#include <cstring>
#include <istream>

namespace SeratoDB
{

namespace
{

constexpr std::size_t kHeaderSize = 8;

std::int32_t bigEndian32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16
        | static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]));
}

// The payload in host order, by the tag's first letter.
void normalise(char type, std::uint8_t* payload, std::size_t size)
{
    switch (type) {
    case 't':
    case 'p':
    case 'v':
        for (std::size_t i = 0; i + 1 < size; i += 2)
            std::swap(payload[i], payload[i + 1]);
        break;
    case 'b':
    case 'o':
        break;
    default:
        std::reverse(payload, payload + size);
        break;
    }
}

std::string describe(const char* what, std::uint64_t offset, std::int64_t length)
{
    return std::string(what) + " at offset " + std::to_string(offset) + " (length " + std::to_string(length) + ")";
}

std::string headerCutOff(std::uint64_t offset)
{
    return "Corrupted Serato chunk: header cut off at offset " + std::to_string(offset);
}

// `end` is the end of the container holding the chunk (the file for a
// top-level one); `base` is where `data` lies in the file, for the diagnostics.
std::shared_ptr<Chunk> readAt(
    const std::uint8_t* data, std::size_t end, std::size_t& offset, int depth, std::uint64_t base, std::string& damage)
{
    if (end - offset < kHeaderSize) {
        damage = headerCutOff(base + offset);
        return nullptr;
    }
    const std::uint8_t* header = data + offset;
    const std::int32_t length = bigEndian32(header + 4);
    const std::size_t start = offset;
    if (length < 0 || static_cast<std::size_t>(length) > end - offset - kHeaderSize) {
        damage = describe("Corrupted Serato chunk: length beyond its container", base + start, length);
        return nullptr;
    }
    auto chunk = std::make_shared<Chunk>();
    const char type = static_cast<char>(header[0]);
    const std::size_t payloadEnd = offset + kHeaderSize + static_cast<std::size_t>(length);
    if (type == 'o') {
        if (depth >= kMaxChunkDepth) {
            damage = describe("Corrupted Serato chunk: containers nested too deep", base + start, length);
            return nullptr;
        }
        chunk->bytes.assign(header, header + kHeaderSize);
        offset += kHeaderSize;
        while (offset < payloadEnd) {
            std::shared_ptr<Chunk> child = readAt(data, payloadEnd, offset, depth + 1, base, damage);
            if (!child)
                return nullptr;
            chunk->children.push_back(std::move(child));
        }
    } else {
        chunk->bytes.assign(header, data + payloadEnd);
        normalise(type, chunk->bytes.data() + kHeaderSize, static_cast<std::size_t>(length));
        offset = payloadEnd;
    }
    std::reverse(chunk->bytes.begin() + 4, chunk->bytes.begin() + 8);
    return chunk;
}

} // namespace

std::uint32_t Chunk::tag() const
{
    if (bytes.size() < 4)
        return 0;
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16
        | static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

std::string Chunk::tagText() const
{
    return bytes.size() < 4 ? std::string() : std::string(reinterpret_cast<const char*>(bytes.data()), 4);
}

std::shared_ptr<Chunk> readChunk(const std::uint8_t* data, std::size_t size, std::size_t& offset, std::string& damage)
{
    if (offset > size) {
        damage = "Corrupted Serato chunk: offset past the end";
        return nullptr;
    }
    return readAt(data, size, offset, 0, 0, damage);
}

ChunkStream::ChunkStream(std::istream& in, std::uint64_t size)
    : m_in(in)
    , m_size(size)
{
}

std::shared_ptr<Chunk> ChunkStream::next()
{
    if (!m_damage.empty() || m_offset >= m_size)
        return nullptr;
    std::uint8_t header[kHeaderSize];
    if (m_size - m_offset < kHeaderSize
        || !m_in.read(reinterpret_cast<char*>(header), static_cast<std::streamsize>(kHeaderSize))) {
        m_damage = headerCutOff(m_offset);
        return nullptr;
    }
    const std::int32_t length = bigEndian32(header + 4);
    if (length < 0 || static_cast<std::uint64_t>(length) > m_size - m_offset - kHeaderSize) {
        m_damage = describe("Corrupted Serato chunk: length beyond its container", m_offset, length);
        return nullptr;
    }
    if (static_cast<std::size_t>(length) > kMaxRecordBytes) {
        m_damage = describe("Corrupted Serato chunk: a record longer than the reader takes", m_offset, length);
        return nullptr;
    }
    m_buffer.resize(kHeaderSize + static_cast<std::size_t>(length));
    std::memcpy(m_buffer.data(), header, kHeaderSize);
    if (!m_in.read(reinterpret_cast<char*>(m_buffer.data() + kHeaderSize), length)) {
        // The file shrank while it was read.
        m_damage = describe("Corrupted Serato chunk: cut short", m_offset, length);
        return nullptr;
    }
    std::size_t offset = 0;
    std::shared_ptr<Chunk> chunk = readAt(m_buffer.data(), m_buffer.size(), offset, 0, m_offset, m_damage);
    m_offset += m_buffer.size();
    return chunk;
}

ChunkList readChunks(const std::uint8_t* data, std::size_t size)
{
    ChunkList list;
    std::size_t offset = 0;
    while (offset < size) {
        std::shared_ptr<Chunk> chunk = readChunk(data, size, offset, list.damage);
        if (!chunk)
            break;
        list.chunks.push_back(std::move(chunk));
    }
    return list;
}

std::shared_ptr<Chunk> chunkFromId(const std::shared_ptr<Chunk>& record, int id)
{
    if (!record)
        return nullptr;
    const auto wanted = static_cast<std::uint32_t>(id);
    for (const std::shared_ptr<Chunk>& child : record->children)
        if (child->tag() == wanted)
            return child;
    return nullptr;
}

std::string utf16ToUtf8(const char16_t* units, std::size_t count, bool keepUnpaired)
{
    std::string text;
    text.reserve(count);
    auto append = [&text](char32_t c) {
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | (c >> 12)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | (c >> 18)));
            text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    };
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                append(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
                ++i;
            } else if (keepUnpaired) {
                append(unit);
            }
        } else if (unit < 0xDC00 || unit > 0xDFFF || keepUnpaired) {
            append(unit);
        }
    }
    return text;
}

std::string chunkText(const Chunk& chunk)
{
    const std::size_t count = chunk.payloadSize() / 2;
    std::vector<char16_t> units(count);
    if (count)
        std::memcpy(units.data(), chunk.payload(), count * 2);
    return utf16ToUtf8(units.data(), count, chunk.type() == 'p');
}

} // namespace SeratoDB
