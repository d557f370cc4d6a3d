#include "soundengine/framework/zqbuffer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace
{

// No buffer grows beyond this (a third of INT_MAX, so 3 × n / 2 stays an int).
constexpr long long kMaxBytes = INT_MAX / 3;

void reverse(char* p, int n)
{
    std::reverse(p, p + std::max(0, n));
}

} // namespace

ZqBuffer::ZqBuffer(int capacity)
{
    if (capacity >= 0) {
        m_buffer = new char[static_cast<size_t>(capacity)];
        m_capacity = capacity;
    }
}

ZqBuffer::ZqBuffer(const char* data, int length)
{
    if (!data)
        return;
    const bool text = length == 0;
    long long n = text ? static_cast<long long>(std::strlen(data)) + 1 : length;
    if (n <= 0 || n > kMaxBytes)
        return;
    m_capacity = static_cast<int>(3 * n / 2);
    m_buffer = new char[static_cast<size_t>(m_capacity)];
    std::memcpy(m_buffer, data, static_cast<size_t>(n));
    m_length = static_cast<int>(text ? n - 1 : n);
}

ZqBuffer::~ZqBuffer()
{
    delete[] m_buffer;
}

bool ZqBuffer::reserve(long long needed)
{
    if (needed <= m_capacity && m_buffer)
        return true;
    if (needed > kMaxBytes)
        return false;
    const int capacity = static_cast<int>(3 * needed / 2);
    char* grown = new char[static_cast<size_t>(capacity)];
    if (m_buffer && m_length > 0)
        std::memcpy(grown, m_buffer, static_cast<size_t>(m_length));
    delete[] m_buffer;
    m_buffer = grown;
    m_capacity = capacity;
    return true;
}

void ZqBuffer::append(const void* data, int n)
{
    if (n <= 0 || !data || !reserve(static_cast<long long>(m_length) + n))
        return;
    std::memcpy(m_buffer + m_length, data, static_cast<size_t>(n));
    m_length += n;
}

void ZqBuffer::resize(int n)
{
    n = std::max(0, n);
    if (n < m_capacity) {
        m_length = n;
        return;
    }
    if (n > kMaxBytes)
        return;
    char* resized = new char[static_cast<size_t>(n)];
    if (m_buffer && m_length > 0)
        std::memcpy(resized, m_buffer, static_cast<size_t>(std::min(m_length, n)));
    delete[] m_buffer;
    m_buffer = resized;
    m_capacity = n;
    m_length = n;
}

void ZqBuffer::write(const char* data, int n)
{
    if (data && n == 0) {
        const size_t text = std::strlen(data);
        if (text >= static_cast<size_t>(kMaxBytes))
            return;
        append(data, static_cast<int>(text) + 1);
        if (static_cast<size_t>(m_length) > text)
            m_length -= 1; // the terminator stays behind the text, not counted
        return;
    }
    append(data, n);
}

void ZqBuffer::write(short value)
{
    write(&value, static_cast<int>(sizeof value), 1);
}

void ZqBuffer::write(int value)
{
    write(&value, static_cast<int>(sizeof value), 1);
}

void ZqBuffer::write(float value)
{
    write(&value, static_cast<int>(sizeof value), 1);
}

void ZqBuffer::write(const void* data, int size, int count)
{
    const long long total = static_cast<long long>(size) * count;
    if (total == 0) {
        if (data)
            write(static_cast<const char*>(data), 0);
        return;
    }
    if (size <= 0 || count <= 0 || total > kMaxBytes)
        return;
    const int start = m_length;
    append(data, static_cast<int>(total));
    if (m_bigEndian && m_length == start + total) {
        for (int i = 0; i < count; ++i)
            reverse(m_buffer + start + i * size, size);
    }
}

void ZqBuffer::print(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    write(text, 0);
}

void ZqBuffer::print(float value, int precision)
{
    precision = std::clamp(precision, 0, 12);
    const double v = value;
    const double magnitude = v < 0.0 ? -v : v;
    const bool exponent = magnitude > 100000000.0 || magnitude < 0.001;
    char text[16];
    std::snprintf(text, sizeof text, exponent ? "%.*e" : "%.*f", precision, v);
    for (char* p = text; *p; ++p) {
        if (*p == ',')
            *p = '.';
    }
    // Trailing zeros of a fraction only: "100" with no decimals stays "100".
    if (!exponent && std::strchr(text, '.')) {
        size_t length = std::strlen(text);
        while (length >= 2 && text[length - 1] == '0' && text[length - 2] != '.')
            text[--length] = '\0';
    }
    write(text, 0);
}

