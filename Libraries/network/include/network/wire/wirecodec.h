#pragma once
// The byte forms of a Qt data stream of version 16 in big-endian order, the
// form of every record peers exchange: integers big-endian, a uuid as its 16
// RFC 4122 bytes, a text as a 32-bit byte count (0xFFFFFFFF for a null text)
// followed by big-endian UTF-16 code units.
//
// Reader takes them from bytes in memory and checks every length against the
// bytes that are there; Writer appends them to a byte array. Both mirror the
// parts of QDataStream's interface that record layouts use, so one layout
// template serves a QDataStream and these two alike.

#include <QByteArray>
#include <QDataStream>
#include <QString>
#include <QUuid>
#include <QtEndian>
#include <QtGlobal>

#include <cstdint>
#include <limits>

namespace ulvoNetwork
{
namespace wire
{

// Marks a null text in the byte count of a text (and a null byte array).
constexpr quint32 kNullTextLength = 0xFFFFFFFFu;

class Reader
{
public:
    Reader(const char* data, qsizetype size) noexcept
        : m_data(data)
        , m_size(size < 0 ? 0 : size)
    {
    }
    explicit Reader(const QByteArray& bytes) noexcept
        : Reader(bytes.constData(), bytes.size())
    {
    }

    // Ok until a read runs past the end (ReadPastEnd) or finds a damaged
    // field (ReadCorruptData). After that every read gives zero, a null uuid
    // or a null text and consumes nothing.
    QDataStream::Status status() const noexcept { return m_status; }
    void setStatus(QDataStream::Status status) noexcept
    {
        if (m_status == QDataStream::Ok)
            m_status = status;
    }

    qsizetype position() const noexcept { return m_position; }
    qsizetype remaining() const noexcept { return m_size - m_position; }
    bool atEnd() const noexcept { return m_position >= m_size; }

    Reader& operator>>(qint8& value) noexcept { return readInteger(value); }
    // One byte; any value but 0 is true.
    Reader& operator>>(bool& value) noexcept
    {
        qint8 byte = 0;
        readInteger(byte);
        value = byte != 0;
        return *this;
    }
    Reader& operator>>(qint16& value) noexcept { return readInteger(value); }
    Reader& operator>>(quint16& value) noexcept { return readInteger(value); }
    Reader& operator>>(qint32& value) noexcept { return readInteger(value); }
    Reader& operator>>(quint32& value) noexcept { return readInteger(value); }
    Reader& operator>>(qint64& value) noexcept { return readInteger(value); }
    Reader& operator>>(QUuid& value);
    // A text of any length that fits in the bytes present.
    Reader& operator>>(QString& value) { return readText(value, std::numeric_limits<quint32>::max()); }

    // A text whose byte count is odd or above `maxBytes` is damaged.
    Reader& readText(QString& value, quint32 maxBytes);
    // A byte array: a 32-bit length (0xFFFFFFFF for a null array) and the
    // bytes. A length above `maxBytes` is damaged; one beyond the bytes
    // present reads past the end. Nothing is allocated before the length is
    // known to fit.
    Reader& readBytes(QByteArray& value, quint32 maxBytes);

private:
    template <class T> Reader& readInteger(T& value) noexcept
    {
        const char* bytes = take(sizeof(T));
        value = bytes ? qFromBigEndian<T>(bytes) : T(0);
        return *this;
    }
    // The next `count` bytes, or null (and ReadPastEnd) when fewer are left.
    const char* take(qsizetype count) noexcept
    {
        if (m_status != QDataStream::Ok)
            return nullptr;
        if (count > remaining()) {
            m_status = QDataStream::ReadPastEnd;
            return nullptr;
        }
        const char* bytes = m_data + m_position;
        m_position += count;
        return bytes;
    }

    const char* m_data;
    qsizetype m_size;
    qsizetype m_position = 0;
    QDataStream::Status m_status = QDataStream::Ok;
};

class Writer
{
public:
    explicit Writer(QByteArray& out) noexcept
        : m_out(out)
    {
    }

    Writer& operator<<(qint8 value) { return writeInteger(value); }
    Writer& operator<<(bool value) { return writeInteger(qint8(value ? 1 : 0)); }
    Writer& operator<<(qint16 value) { return writeInteger(value); }
    Writer& operator<<(quint16 value) { return writeInteger(value); }
    Writer& operator<<(qint32 value) { return writeInteger(value); }
    Writer& operator<<(quint32 value) { return writeInteger(value); }
    Writer& operator<<(qint64 value) { return writeInteger(value); }
    Writer& operator<<(const QUuid& value);
    Writer& operator<<(const QString& value);
    // The length (0xFFFFFFFF for a null array) and the bytes.
    Writer& operator<<(const QByteArray& value);
    // Bytes already in the stream's form, as they are.
    void append(const QByteArray& bytes) { m_out.append(bytes); }

private:
    template <class T> Writer& writeInteger(T value)
    {
        char bytes[sizeof(T)];
        qToBigEndian<T>(value, bytes);
        m_out.append(bytes, int(sizeof(T)));
        return *this;
    }

    QByteArray& m_out;
};

// The bounded text read for a layout that reads from a QDataStream: a byte
// count that is odd or above `maxBytes` marks the stream ReadCorruptData, so
// no more than `maxBytes` are ever allocated for one text.
QDataStream& readText(QDataStream& in, QString& value, quint32 maxBytes);
inline Reader& readText(Reader& in, QString& value, quint32 maxBytes)
{
    return in.readText(value, maxBytes);
}

// The bytes a text takes in the stream: its count field and its code units.
inline qsizetype textSize(const QString& text)
{
    return 4 + (text.isNull() ? 0 : 2 * qsizetype(text.size()));
}

} // namespace wire
} // namespace ulvoNetwork
