#include "soundengine/framework/writewav.h"

#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqfile.h"
#include "soundengine/framework/zqutils.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace
{

void put16(unsigned char* p, unsigned value)
{
    p[0] = static_cast<unsigned char>(value & 0xff);
    p[1] = static_cast<unsigned char>((value >> 8) & 0xff);
}

void put32(unsigned char* p, std::uint32_t value)
{
    put16(p, value & 0xffff);
    put16(p + 2, value >> 16);
}

} // namespace

WriteWAV::WriteWAV(const std::string& path, int sampleRate, int bitsPerSample, int channels)
    : m_ownedFile(ZqFile::open(path.c_str(), ZqFile::Write))
    , m_file(m_ownedFile.get())
{
    writeHeader(sampleRate, bitsPerSample, channels);
}

WriteWAV::WriteWAV(ZqFile* file, int sampleRate, int bitsPerSample, int channels)
    : m_file(file)
{
    writeHeader(sampleRate, bitsPerSample, channels);
}

void WriteWAV::writeHeader(int sampleRate, int bitsPerSample, int channels)
{
    if (!m_file || sampleRate <= 0 || bitsPerSample <= 0 || channels <= 0)
        return;
    unsigned char header[36] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    put32(header + 16, 16);
    put16(header + 20, bitsPerSample == 32 ? 3 : 1);
    put16(header + 22, static_cast<unsigned>(channels));
    put32(header + 24, static_cast<std::uint32_t>(sampleRate));
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels * bitsPerSample / 8);
    put32(header + 28, static_cast<std::uint32_t>(sampleRate) * blockAlign);
    put16(header + 32, blockAlign);
    put16(header + 34, static_cast<unsigned>(bitsPerSample));
    m_channels = channels;
    m_valid = m_file->writeBytes(header, sizeof(header));
}

WriteWAV::~WriteWAV()
{
    if (!m_finished)
        (void)finish();
}

bool WriteWAV::finish()
{
    m_finished = true;
    if (!m_valid)
        return false;
    // The writer ends at the end of what it wrote.
    const std::int64_t end = m_file->getPosition();
    const std::int64_t length = end;
    if (length < 8 || end < 0)
        return false;
    unsigned char size[4];
    put32(size, static_cast<std::uint32_t>(length - 8));
    return m_file->seek(4) && m_file->writeBytes(size, 4) && m_file->seek(end) && m_file->flush();
}

bool WriteWAV::startDataSegment()
{
    if (!m_valid || m_dataSizePosition >= 0)
        return false;
    const std::int64_t position = m_file->getPosition();
    if (position < 0)
        return false;
    unsigned char chunk[8] = { 'd', 'a', 't', 'a', 0, 0, 0, 0 };
    if (!m_file->writeBytes(chunk, sizeof(chunk)))
        return false;
    m_dataSizePosition = position + 4;
    return true;
}

bool WriteWAV::checkWrite(int count, int channels, int bytesPerSample, std::int64_t& position)
{
    if (!m_valid || channels <= 0 || count < 0 || count % channels != 0)
        return false;
    position = m_file->getPosition();
    if (position < 0)
        return false;
    // The data, a single-shot chunk header and its pad byte must all stay within the limit.
    const std::int64_t extra = isStreaming() ? 0 : 9;
    return position + static_cast<std::int64_t>(count) * bytesPerSample + extra <= m_maxFileBytes;
}

bool WriteWAV::beginSingleShot(std::int64_t bytes)
{
    if (isStreaming())
        return true;
    unsigned char chunk[8] = { 'd', 'a', 't', 'a', 0, 0, 0, 0 };
    put32(chunk + 4, static_cast<std::uint32_t>(bytes));
    return m_file->writeBytes(chunk, sizeof(chunk));
}

bool WriteWAV::writeChunk(const unsigned char* bytes, std::int64_t length, bool padOdd)
{
    if (!m_file->writeBytes(bytes, static_cast<unsigned long>(length)))
        return false;
    if (padOdd && !isStreaming() && (length & 1)) {
        const unsigned char pad = 0;
        return m_file->writeBytes(&pad, 1);
    }
    return true;
}

bool WriteWAV::write16bitData(const std::int16_t* samples, int count)
{
    std::int64_t position = 0;
    if (!samples || !checkWrite(count, 1, 2, position) || !beginSingleShot(2L * count))
        return false;
    m_scratch.resize(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i)
        put16(&m_scratch[2 * static_cast<size_t>(i)], static_cast<std::uint16_t>(samples[i]));
    return writeChunk(m_scratch.data(), static_cast<std::int64_t>(m_scratch.size()), false);
}

bool WriteWAV::write32bitData(const float* samples, int count)
{
    std::int64_t position = 0;
    if (!samples || !checkWrite(count, 1, 4, position) || !beginSingleShot(4L * count))
        return false;
    m_scratch.resize(static_cast<size_t>(count) * 4);
    for (int i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &samples[i], 4);
        put32(&m_scratch[4 * static_cast<size_t>(i)], bits);
    }
    return writeChunk(m_scratch.data(), static_cast<std::int64_t>(m_scratch.size()), false);
}

