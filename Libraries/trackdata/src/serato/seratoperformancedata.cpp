#include "trackdata/serato/seratoperformancedata.h"

#include <algorithm>
#include <cstring>

namespace SeratoDB
{

namespace
{

const std::string kMimeType = "application/octet-stream";
const std::string kAnalysisDescription = "Serato Analysis";
const std::string kMarkersDescription = "Serato Markers2";

std::size_t remaining(const unsigned char* position, const unsigned char* end)
{
    return position < end ? static_cast<std::size_t>(end - position) : 0;
}

void need(const unsigned char* position, const unsigned char* end, std::size_t count)
{
    if (remaining(position, end) < count)
        throw DataError();
}

// One zero-terminated field of a tag payload, starting at `position`: there
// must be a byte there and a zero byte after it.
std::vector<unsigned char>::const_iterator payloadField(std::vector<unsigned char>::const_iterator position,
    std::vector<unsigned char>::const_iterator end, std::string& field)
{
    if (position == end)
        throw DataError();
    const auto zero = std::find(position, end, static_cast<unsigned char>(0));
    if (zero == end)
        throw DataError();
    field.assign(position, zero);
    return zero + 1;
}

} // namespace

std::string readString(const unsigned char*& position, const unsigned char* end)
{
    need(position, end, 1);
    const unsigned char* zero = std::find(position, end, static_cast<unsigned char>(0));
    std::string text(reinterpret_cast<const char*>(position), static_cast<std::size_t>(zero - position));
    position = zero == end ? end : zero + 1;
    return text;
}

std::uint32_t readInt32(const unsigned char*& position, const unsigned char* end)
{
    need(position, end, 4);
    const std::uint32_t value = (std::uint32_t(position[0]) << 24) | (std::uint32_t(position[1]) << 16)
        | (std::uint32_t(position[2]) << 8) | std::uint32_t(position[3]);
    position += 4;
    return value;
}

std::int16_t readInt16(const unsigned char*& position, const unsigned char* end)
{
    need(position, end, 2);
    const auto value = static_cast<std::int16_t>((std::uint16_t(position[0]) << 8) | std::uint16_t(position[1]));
    position += 2;
    return value;
}

std::uint8_t readInt8(const unsigned char*& position, const unsigned char* end)
{
    need(position, end, 1);
    return *position++;
}

std::pair<std::uint8_t, std::uint8_t> readVersion(const unsigned char*& position, const unsigned char* end)
{
    need(position, end, 2);
    const std::pair<std::uint8_t, std::uint8_t> version(position[0], position[1]);
    position += 2;
    return version;
}

unsigned char byteFromBase64(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return static_cast<unsigned char>(c - '0' + 52);
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    if (c == '=')
        return 0;
    throw DataError();
}

void SeratoPerformanceData::clear()
{
    analysisVersionMajor = -1;
    analysisVersionMinor = -1;
    for (CueMarker& cue : cues)
        cue.clear();
    for (Loop& slot : loops)
        slot.clear();
}

CueMarker SeratoPerformanceData::cueMarker(int i) const
{
    return i >= 0 && i < kSlots ? cues[static_cast<std::size_t>(i)] : CueMarker();
}

Loop SeratoPerformanceData::loop(int i) const
{
    return i >= 0 && i < kSlots ? loops[static_cast<std::size_t>(i)] : Loop();
}

std::vector<unsigned char> SeratoPerformanceData::fromBase64(const unsigned char* data, unsigned long size)
{
    std::vector<unsigned char> text;
    text.reserve(size + 3);
    for (unsigned long i = 0; i < size; ++i)
        if (data[i] != '\n')
            text.push_back(data[i]);
    while (text.size() % 4 != 0)
        text.push_back('=');

    std::vector<unsigned char> decoded;
    decoded.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const unsigned char a = byteFromBase64(text[i]);
        const unsigned char b = byteFromBase64(text[i + 1]);
        const unsigned char c = byteFromBase64(text[i + 2]);
        const unsigned char d = byteFromBase64(text[i + 3]);
        const unsigned char bytes[3] = {
            static_cast<unsigned char>((a << 2) | (b >> 4)),
            static_cast<unsigned char>(((b & 0x0f) << 4) | (c >> 2)),
            static_cast<unsigned char>(((c & 0x03) << 6) | d),
        };
        const int padding = (text[i + 2] == '=' ? 1 : 0) + (text[i + 3] == '=' ? 1 : 0);
        decoded.insert(decoded.end(), bytes, bytes + (3 - padding));
    }
    return decoded;
}

