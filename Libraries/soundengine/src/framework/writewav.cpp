#include "soundengine/framework/writewav.h"

#include "soundengine/framework/zqfile.h"

#include <algorithm>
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

WriteWAV::WriteWAV(ZqFile* file, int sampleRate, int bitsPerSample, int channels)
    : m_file(file)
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
    return position + static_cast<std::int64_t>(count) * bytesPerSample <= m_maxFileBytes;
}

bool WriteWAV::writeAndConvertToInterleaved24bitData(const float* planar, int count, int channels)
{
    std::int64_t position = 0;
    if (!checkWrite(count, channels, 3, position))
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
    return m_file->writeBytes(m_scratch.data(), static_cast<std::int64_t>(m_scratch.size()));
}

bool WriteWAV::write24bitData(const float* interleaved, int count)
{
    std::int64_t position = 0;
    if (!interleaved || !checkWrite(count, m_channels, 3, position))
        return false;
    m_scratch.resize(static_cast<size_t>(count) * 3);
    unsigned char* p = m_scratch.data();
    for (int i = 0; i < count; ++i) {
        const float x = std::clamp(interleaved[i], -1.0f, 1.0f);
        const auto v = static_cast<std::int32_t>(std::lrint(static_cast<double>(x) * 8388607.0));
        p[0] = static_cast<unsigned char>(v & 0xff);
        p[1] = static_cast<unsigned char>((v >> 8) & 0xff);
        p[2] = static_cast<unsigned char>((v >> 16) & 0xff);
        p += 3;
    }
    return m_file->writeBytes(m_scratch.data(), static_cast<std::int64_t>(m_scratch.size()));
}

bool WriteWAV::writeInterleavedFloatData(const float* planar, int count, int channels)
{
    std::int64_t position = 0;
    if (!checkWrite(count, channels, 4, position))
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