bool WriteWAV::write24bitData(const float* samples, int count)
{
    std::int64_t position = 0;
    if (!samples || !checkWrite(count, 1, 3, position) || !beginSingleShot(3L * count))
        return false;
    m_scratch.resize(static_cast<size_t>(count) * 3);
    VectorUtils::floatToInt24(m_scratch.data(), samples, count, false, true);
    return writeChunk(m_scratch.data(), static_cast<std::int64_t>(m_scratch.size()), true);
}

bool WriteWAV::write24bitData(const unsigned char* packed, int count)
{
    std::int64_t position = 0;
    if (!packed || !checkWrite(count, 1, 3, position) || !beginSingleShot(3L * count))
        return false;
    return writeChunk(packed, 3L * count, true);
}

bool WriteWAV::writeSliceInfo(float tempo)
{
    if (!m_valid || isStreaming())
        return false;
    unsigned char chunk[32] = { 'a', 'c', 'i', 'd' };
    put32(chunk + 4, 24);
    put32(chunk + 8, 5); // flags
    // Root note, a reserved word and float 0.0, beats 0: all zero bytes.
    put16(chunk + 24, 4); // meter denominator
    put16(chunk + 26, 4); // meter numerator
    std::uint32_t bits;
    std::memcpy(&bits, &tempo, 4);
    put32(chunk + 28, bits);
    return m_file->writeBytes(chunk, sizeof(chunk));
}

bool WriteWAV::saveAs(const Sample& sample, const char* path, bool floatAs24bit)
{
    const int bits = sample.bits == 32 && floatAs24bit ? 24 : sample.bits;
    if ((bits != 16 && bits != 24 && bits != 32) || sample.channels <= 0 || sample.frames < 0 || !sample.data())
        return false;
    const std::int64_t count = static_cast<std::int64_t>(sample.frames) * sample.channels;
    const int sampleBytes = sample.bits == 16 ? 2 : 4;
    if (count > 0x7FFFFFFF / 4 || count * sampleBytes > sample.size())
        return false;
    WriteWAV wav(std::string(path), static_cast<int>(sample.sampleRate + 0.5f), bits, sample.channels);
    if (!wav.isValid())
        return false;
    const int n = static_cast<int>(count);
    bool written = false;
    if (bits == 32)
        written = wav.write32bitData(sample.floatFrames(), n);
    else if (bits == 24)
        written = wav.write24bitData(sample.floatFrames(), n);
    else
        written = wav.write16bitData(sample.shortFrames(), n);
    if (written && sample.sliceCount != 0)
        written = wav.writeSliceInfo(sample.tempo);
    return wav.finish() && written;
}

bool WriteWAV::newUniqueFilename(std::string& path)
{
    if (path.empty())
        return false;
    // Only the last component is numbered; its first character is never taken as the dot.
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= nameStart)
        dot = path.size();
    const std::string stem = path.substr(0, dot);
    const std::string extension = path.substr(dot);
    for (int n = 0; n <= 999; ++n) {
        const std::string candidate = n == 0 ? path : stem + "." + std::to_string(n) + extension;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            path = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool WriteWAV::writeAndConvertToInterleaved24bitData(const float* planar, int count, int channels)
{
    std::int64_t position = 0;
    if (!checkWrite(count, channels, 3, position) || !beginSingleShot(3L * count))
        return false;
    const int frames = count / channels;
    m_scratch.resize(static_cast<size_t>(count) * 3);
    unsigned char* p = m_scratch.data();
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const float x = std::clamp(planar[static_cast<size_t>(c) * frames + i], -1.0f, 1.0f);
            const auto v = static_cast<std::int32_t>(std::lrint(static_cast<double>(x) * 8388607.0));
            p[0] = static_cast<unsigned char>(v & 0xff);
            p[1] = static_cast<unsigned char>((v >> 8) & 0xff);
            p[2] = static_cast<unsigned char>((v >> 16) & 0xff);
            p += 3;
        }
    }
    return writeChunk(m_scratch.data(), static_cast<std::int64_t>(m_scratch.size()), true);
}

bool WriteWAV::writeInterleavedFloatData(const float* planar, int count, int channels)
{
    std::int64_t position = 0;
    if (!checkWrite(count, channels, 4, position) || !beginSingleShot(4L * count))
        return false;
    const int frames = count / channels;
    m_scratch.resize(static_cast<size_t>(count) * 4);
    unsigned char* p = m_scratch.data();
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            std::uint32_t bits;
            std::memcpy(&bits, &planar[static_cast<size_t>(c) * frames + i], 4);
            put32(p, bits);
            p += 4;
        }
    }
    return m_file->writeBytes(m_scratch.data(), static_cast<std::int64_t>(m_scratch.size()));
}

bool WriteWAV::updateDataSegment()
{
    if (!m_valid || m_dataSizePosition < 0)
        return false;
    const std::int64_t end = m_file->getPosition();
    if (end < 0)
        return false;
    unsigned char size[4];
    put32(size, static_cast<std::uint32_t>(end - m_dataSizePosition - 4));
    unsigned char riff[4];
    put32(riff, static_cast<std::uint32_t>(end - 8));
    return m_file->seek(m_dataSizePosition) && m_file->writeBytes(size, 4) && m_file->seek(4)
        && m_file->writeBytes(riff, 4) && m_file->seek(end);
}

void WriteWAV::setMaxFileBytes(std::int64_t bytes) noexcept
{
    m_maxFileBytes = std::clamp<std::int64_t>(bytes, 0, kMaxFileBytes);
}