void SeratoPerformanceData::setThrowing(std::string tagName, std::vector<unsigned char>& payload)
{
    if (payload.empty())
        throw DataError();
    const auto end = payload.cend();
    const auto mimeEnd = std::find(payload.cbegin(), end, static_cast<unsigned char>(0));
    if (mimeEnd == end || std::string(payload.cbegin(), mimeEnd) != kMimeType)
        throw DataError();
    std::string fileName;
    std::string description;
    std::string object;
    auto position = payloadField(mimeEnd + 1, end, fileName);
    position = payloadField(position, end, description);
    payloadField(position, end, object);

    if ((tagName == "analysisVersion" || description == kAnalysisDescription) && object.size() == 2) {
        const auto* cursor = reinterpret_cast<const unsigned char*>(object.data());
        const auto version = readVersion(cursor, cursor + 2);
        analysisVersionMajor = version.first;
        analysisVersionMinor = version.second;
        return;
    }
    if ((tagName == "markersv2" || description == kMarkersDescription) && object.size() >= 3) {
        std::vector<unsigned char> markers
            = fromBase64(reinterpret_cast<const unsigned char*>(object.data()) + 2, object.size() - 2);
        parseMarkers(markers);
    }
}

void SeratoPerformanceData::parseMarkers(std::vector<unsigned char>& markers)
{
    if (markers.size() < 2)
        throw DataError();
    const unsigned char* position = markers.data() + 2;
    const unsigned char* const end = markers.data() + markers.size();
    while (position < end) {
        const std::string name = readString(position, end);
        if (name.empty())
            return;
        const auto length = static_cast<std::int32_t>(readInt32(position, end));
        if (length <= 0 || static_cast<std::size_t>(length) > remaining(position, end))
            throw DataError();
        const unsigned char* const entryEnd = position + length;
        const unsigned char* body = position;
        if (name == "COLOR") {
            need(body, entryEnd, 4);
        } else if (name == "CUE") {
            const std::int16_t index = readInt16(body, entryEnd);
            if (index < 0 || index >= kSlots)
                throw DataError();
            CueMarker& cue = cues[static_cast<std::size_t>(index)];
            cue.index = index;
            cue.position = static_cast<std::int32_t>(readInt32(body, entryEnd));
            cue.color = readInt32(body, entryEnd);
            cue.extra1 = readInt8(body, entryEnd);
            cue.extra2 = readInt8(body, entryEnd);
            cue.name = readString(body, entryEnd);
        } else if (name == "LOOP") {
            const std::int16_t index = readInt16(body, entryEnd);
            if (index < 0 || index >= kSlots)
                throw DataError();
            Loop& slot = loops[static_cast<std::size_t>(index)];
            slot.index = index;
            slot.startPosition = static_cast<std::int32_t>(readInt32(body, entryEnd));
            slot.endPosition = static_cast<std::int32_t>(readInt32(body, entryEnd));
            slot.extraWord = static_cast<std::int32_t>(readInt32(body, entryEnd));
            slot.color = readInt32(body, entryEnd);
            slot.extra1 = readInt8(body, entryEnd);
            slot.extra2 = readInt8(body, entryEnd);
            slot.name = readString(body, entryEnd);
        }
        position = entryEnd;
    }
}

bool SeratoPerformanceData::setFromData(std::string tagName, const unsigned char* data, unsigned long size)
{
    try {
        std::vector<unsigned char> payload(data, data + (data ? size : 0));
        setThrowing(std::move(tagName), payload);
        return true;
    } catch (const DataError&) {
        return false;
    }
}

bool SeratoPerformanceData::setFromBase64(std::string tagName, const unsigned char* data, unsigned long size)
{
    try {
        std::vector<unsigned char> payload = fromBase64(data, data ? size : 0);
        setThrowing(std::move(tagName), payload);
        return true;
    } catch (const DataError&) {
        return false;
    }
}

bool SeratoPerformanceData::parseMarkersFromBase64(std::string, const unsigned char* data, unsigned long size)
{
    try {
        std::vector<unsigned char> markers = fromBase64(data, data ? size : 0);
        parseMarkers(markers);
        return true;
    } catch (const DataError&) {
        return false;
    }
}

} // namespace SeratoDB
