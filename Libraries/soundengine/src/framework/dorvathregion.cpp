#include "soundengine/framework/dorvathregion.h"

#include "soundengine/framework/samplefile.h"
#include "soundengine/framework/zqfile.h"
#include "soundengine/framework/zqutils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

struct RegionEntry {
    long position = 0;
    int start = 0;
    int end = 0;
    std::string path;
    int channel = 0;
};

// 0 left, 1 right, -1 untagged.
int channelTag(const std::string& path)
{
    for (const char* tag : { ".L.", ".R.", ".Ls.", ".Rs." }) {
        const std::size_t n = std::strlen(tag) + 3;
        if (path.size() > n && path.compare(path.size() - n, std::strlen(tag), tag) == 0)
            return tag[1] == 'L' ? 0 : 1;
    }
    return -1;
}

std::string oneComponent(std::string name)
{
    for (char& c : name) {
        if (c == '/' || c == '\\')
            c = '_';
    }
    if (name.empty() || name == "." || name == "..")
        return "Render";
    return name;
}

} // namespace

DorvathRegion::DorvathRegion(const char* text)
    : Sample(nullptr)
{
    if (!text || text[0] != '\x01')
        return;
    char* after = nullptr;
    const long rate = std::strtol(text + 1, &after, 10);
    if (rate < kMinRate || rate > kMaxRate || !after)
        return;
    sampleRate = static_cast<float>(rate);
    // The name: after one white-space character, up to the first control character.
    const char* name = *after == ' ' || *after == '\t' ? after + 1 : after;
    const char* nameEnd = name;
    while (static_cast<unsigned char>(*nameEnd) >= ' ')
        ++nameEnd;
    m_renderName = oneComponent(std::string(name, nameEnd));

    std::vector<RegionEntry> entries;
    bool sawLeft = false;
    bool sawRight = false;
    const char* line = std::strchr(nameEnd, '\n');
    while (line) {
        ++line;
        const char* lineEnd = std::strchr(line, '\n');
        const std::string whole(line, lineEnd ? static_cast<std::size_t>(lineEnd - line) : std::strlen(line));
        line = lineEnd;
        long position = 0;
        long start = 0;
        long end = 0;
        int used = 0;
        if (std::sscanf(whole.c_str(), "%ld %ld %ld%n", &position, &start, &end, &used) != 3)
            continue;
        const std::size_t tab = whole.find('\t', static_cast<std::size_t>(used));
        if (tab == std::string::npos || start < 0 || end <= start || position < 0
            || end > std::numeric_limits<int>::max() || position > std::numeric_limits<int>::max())
            continue;
        RegionEntry entry;
        entry.position = position;
        entry.start = static_cast<int>(start);
        entry.end = static_cast<int>(end);
        entry.path = whole.substr(tab + 1);
        const int tag = channelTag(entry.path);
        entry.channel = tag < 0 ? 0 : tag;
        if (tag == 0)
            sawLeft = true;
        if (tag == 1)
            sawRight = true;
        // A twin of the line before takes the other channel.
        if (!entries.empty() && !(sawLeft && sawRight)) {
            const RegionEntry& previous = entries.back();
            if (previous.position == entry.position && previous.start == entry.start && previous.end == entry.end) {
                entry.channel = 1 - previous.channel;
                sawLeft = sawRight = true;
            }
        }
        entries.push_back(std::move(entry));
    }
    if (entries.empty())
        return;
    channels = sawLeft && sawRight ? 2 : 1;
    long first = std::numeric_limits<long>::max();
    for (const RegionEntry& e : entries)
        first = std::min(first, e.position);
    long length = 0;
    for (RegionEntry& e : entries) {
        e.position -= first;
        length = std::max(length, e.position + e.end - e.start);
    }
    if (length <= 0 || length > rate * kMaxSeconds || length * channels > (1L << 29))
        return;
    frames = static_cast<int>(length);
    bits = fileBits = 32;
    const std::size_t floats = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
    auto data = std::make_unique<char[]>(floats * sizeof(float));
    std::memset(data.get(), 0, floats * sizeof(float));
    float* out = reinterpret_cast<float*>(data.get());
    for (const RegionEntry& e : entries) {
        const std::size_t offset = channels == 1
            ? static_cast<std::size_t>(e.position)
            : 2 * static_cast<std::size_t>(e.position) + static_cast<std::size_t>(e.channel);
        (void)renderToBuffer(e.path.c_str(), e.start, e.end, out + offset, channels);
    }
    setFrames(std::move(data), static_cast<std::int64_t>(floats * sizeof(float)));
}

bool DorvathRegion::renderToBuffer(const char* path, int start, int end, float* out, int stride)
{
    std::unique_ptr<ZqFile> file = ZqFile::open(path, ZqFile::Read);
    if (!file || end <= start || start < 0)
        return false;
    const std::int64_t fileLength = file->getSize();
    Sample found(nullptr);
    SampleFileReadDataLater reader;
    (void)reader.readFile(&found, file.get(), 5, fileLength, true, 0.0f);
    const int depth = std::abs(found.fileBits ? found.fileBits : found.bits);
    std::int64_t position = 0;
    std::int64_t available = 0;
    bool bigEndian = true;
    int bytes = 3;
    if (reader.dataOffset > 0 && (depth == 16 || depth == 24)) {
        bytes = depth / 8;
        position = reader.dataOffset + static_cast<std::int64_t>(bytes) * start;
        available = reader.dataLength - static_cast<std::int64_t>(bytes) * start;
        bigEndian = reader.dataSwapped;
    } else {
        // Headerless big-endian data: 24 bits when the file holds them all.
        bytes = fileLength >= 3LL * end ? 3 : 2;
        position = static_cast<std::int64_t>(bytes) * start;
        available = fileLength - position - reader.dataOffset;
    }
    std::int64_t count = end - start;
    if (count * bytes > available) {
        std::fprintf(stderr,
            "The number of frames given to us by Dorvath exceeds the length of the file\nReading as much as "
            "possible\n");
        count = std::max<std::int64_t>(available, 0) / bytes;
    }
    if (count <= 0 || !file->seek(static_cast<long>(position)))
        return false;
    long size = static_cast<long>(count * bytes);
    const std::unique_ptr<char[]> data = file->read(size, static_cast<long>(position));
    if (!data)
        return false;
    const int n = static_cast<int>(count);
    if (bytes == 2) {
        std::vector<short> shorts(static_cast<std::size_t>(n));
        std::memcpy(shorts.data(), data.get(), static_cast<std::size_t>(n) * 2);
        if (bigEndian) {
            for (short& s : shorts)
                s = static_cast<short>(
                    ((static_cast<unsigned short>(s) & 0xFF) << 8) | ((static_cast<unsigned short>(s) >> 8) & 0xFF));
        }
        VectorUtils::int16AddToFloat(out, shorts.data(), n, stride);
    } else {
        VectorUtils::int24AddToFloat(out, reinterpret_cast<const unsigned char*>(data.get()), n, bigEndian, stride);
    }
    return true;
}
