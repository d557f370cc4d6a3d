#include "soundengine/dsp/groovetemplate.h"

#include "soundengine/framework/soundenginelogging.h"

#include <cstring>

namespace
{

std::int64_t read64(const unsigned char* bytes, bool bigEndian) noexcept
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        const int at = bigEndian ? i : 7 - i;
        value = (value << 8) | bytes[at];
    }
    return static_cast<std::int64_t>(value);
}

float ticksToBeats(std::int64_t ticks) noexcept
{
    return static_cast<float>(static_cast<double>(ticks) / GRV::kTicksPerBeat);
}

void putFloat(unsigned char* at, float value) noexcept
{
    std::memcpy(at, &value, sizeof value);
}

float getFloat(const unsigned char* at) noexcept
{
    float value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

float GRV::bigEndian960kTicksToBeats(const unsigned char* bytes, bool bigEndian) noexcept
{
    return bytes ? ticksToBeats(read64(bytes, bigEndian)) : 0.0f;
}

bool GRV::decode() noexcept
{
    if (!m_record || m_length < kHeaderBytes) {
        qCWarning(log_vantor_engine) << "GRV::decode: a groove record of" << m_length
                                     << "bytes is shorter than its header; ignored";
        return false;
    }
    const bool bigEndian = m_record[68] != 0;
    const int count = bigEndian ? m_record[68] : m_record[61];
    const long first = kHeaderBytes + m_record[72];
    if (first + static_cast<long>(count) * kEventBytes > m_length) {
        qCWarning(log_vantor_engine) << "GRV::decode: a groove record of" << m_length << "bytes is too short for its"
                                     << count << "events; ignored";
        return false;
    }
    // The header is read whole before the output overwrites it.
    unsigned char copied[2] = { m_record[39], m_record[40] };
    const float length = ticksToBeats(read64(m_record + 53, bigEndian));
    std::memcpy(m_record, copied, 2);
    m_record[2] = m_record[3] = 0;
    putFloat(m_record + 4, length);
    const std::int32_t count32 = count;
    std::memcpy(m_record + 8, &count32, sizeof count32);
    // Each event's output lies before its input, so the order never
    // overwrites bytes still to be read.
    for (int i = 0; i < count; ++i) {
        const unsigned char* in = m_record + first + static_cast<long>(i) * kEventBytes;
        const float start = ticksToBeats(read64(in, bigEndian));
        const float end = ticksToBeats(read64(in + 8, bigEndian));
        const float time = ticksToBeats(read64(in + 16, bigEndian));
        const float velocity = static_cast<float>(in[bigEndian ? 33 : 32]) / 127.0f;
        unsigned char* out = m_record + 12 + 16 * i;
        putFloat(out, start);
        putFloat(out + 4, time);
        putFloat(out + 8, end);
        putFloat(out + 12, velocity);
    }
    m_decoded = true;
    return true;
}

float GRV::lengthInBeats() const noexcept
{
    return m_decoded ? getFloat(m_record + 4) : 0.0f;
}

int GRV::eventCount() const noexcept
{
    if (!m_decoded)
        return 0;
    std::int32_t count;
    std::memcpy(&count, m_record + 8, sizeof count);
    return count;
}

GRV::Event GRV::event(int i) const noexcept
{
    if (i < 0 || i >= eventCount())
        return {};
    const unsigned char* at = m_record + 12 + 16 * i;
    return { getFloat(at), getFloat(at + 4), getFloat(at + 8), getFloat(at + 12) };
}
