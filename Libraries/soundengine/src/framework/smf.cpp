#include "soundengine/framework/smf.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace
{

std::uint32_t be16(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0] << 8 | p[1]);
}

// A variable-length quantity of at most 4 bytes from `at` below `end`; false when it runs past.
bool readQuantity(const std::uint8_t* image, long& at, long end, std::uint32_t& value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= end)
            return false;
        const std::uint8_t byte = image[at++];
        value = value << 7 | (byte & 0x7F);
        if (!(byte & 0x80))
            return true;
    }
    return true;
}

int dataBytesOf(int status)
{
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

} // namespace

ReadSMF::ReadSMF(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return;
    std::uint8_t buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (static_cast<long>(m_image.size() + got) > kMaxFileBytes) {
            m_image.clear();
            break;
        }
        m_image.insert(m_image.end(), buffer, buffer + got);
    }
    std::fclose(file);
    if (!m_image.empty())
        (void)parse(); // a file keeps what was read before a damaged chunk
}

ReadSMF::ReadSMF(const std::uint8_t* image, long length)
{
    if (!image || length <= 0 || length > kMaxFileBytes)
        return;
    // Room for the spare zero, so the image is copied once.
    m_image.reserve(static_cast<size_t>(length) + 1);
    m_image.assign(image, image + length);
    if (!parse())
        clear();
}

void ReadSMF::clear()
{
    m_image.clear();
    m_format = 0;
    m_ticksPerQuarter = 0;
    m_tempo = 0.0f;
    m_barLength = 0.0f;
    m_title.clear();
    m_tracks.clear();
}

long ReadSMF::readLength(const std::uint8_t* image, long size)
{
    if (!image || size < 14 || std::memcmp(image, "MThd", 4) != 0)
        return -1;
    long at = 8 + static_cast<long>(be16(image + 6));
    const int tracks = image[11];
    for (int t = 0; t < tracks; ++t) {
        if (at + 8 > size || std::memcmp(image + at, "MTrk", 4) != 0)
            return -1;
        const long length
            = static_cast<long>(image[at + 5]) << 16 | static_cast<long>(image[at + 6]) << 8 | image[at + 7];
        at += 8 + length;
    }
    return at;
}

bool ReadSMF::parse()
{
    const long size = static_cast<long>(m_image.size());
    // A spare zero behind the image terminates a text at its very end.
    m_image.push_back(0);
    const std::uint8_t* image = m_image.data();
    if (size < 22 || std::memcmp(image, "MThd", 4) != 0)
        return false;
    m_format = image[9];
    int tracks = image[11];
    m_ticksPerQuarter = (image[12] & 0x80) ? image[13] * 15 : static_cast<int>(be16(image + 12));
    if (m_ticksPerQuarter == 0)
        return false;
    tracks = std::min(tracks, kMaxTracks);
    long at = 8 + static_cast<long>(be16(image + 6));
    m_tracks.reserve(static_cast<size_t>(tracks));
    // The longest chunk's list gets room for every track's events, so that
    // mergeTracks can merge into it rather than into a second list.
    long longest = -1;
    long longestLength = -1;
    long allLengths = 0;
    for (long scan = at, t = 0; t < tracks && scan >= 0 && scan + 8 <= size; ++t) {
        const long length
            = static_cast<long>(image[scan + 5]) << 16 | static_cast<long>(image[scan + 6]) << 8 | image[scan + 7];
        if (length > longestLength) {
            longest = t;
            longestLength = length;
        }
        allLengths += length;
        scan += 8 + length;
    }
    for (int t = 0; t < tracks; ++t) {
        if (at < 0 || at + 8 > size || std::memcmp(image + at, "MTrk", 4) != 0)
            return false;
        const long length
            = static_cast<long>(image[at + 5]) << 16 | static_cast<long>(image[at + 6]) << 8 | image[at + 7];
        if (at + 8 + length > size)
            return false;
        m_tracks.emplace_back();
        if (t == longest)
            m_tracks.back().reserve(static_cast<size_t>(std::min(allLengths, size) / 4));
        if (!parseTrack(at + 8, length, m_tracks.back()))
            return false;
        at += 8 + length;
    }
    return true;
}