void ZqBuffer::setData(char* data, int n)
{
    delete[] m_buffer;
    m_buffer = data;
    if (data && n == 0) {
        m_length = static_cast<int>(std::min<size_t>(std::strlen(data), static_cast<size_t>(kMaxBytes)));
        m_capacity = m_length + 1;
    } else {
        m_length = data ? std::max(0, n) : 0;
        m_capacity = m_length;
    }
}

void ZqBuffer::ensureZeroTerminated()
{
    if (!m_buffer)
        return;
    if (m_length >= m_capacity && !reserve(static_cast<long long>(m_length) + 1))
        return;
    if (m_buffer[m_length] != '\0')
        m_buffer[m_length] = '\0';
}

const char* ZqBuffer::data()
{
    ensureZeroTerminated();
    return m_buffer;
}

char* ZqBuffer::takeData(int* length)
{
    ensureZeroTerminated();
    if (length)
        *length = m_length;
    char* taken = m_buffer;
    m_buffer = nullptr;
    m_length = 0;
    m_capacity = 0;
    return taken;
}

void ZqBuffer::swap(char* p, int n)
{
    if (p)
        reverse(p, n);
}

bool ZqBuffer::readRaw(void* out, int& pos, int size) const
{
    if (pos < 0 || !m_buffer || m_length - pos < size)
        return false;
    std::memcpy(out, m_buffer + pos, static_cast<size_t>(size));
    if (m_bigEndian)
        reverse(static_cast<char*>(out), size);
    pos += size;
    return true;
}

std::int16_t ZqBuffer::readInt16(int& pos) const
{
    std::int16_t value = 0;
    return readRaw(&value, pos, 2) ? value : 0;
}

std::int32_t ZqBuffer::readInt32(int& pos) const
{
    std::int32_t value = 0;
    return readRaw(&value, pos, 4) ? value : 0;
}

float ZqBuffer::readFloat(int& pos) const
{
    float value = 0.0f;
    return readRaw(&value, pos, 4) ? value : 0.0f;
}

bool ZqBuffer::read(void* out, int& pos, int size, int count) const
{
    const long long total = static_cast<long long>(size) * count;
    if (size < 0 || count < 0 || pos < 0 || !out || static_cast<long long>(m_length) - pos < total)
        return false;
    if (total == 0)
        return true;
    std::memcpy(out, m_buffer + pos, static_cast<size_t>(total));
    if (m_bigEndian) {
        for (int i = 0; i < count; ++i)
            reverse(static_cast<char*>(out) + static_cast<long long>(i) * size, size);
    }
    pos += static_cast<int>(total);
    return true;
}

// --- blob and strings -----------------------------------------------------------------

ZqBlob::~ZqBlob()
{
    delete[] m_data;
}

bool ZqBlob::set(const void* data, int length)
{
    if (data && length == 0)
        length = static_cast<int>(std::min<size_t>(std::strlen(static_cast<const char*>(data)) + 1, INT_MAX));
    char* copy = nullptr;
    if (data && length >= 1) {
        copy = new char[static_cast<size_t>(length)];
        std::memcpy(copy, data, static_cast<size_t>(length));
    }
    delete[] m_data;
    m_data = copy;
    m_length = copy ? length : 0;
    return true;
}

const char* zqGetString(const char* text, long& size)
{
    size = text ? static_cast<long>(std::strlen(text)) + 1 : 0;
    return text;
}

void zqSetString(char** slot, const char* data, long size)
{
    if (!slot)
        return;
    char* copy = nullptr;
    if (data && size >= 2 && size <= kMaxBytes) {
        copy = new char[static_cast<size_t>(size)];
        std::memcpy(copy, data, static_cast<size_t>(size));
        copy[size - 1] = '\0'; // a block without its terminator is cut, never read past
    }
    delete[] * slot;
    *slot = copy;
}

ZqString::~ZqString()
{
    delete[] m_str;
}

bool ZqString::set(const char* data, long size)
{
    zqSetString(&m_str, data, size);
    return true;
}
