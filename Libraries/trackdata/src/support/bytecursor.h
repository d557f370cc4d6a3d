#pragma once
// Reads numbers and byte runs from a blob that came from outside, never past
// its end. Every read reports whether the bytes were there; a failed read
// leaves the cursor where it was.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace trackdata
{

class ByteCursor
{
public:
    enum class Order { BigEndian, LittleEndian };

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
        for (int i = 0; i < 8; ++i) {
            const int index = m_order == Order::BigEndian ? i : 7 - i;
            bits = (bits << 8) | m_position[index];
        }
        m_position += 8;
        value = bits;
        return true;
    }

    const unsigned char* m_position;
    const unsigned char* m_end;
    Order m_order;
};

inline void appendRaw(QByteArray& target, const void* data, std::size_t count)
{
    target.append(static_cast<const char*>(data), static_cast<int>(count));
}
inline void appendRaw(std::vector<unsigned char>& target, const void* data, std::size_t count)
{
    if (count == 0)
        return;
    const std::size_t at = target.size();
    target.resize(at + count);
    std::memcpy(target.data() + at, data, count);
}

// Appends numbers in one byte order to a byte container (QByteArray or a
// vector of bytes).
template <typename Bytes> class ByteWriter
{
public:
    ByteWriter(Bytes& target, ByteCursor::Order order)
        : m_target(target)
        , m_order(order)
    {
    }

    void writeUInt8(std::uint8_t value) { appendRaw(m_target, &value, 1); }
    void writeInt64(std::int64_t value) { writeUInt64(static_cast<std::uint64_t>(value)); }
    void writeDouble(double value)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof value);
        writeUInt64(bits);
    }
    void writeBytes(const void* data, std::size_t count) { appendRaw(m_target, data, count); }

private:
    void writeUInt64(std::uint64_t bits)
    {
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i) {
            const int index = m_order == ByteCursor::Order::BigEndian ? 7 - i : i;
            bytes[index] = static_cast<unsigned char>(bits >> (8 * i));
        }
        writeBytes(bytes, 8);
    }

    Bytes& m_target;
    ByteCursor::Order m_order;
};

} // namespace trackdata