bool ReadSMF::parseTrack(long start, long length, std::vector<Event>& events)
{
    std::uint8_t* image = m_image.data();
    const long end = start + length;
    std::uint64_t ticks = 0;
    int runningStatus = 0;
    long openText = -1; // the first byte after the data of the last text event
    // Most events take three or four bytes; one growth at most for the rest.
    events.reserve(events.size() + static_cast<size_t>(length / 4));
    // A text that runs to the track's end (no End-of-Track after it) is not
    // closed over the next chunk's header.
    const auto closeText = [&] {
        if (openText >= 0 && openText < end)
            image[openText] = 0;
        openText = -1;
    };
    long at = start;
    while (at < end) {
        std::uint32_t delta = 0;
        if (!readQuantity(image, at, end, delta) || at >= end)
            break;
        ticks += delta;
        Event event;
        event.ticks = static_cast<std::uint32_t>(std::min<std::uint64_t>(ticks, 0xFFFFFFFFu));
        event.time = static_cast<double>(ticks) / m_ticksPerQuarter;
        const std::uint8_t first = image[at];
        if (first == 0xF0 || first == 0xF7) {
            ++at;
            std::uint32_t count = 0;
            if (!readQuantity(image, at, end, count) || count > static_cast<std::uint32_t>(end - at))
                return false;
            // The quantity's last byte becomes 0xF0, so the payload is a whole message.
            image[at - 1] = 0xF0;
            event.status = 0xF0;
            event.payload = image + at - 1;
            event.length = static_cast<std::int32_t>(count) + 1;
            at += static_cast<long>(count);
        } else if (first == 0xFF) {
            if (at + 2 > end)
                return false;
            const std::uint8_t type = image[at + 1];
            at += 2;
            std::uint32_t count = 0;
            if (type >= 0x80 || !readQuantity(image, at, end, count) || count > static_cast<std::uint32_t>(end - at))
                return false;
            event.status = type;
            event.payload = image + at;
            event.length = static_cast<std::int32_t>(count);
            const std::uint8_t* meta = image + at;
            switch (type) {
            case 0x00:
                event.data[0] = count > 1 ? meta[1] : 0;
                break;
            case 0x01:
            case 0x02:
            case 0x03:
            case 0x04:
            case 0x05:
            case 0x06:
            case 0x07:
                closeText();
                openText = at + static_cast<long>(count);
                if (type == 0x03 && m_title.empty())
                    m_title.assign(reinterpret_cast<const char*>(meta), std::min<std::uint32_t>(count, 255));
                break;
            case 0x20:
            case 0x21:
                event.data[0] = count > 0 ? meta[0] : 0;
                break;
            case 0x51:
                if (count >= 3) {
                    const std::uint32_t micros = static_cast<std::uint32_t>(meta[0] << 16 | meta[1] << 8 | meta[2]);
                    // A tempo of zero microseconds is no tempo.
                    if (m_tempo == 0.0f && micros > 0)
                        m_tempo = static_cast<float>(60000000.0 / micros);
                }
                event.value = m_tempo;
                break;
            case 0x58:
                if (count >= 2 && m_barLength == 0.0f)
                    m_barLength = static_cast<float>(meta[0] * 4.0 / std::ldexp(1.0, meta[1] & 31));
                event.value = m_barLength;
                break;
            default:
                break;
            }
            at += static_cast<long>(count);
        } else {
            int status = runningStatus;
            if (first & 0x80) {
                if (first >= 0xF0)
                    return false;
                status = first;
                ++at;
            }
            if (status == 0)
                return false;
            runningStatus = status;
            const int n = dataBytesOf(status);
            if (at + n > end)
                return false;
            event.status = static_cast<std::uint8_t>(status);
            for (int i = 0; i < n; ++i)
                event.data[i] = image[at + i];
            at += n;
        }
        events.push_back(event);
    }
    closeText();
    return true;
}

