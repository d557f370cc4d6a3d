#pragma once
// Reads numbers and byte runs from a blob that came from outside, never past
// its end. Every read reports whether the bytes were there; a failed read
// leaves the cursor where it was.

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace trackdata
{

enum class ByteOrder { BigEndian, LittleEndian };

// Swaps between host order and `order` (the same operation both ways).
inline std::uint64_t toHost(std::uint64_t bits, ByteOrder order)
{
    const bool hostIsBig = Q_BYTE_ORDER == Q_BIG_ENDIAN;
    return (order == ByteOrder::BigEndian) == hostIsBig ? bits : __builtin_bswap64(bits);
}

class ByteCursor
{
public:
    using Order = ByteOrder;

    ByteCursor(const unsigned char* begin, const unsigned char* end, Order order)
        : m_position(begin)
        , m_end(end)
        , m_order(order)
    {
    }

    std::size_t remaining() const { return static_cast<std::size_t>(m_end - m_position); }
    const unsigned char* position() const { return m_position; }

    bool readUInt8(std::uint8_t& value)
    {
        if (remaining() < 1)
            return false;
        value = *m_position++;
        return true;
    }
    bool readInt64(std::int64_t& value)
    {
        std::uint64_t bits = 0;
        if (!readUInt64(bits))
            return false;
        value = static_cast<std::int64_t>(bits);
        return true;
    }
    bool readDouble(double& value)
    {
        std::uint64_t bits = 0;
        if (!readUInt64(bits))
            return false;
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }
    bool readBytes(void* target, std::size_t count)
    {
        if (remaining() < count)
            return false;
        if (count > 0)
            std::memcpy(target, m_position, count);
        m_position += count;
        return true;
    }
    bool readString(std::string& value, std::size_t count)
    {
        if (remaining() < count)
            return false;
        value.assign(reinterpret_cast<const char*>(m_position), count);
        m_position += count;
        return true;
    }
    bool skip(std::size_t count)
    {
        if (remaining() < count)
            return false;
        m_position += count;
        return true;
    }

private:
    bool readUInt64(std::uint64_t& value)
    {
        if (remaining() < 8)
            return false;
        std::uint64_t bits = 0;
        std::memcpy(&bits, m_position, 8);
        m_position += 8;
        value = toHost(bits, m_order);
        return true;
    }

    const unsigned char* m_position;
    const unsigned char* m_end;
    Order m_order;
};

// Writes numbers in one byte order into a buffer the caller sized beforehand.
class ByteWriter
{
public:
    ByteWriter(unsigned char* target, ByteCursor::Order order)
        : m_position(target)
        , m_order(order)
    {
    }
    explicit ByteWriter(QByteArray& target, ByteCursor::Order order)
        : ByteWriter(reinterpret_cast<unsigned char*>(target.data()), order)
    {
    }
    explicit ByteWriter(std::vector<unsigned char>& target, ByteCursor::Order order)
        : ByteWriter(target.data(), order)
    {
    }

    unsigned char* position() const { return m_position; }

    void writeUInt8(std::uint8_t value) { *m_position++ = value; }
    void writeInt64(std::int64_t value) { writeUInt64(static_cast<std::uint64_t>(value)); }
    void writeDouble(double value)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof value);
        writeUInt64(bits);
    }
    void writeBytes(const void* data, std::size_t count)
    {
        if (count > 0)
            std::memcpy(m_position, data, count);
        m_position += count;
    }

private:
    void writeUInt64(std::uint64_t bits)
    {
        const std::uint64_t stored = toHost(bits, m_order);
        std::memcpy(m_position, &stored, 8);
        m_position += 8;
    }

    unsigned char* m_position;
    ByteCursor::Order m_order;
};

} // namespace trackdata
