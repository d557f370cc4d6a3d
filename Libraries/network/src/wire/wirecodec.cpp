#include "network/wire/wirecodec.h"

#include <QtEndian>

#include <cstring>

namespace ulvoNetwork
{
namespace wire
{

namespace
{

QString textFromBigEndian(const char* bytes, qsizetype units)
{
    QString text(int(units), Qt::Uninitialized);
    qFromBigEndian<quint16>(bytes, units, text.data());
    return text;
}

} // namespace

Reader& Reader::operator>>(QUuid& value)
{
    const char* bytes = take(16);
    if (!bytes) {
        value = QUuid();
        return *this;
    }
    const auto* b = reinterpret_cast<const uchar*>(bytes);
    value = QUuid(qFromBigEndian<quint32>(b), qFromBigEndian<quint16>(b + 4), qFromBigEndian<quint16>(b + 6), b[8],
        b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return *this;
}

Reader& Reader::readText(QString& value, quint32 maxBytes)
{
    value = QString();
    quint32 length = 0;
    *this >> length;
    if (m_status != QDataStream::Ok || length == kNullTextLength)
        return *this;
    if ((length & 1u) != 0 || length > maxBytes) {
        m_status = QDataStream::ReadCorruptData;
        return *this;
    }
    const char* bytes = take(qsizetype(length));
    if (!bytes)
        return *this;
    value = textFromBigEndian(bytes, qsizetype(length / 2));
    return *this;
}

Reader& Reader::readBytes(QByteArray& value, quint32 maxBytes)
{
    value = QByteArray();
    quint32 length = 0;
    *this >> length;
    if (m_status != QDataStream::Ok || length == kNullTextLength)
        return *this;
    if (length > maxBytes) {
        m_status = QDataStream::ReadCorruptData;
        return *this;
    }
    const char* bytes = take(qsizetype(length));
    if (!bytes)
        return *this;
    value = length == 0 ? QByteArray("") : QByteArray(bytes, int(length));
    return *this;
}

Writer& Writer::operator<<(const QUuid& value)
{
    char bytes[16];
    qToBigEndian<quint32>(value.data1, bytes);
    qToBigEndian<quint16>(value.data2, bytes + 4);
    qToBigEndian<quint16>(value.data3, bytes + 6);
    std::memcpy(bytes + 8, value.data4, 8);
    m_out.append(bytes, 16);
    return *this;
}

Writer& Writer::operator<<(const QString& value)
{
    if (value.isNull())
        return *this << kNullTextLength;
    const int units = value.size();
    *this << quint32(2 * units);
    const int start = m_out.size();
    m_out.resize(start + 2 * units);
    qToBigEndian<quint16>(value.utf16(), units, m_out.data() + start);
    return *this;
}

Writer& Writer::operator<<(const QByteArray& value)
{
    if (value.isNull())
        return *this << kNullTextLength;
    *this << quint32(value.size());
    m_out.append(value);
    return *this;
}

QDataStream& readText(QDataStream& in, QString& value, quint32 maxBytes)
{
    value = QString();
    quint32 length = 0;
    in >> length;
    if (in.status() != QDataStream::Ok || length == kNullTextLength)
        return in;
    if ((length & 1u) != 0 || length > maxBytes) {
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    QByteArray bytes(int(length), Qt::Uninitialized);
    if (in.readRawData(bytes.data(), int(length)) != int(length)) {
        in.setStatus(QDataStream::ReadPastEnd);
        return in;
    }
    value = textFromBigEndian(bytes.constData(), qsizetype(length / 2));
    return in;
}

} // namespace wire
} // namespace ulvoNetwork