void ReadSMF::mergeTracks()
{
    if (m_tracks.size() < 2)
        return;
    size_t total = 0;
    size_t largest = 0;
    for (size_t t = 0; t < m_tracks.size(); ++t) {
        total += m_tracks[t].size();
        if (m_tracks[t].capacity() > m_tracks[largest].capacity())
            largest = t;
    }
    // The merge writes into the list of the largest track, its own events
    // moved to the back first: the write position never passes the next of
    // them, since each written event was read before (the other tracks' own
    // lists are read in place). A file of one long track is merged without a
    // second list of its size.
    std::vector<Event> merged = std::move(m_tracks[largest]);
    const size_t largestSize = merged.size();
    const size_t shift = total - largestSize;
    merged.resize(total);
    std::move_backward(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(largestSize), merged.end());
    // Where each track's events are read from; the merged list is not resized until the end.
    std::vector<const Event*> source(m_tracks.size());
    std::vector<size_t> count(m_tracks.size());
    for (size_t t = 0; t < m_tracks.size(); ++t) {
        source[t] = t == largest ? merged.data() + shift : m_tracks[t].data();
        count[t] = t == largest ? largestSize : m_tracks[t].size();
    }
    std::vector<size_t> position(m_tracks.size(), 0);
    size_t written = 0;
    constexpr double kNever = 99999999.9;
    for (;;) {
        int best = -1;
        double bestTime = 0.0;
        for (size_t t = 0; t < m_tracks.size(); ++t) {
            // Skip a track's end-of-track events; they are never taken.
            while (position[t] < count[t] && source[t][position[t]].status == 0x2F && position[t] + 1 < count[t])
                ++position[t];
            if (position[t] >= count[t])
                continue;
            const Event& e = source[t][position[t]];
            if (e.status == 0x2F || e.time >= kNever)
                continue;
            if (best < 0 || e.time < bestTime) {
                best = static_cast<int>(t);
                bestTime = e.time;
            }
        }
        if (best < 0)
            break;
        const auto b = static_cast<size_t>(best);
        const Event next = source[b][position[b]++];
        merged[written++] = next;
    }
    if (position[0] < count[0] && source[0][position[0]].status == 0x2F) {
        const Event end = source[0][position[0]];
        merged[written++] = end;
    }
    merged.resize(written);
    m_tracks.resize(1);
    m_tracks[0] = std::move(merged);
}

WriteSMF::WriteSMF(int capacity)
    : m_buffer(static_cast<size_t>(std::max(capacity, 0)))
    , m_limit(static_cast<long>(capacity) - 32)
{
}

std::vector<std::uint8_t> WriteSMF::quantity(std::uint32_t value)
{
    value &= 0x0FFFFFFF;
    std::vector<std::uint8_t> bytes { static_cast<std::uint8_t>(value & 0x7F) };
    while (value >>= 7)
        bytes.insert(bytes.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    return bytes;
}

void WriteSMF::putQuantity(std::uint32_t value)
{
    for (const std::uint8_t byte : quantity(value))
        put(byte);
}

void WriteSMF::deltaTime()
{
    std::uint32_t d = m_pendingTicks;
    if (m_tickAccumulator >= 1.0) {
        const double whole = std::floor(m_tickAccumulator);
        d += static_cast<std::uint32_t>(std::min(whole, 268435455.0));
        m_tickAccumulator -= whole;
    }
    m_pendingTicks = 0;
    putQuantity(d);
}

void WriteSMF::init(const char* name, const char* notice, int ticksPerQuarter)
{
    if (m_limit < 0)
        return;
    std::fill(m_buffer.begin(), m_buffer.begin() + 32, 0);
    static constexpr std::uint8_t kHeader[22]
        = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 'M', 'T', 'r', 'k', 0, 0, 0, 0 };
    std::memcpy(m_buffer.data(), kHeader, sizeof kHeader);
    m_buffer[12] = static_cast<std::uint8_t>((ticksPerQuarter >> 8) & 0xFF);
    m_buffer[13] = static_cast<std::uint8_t>(ticksPerQuarter & 0xFF);
    m_length = m_trackStart = 22;
    m_overflowed = false;
    m_runningStatus = 0;
    m_pendingTicks = 0;
    m_tickAccumulator = 0.5;
    m_elapsedBeats = 0.0;
    m_ticksPerQuarter = ticksPerQuarter;
    text(notice, 2);
    text(name, 3);
}

void WriteSMF::text(const char* text, int type)
{
    if (!text)
        return;
    const long n = static_cast<long>(std::strlen(text));
    // Delta (4), 0xFF, type, length (4) and the text.
    if (n > 0x0FFFFFFF || !fits(n + 10))
        return;
    m_runningStatus = 0;
    deltaTime();
    put(0xFF);
    put(static_cast<std::uint8_t>(type & 0x7F));
    putQuantity(static_cast<std::uint32_t>(n));
    std::memcpy(m_buffer.data() + m_length, text, static_cast<size_t>(n));
    m_length += n;
}

