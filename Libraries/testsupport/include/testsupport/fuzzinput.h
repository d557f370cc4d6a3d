#pragma once
// For libFuzzer targets: a reader that takes values off the front of the
// fuzzer's bytes (answering zeros once they run out). The Qt set-up is in
// fuzzqtapplication.h.

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace testsupport
{

class FuzzInput
{
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : m_data(data)
        , m_left(size)
    {
    }

    bool empty() const { return m_left == 0; }
    std::size_t left() const { return m_left; }

    // A plain value from the next bytes (missing bytes read as zeros).
    template <class T> T take()
    {
        static_assert(std::is_trivially_copyable_v<T>);
        static_assert(!std::is_same_v<T, bool>, "takeBool: not every byte is a bool");
        T value {};
        const std::size_t count = std::min(sizeof(T), m_left);
        std::memcpy(&value, m_data, count);
        advance(count);
        return value;
    }

    bool takeBool() { return (take<std::uint8_t>() & 1) != 0; }

    // A number in 0..count-1 (0 when count is 0).
    unsigned choose(unsigned count) { return count == 0 ? 0 : take<std::uint8_t>() % count; }

    // The next bytes, prefixed by a one- or two-byte length (`wide`).
    QByteArray takeBytes(bool wide = false)
    {
        const std::size_t wanted = wide ? take<std::uint16_t>() : take<std::uint8_t>();
        const std::size_t count = std::min(wanted, m_left);
        QByteArray bytes(reinterpret_cast<const char*>(m_data), static_cast<int>(count));
        advance(count);
        return bytes;
    }
    QString takeText(bool wide = false) { return QString::fromUtf8(takeBytes(wide)); }
    std::string takeString(bool wide = false) { return takeBytes(wide).toStdString(); }

    // Everything that is left.
    QByteArray rest()
    {
        QByteArray bytes(reinterpret_cast<const char*>(m_data), static_cast<int>(m_left));
        advance(m_left);
        return bytes;
    }

private:
    void advance(std::size_t count)
    {
        m_data += count;
        m_left -= count;
    }

    const std::uint8_t* m_data;
    std::size_t m_left;
};

} // namespace testsupport
