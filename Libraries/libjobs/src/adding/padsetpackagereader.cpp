#include "libjobs/adding/padsetpackagereader.h"

#include <QDebug>
#include <QIODevice>
#include <QtEndian>

namespace PadDecksUtils
{

namespace
{
constexpr quint32 kNullLength = 0xFFFFFFFFu;
constexpr qint64 kChunkBytes = 1 << 20;
} // namespace

bool isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            return false;
    }
    return true;
}

PadSetPackageReader::PadSetPackageReader(QIODevice& device, const PackageKind& kind)
    : m_device(device)
    , m_kind(kind)
{
}

PadSetPackageReader::Error PadSetPackageReader::readHeader()
{
    readHeaderFields();
    return m_error;
}

bool PadSetPackageReader::readHeaderFields()
{
    std::int32_t magic = 0;
    std::int32_t version = 0;
    if (!readInt32(magic))
        return false;
    if (magic != m_kind.magic)
        return fail(Error::WrongMagic);
    if (!readInt32(version))
        return false;
    if (version != kPackageFormatVersion)
        return fail(Error::WrongVersion);
    if (!readString(m_stateFileName, kMaxNameBytes))
        return false;
    const QLatin1String extension(m_kind.stateFileExtension);
    if (!isPlainFileName(m_stateFileName) || !m_stateFileName.endsWith(extension)
        || m_stateFileName.size() == extension.size())
        return fail(Error::BadStateFileName);
    quint32 length = 0;
    if (!readLength(length))
        return false;
    if (length == kNullLength)
        length = 0;
    if (length > kMaxStateFileBytes) {
        qWarning() << "Set package refused: its state file of" << length << "bytes is over the limit of"
                   << kMaxStateFileBytes;
        return fail(Error::StateFileTooLarge);
    }
    if (length > bytesLeft())
        return fail(Error::Truncated);
    m_stateFile = m_device.read(length);
    if (m_stateFile.size() != static_cast<int>(length))
        return fail(Error::Truncated);
    return true;
}

bool PadSetPackageReader::nextEntry(QString& name)
{
    if (m_error != Error::None || !skipEntry())
        return false;
    if (m_entriesRead >= m_kind.maxAudioEntries || bytesLeft() <= 0)
        return false;
    if (!readString(name, kMaxNameBytes))
        return false;
    // A name without content is dropped.
    if (bytesLeft() <= 0)
        return false;
    quint32 length = 0;
    if (!readLength(length))
        return false;
    if (length == kNullLength)
        length = 0;
    if (length > bytesLeft())
        return fail(Error::Truncated);
    m_entryLeft = length;
    ++m_entriesRead;
    return true;
}

bool PadSetPackageReader::copyEntry(QIODevice& target)
{
    QByteArray chunk;
    while (m_entryLeft > 0) {
        chunk = m_device.read(std::min(m_entryLeft, kChunkBytes));
        if (chunk.isEmpty())
            return fail(Error::Truncated);
        m_entryLeft -= chunk.size();
        if (target.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

qint64 PadSetPackageReader::bytesLeft() const
{
    return m_device.size() - m_device.pos();
}

bool PadSetPackageReader::readInt32(std::int32_t& value)
{
    char bytes[4];
    if (m_device.read(bytes, 4) != 4)
        return fail(Error::Truncated);
    value = qFromBigEndian<std::int32_t>(bytes);
    return true;
}

bool PadSetPackageReader::readLength(quint32& length)
{
    std::int32_t value = 0;
    if (!readInt32(value))
        return false;
    length = static_cast<quint32>(value);
    return true;
}

bool PadSetPackageReader::readString(QString& text, quint32 maxBytes)
{
    quint32 length = 0;
    if (!readLength(length))
        return false;
    if (length == kNullLength) {
        text.clear();
        return true;
    }
    if (length > bytesLeft())
        return fail(Error::Truncated);
    if (length > maxBytes || length % 2 != 0)
        return fail(Error::BadEntryName);
    const QByteArray bytes = m_device.read(length);
    if (bytes.size() != static_cast<int>(length))
        return fail(Error::Truncated);
    text.resize(static_cast<int>(length / 2));
    for (int i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromBigEndian<quint16>(bytes.constData() + 2 * i));
    return true;
}

bool PadSetPackageReader::skipEntry()
{
    if (m_entryLeft <= 0)
        return true;
    if (!m_device.seek(m_device.pos() + m_entryLeft))
        return fail(Error::Truncated);
    m_entryLeft = 0;
    return true;
}

bool PadSetPackageReader::fail(Error error)
{
    m_error = error;
    return false;
}

} // namespace PadDecksUtils