void WriteSMF::tempo(double bpm, int numerator, int denominator)
{
    if (!(bpm > 0.0) || !fits(20))
        return;
    m_runningStatus = 0;
    deltaTime();
    const auto micros = static_cast<std::uint32_t>(std::min(60000000.0 / bpm, 16777215.0));
    for (const std::uint8_t byte : { 0xFF, 0x51, 0x03 })
        put(byte);
    put(static_cast<std::uint8_t>(micros >> 16));
    put(static_cast<std::uint8_t>(micros >> 8));
    put(static_cast<std::uint8_t>(micros));
    if (numerator == 0)
        return;
    deltaTime();
    int exponent = 0;
    while (exponent < 31 && (1 << exponent) < denominator)
        ++exponent;
    for (const int byte : { 0xFF, 0x58, 0x04, numerator & 0xFF, exponent, 24, 8 })
        put(static_cast<std::uint8_t>(byte));
}

void WriteSMF::event(int status, int data1, int data2)
{
    if (status < 0x80 || status > 0xEF || !fits(7))
        return;
    deltaTime();
    if (status != m_runningStatus) {
        put(static_cast<std::uint8_t>(status));
        m_runningStatus = status;
    }
    put(static_cast<std::uint8_t>(data1 & 0x7F));
    if (dataBytesOf(status) == 2)
        put(static_cast<std::uint8_t>(data2 & 0x7F));
}

void WriteSMF::sysex(const std::uint8_t* bytes, int count)
{
    if (!bytes || count <= 0 || !fits(static_cast<long>(count) + 4))
        return;
    deltaTime();
    std::memcpy(m_buffer.data() + m_length, bytes, static_cast<size_t>(count));
    m_length += count;
}

void WriteSMF::nextTrack(const char* name)
{
    if (!fits(12))
        return;
    for (const std::uint8_t byte : { 0x00, 0xFF, 0x2F, 0x00 })
        put(byte);
    const auto trackLength = static_cast<std::uint32_t>(m_length - m_trackStart);
    for (int i = 0; i < 4; ++i)
        m_buffer[static_cast<size_t>(m_trackStart - 4 + i)] = static_cast<std::uint8_t>(trackLength >> (24 - 8 * i));
    m_buffer[9] = 1;
    ++m_buffer[11];
    static constexpr std::uint8_t kChunk[8] = { 'M', 'T', 'r', 'k', 0, 0, 0, 4 };
    for (const std::uint8_t byte : kChunk)
        put(byte);
    m_trackStart = m_length;
    m_tickAccumulator = 0.5;
    m_runningStatus = 0;
    m_pendingTicks = 0;
    m_elapsedBeats = 0.0;
    text(name, 3);
}

long WriteSMF::finishImage()
{
    // The closing event behind the written bytes, after the time still
    // pending (so a last note lasts to the end); `limit` keeps 32 bytes free for it.
    std::uint32_t d = m_pendingTicks;
    if (m_tickAccumulator >= 1.0)
        d += static_cast<std::uint32_t>(std::min(std::floor(m_tickAccumulator), 268435455.0));
    long at = m_length;
    for (const std::uint8_t byte : quantity(d))
        m_buffer[static_cast<size_t>(at++)] = byte;
    static constexpr std::uint8_t kEnd[3] = { 0xFF, 0x2F, 0x00 };
    std::memcpy(m_buffer.data() + at, kEnd, sizeof kEnd);
    at += 3;
    const auto trackLength = static_cast<std::uint32_t>(at - m_trackStart);
    for (int i = 0; i < 4; ++i)
        m_buffer[static_cast<size_t>(m_trackStart - 4 + i)] = static_cast<std::uint8_t>(trackLength >> (24 - 8 * i));
    return at;
}

const std::uint8_t* WriteSMF::getFile(long& size)
{
    if (m_limit < 0 || m_length <= 22)
        return nullptr;
    size = finishImage();
    return m_buffer.data();
}

long WriteSMF::save(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    long size = 0;
    const std::uint8_t* image = getFile(size);
    bool written = true;
    if (image)
        written = std::fwrite(image, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    written = std::fclose(file) == 0 && written;
    return image && written ? size : 0;
}
