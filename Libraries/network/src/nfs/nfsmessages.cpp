#include "network/nfs/nfsmessages.h"

#include "network/nfs/nfslogging.h"
#include "network/wire/devicebytes.h"
#include "network/wire/wirecodec.h"

#include <QBuffer>
#include <QDebug>
#include <QIODevice>
#include <QSet>
#include <QTimeZone>

#include <limits>

namespace ulvoNfsMessages
{

namespace
{

using ulvoNetwork::wire::Reader;
using ulvoNetwork::wire::Writer;

constexpr qsizetype kHeaderSize = 12;
// Julian days of 1 January -9999 and 31 December 9999: the dates a file
// system can carry, well inside what QDateTime computes without overflow.
constexpr qint64 kFirstJulianDay = -1930999;
constexpr qint64 kLastJulianDay = 5373484;
constexpr qint64 kNullJulianDay = std::numeric_limits<qint64>::min();
constexpr quint32 kNullTime = 0xFFFFFFFFu;
constexpr quint32 kMsecsPerDay = 86400000u;
// Time zones are named by their IANA id ("Europe/Berlin").
constexpr quint32 kMaxZoneIdBytes = 2 * 64;
// UTC offsets reach 14 hours.
constexpr qint32 kMaxUtcOffset = 14 * 3600;

// --- writing ---------------------------------------------------------------

void writeDateTime(QDataStream& out, const QDateTime& time)
{
    out << time;
}

void writeDateTime(Writer& out, const QDateTime& time)
{
    const Qt::TimeSpec spec = time.timeSpec();
    if (spec == Qt::TimeZone) {
        // The zone's own form, as the data stream writes it.
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(kStreamVersion);
            stream << time;
        }
        out.append(bytes);
        return;
    }
    const QDate date = time.date();
    const QTime clock = time.time();
    out << (date.isValid() ? date.toJulianDay() : kNullJulianDay)
        << (clock.isValid() ? quint32(clock.msecsSinceStartOfDay()) : kNullTime) << qint8(spec);
    if (spec == Qt::OffsetFromUTC)
        out << qint32(time.offsetFromUtc());
}

void writeStringList(QDataStream& out, const QStringList& list)
{
    out << list;
}

void writeStringList(Writer& out, const QStringList& list)
{
    out << quint32(list.size());
    for (const QString& text : list)
        out << text;
}

template <class Out> void writePageSet(Out& out, const ulvoSparseBitArray& pages)
{
    const std::vector<ulvoSparseBitArray::Range> ranges = pages.ranges();
    out << qint64(ranges.size());
    for (const auto& [first, last] : ranges)
        out << qint64(first) << qint64(last);
}

template <class Out> void writeMessage(Out& out, const Message& m)
{
    out << kMagic << quint32(m.objectId) << qint32(m.type);
    switch (m.type) {
    case eInfo:
        out << m.exists << m.isDir << qint32(m.flags);
        writeDateTime(out, m.ctime);
        writeDateTime(out, m.mtime);
        writeDateTime(out, m.atime);
        out << qint64(m.size);
        break;
    case eDirectoryInfo:
        out << m.directoryExists << qint32(m.flags) << qint64(m.fileSizeLimit);
        break;
    case eDirectoryContents:
        writeStringList(out, m.entries);
        out << m.isFirst << m.isLast << m.containsDirectories;
        break;
    case eFileInfo:
        out << qint64(m.fileSize) << qint32(m.fileFlags);
        break;
    case eFileData:
    case eFileWriteRequest:
        out << qint64(m.dataOffset) << m.data;
        break;
    case eFileDataInvalid:
        writePageSet(out, m.invalidPages);
        out << qint64(m.newSize);
        break;
    case eFileLockResponse:
        out << qint8(m.lockResult) << qint32(m.lockLevel);
        break;
    case eDeviceInfo:
        out << m.deviceName;
        break;
    case eFileTruncateResponse:
        out << m.truncateSuccess << qint64(m.truncatedSize);
        break;
    case eFileDeleteResponse:
        out << m.deleteSuccess;
        break;
    case eInfoRequest:
        out << m.infoPath;
        break;
    case eDirectoryRequest:
        out << m.directoryPath;
        break;
    case eFileRequest:
        out << m.filePath << qint32(m.fileRequestFlags);
        break;
    case eFileDataRequest:
        writePageSet(out, m.requestedPages);
        break;
    case eFileLockRequest:
        out << qint32(m.lockLevel);
        break;
    case eFileTruncateRequest:
        out << qint64(m.truncateSize);
        break;
    default:
        break; // the header alone
    }
}

// --- reading ---------------------------------------------------------------

void corrupt(Reader& in)
{
    in.setStatus(QDataStream::ReadCorruptData);
}

quint32 remainingBytes(const Reader& in)
{
    return quint32(std::min<qsizetype>(in.remaining(), kMaxPacketSize));
}

void readText(Reader& in, QString& text)
{
    in.readText(text, remainingBytes(in));
}

// The zones this system knows, read once (a peer could otherwise have the
// zone table read for every time it sends).
bool isKnownZone(const QByteArray& id)
{
    static const QSet<QByteArray> known = [] {
        const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
        return QSet<QByteArray>(ids.begin(), ids.end());
    }();
    return known.contains(id);
}

bool isZoneId(const QString& id)
{
    if (id.isEmpty())
        return false;
    for (const QChar c : id) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('/') || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('+');
        if (!allowed)
            return false;
    }
    return !id.contains(QLatin1String("..")) && !id.startsWith(QLatin1Char('/'));
}

void readDateTime(Reader& in, QDateTime& value)
{
    value = QDateTime();
    qint64 julianDay = 0;
    quint32 msecs = 0;
    qint8 spec = 0;
    in >> julianDay >> msecs >> spec;
    if (in.status() != QDataStream::Ok)
        return;
    QDate date;
    if (julianDay != kNullJulianDay) {
        if (julianDay < kFirstJulianDay || julianDay > kLastJulianDay)
            return corrupt(in);
        date = QDate::fromJulianDay(julianDay);
    }
    QTime time;
    if (msecs != kNullTime) {
        if (msecs >= kMsecsPerDay)
            return corrupt(in);
        time = QTime::fromMSecsSinceStartOfDay(int(msecs));
    }
    switch (spec) {
    case Qt::LocalTime:
    case Qt::UTC:
        value = QDateTime(date, time, Qt::TimeSpec(spec));
        return;
    case Qt::OffsetFromUTC: {
        qint32 offset = 0;
        in >> offset;
        if (in.status() != QDataStream::Ok)
            return;
        if (offset < -kMaxUtcOffset || offset > kMaxUtcOffset)
            return corrupt(in);
        value = QDateTime(date, time, Qt::OffsetFromUTC, offset);
        return;
    }
    case Qt::TimeZone: {
        QString id;
        in.readText(id, kMaxZoneIdBytes);
        if (in.status() != QDataStream::Ok)
            return;
        // Only the zones this system knows by name; a zone of the peer's own
        // making ("OffsetFromUtc") is not taken.
        const QByteArray name = id.toLatin1();
        if (!isZoneId(id) || !isKnownZone(name))
            return corrupt(in);
        value = QDateTime(date, time, QTimeZone(name));
        return;
    }
    default:
        return corrupt(in);
    }
}

void readStringList(Reader& in, QStringList& list)
{
    list.clear();
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok)
        return;
    // Every text takes at least its four-byte length.
    if (count > quint32(in.remaining() / 4))
        return corrupt(in);
    QStringList read;
    read.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        QString text;
        readText(in, text);
        if (in.status() != QDataStream::Ok)
            return;
        read.append(text);
    }
    list = std::move(read);
}

void readPageSet(Reader& in, ulvoSparseBitArray& pages)
{
    pages.clear();
    qint64 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok)
        return;
    if (count < 0)
        return corrupt(in);
    // Each range takes sixteen bytes: a count beyond them ends the data.
    if (count > in.remaining() / 16)
        return in.setStatus(QDataStream::ReadPastEnd);
    std::vector<ulvoSparseBitArray::Range> ranges;
    ranges.reserve(std::size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        qint64 first = 0;
        qint64 last = 0;
        in >> first >> last;
        if (first < 0 || last < 0)
            return corrupt(in);
        ranges.emplace_back(std::uint64_t(first), std::uint64_t(last));
    }
    if (in.status() != QDataStream::Ok)
        return;
    // Ascending, disjoint and apart, as every peer writes them.
    if (!pages.setRanges(std::move(ranges)))
        corrupt(in);
}

void readLockResult(Reader& in, ulvoFileLock::LockResult& result)
{
    qint8 value = 0;
    in >> value;
    if (value < qint8(ulvoFileLock::LockResult::FAILED) || value > qint8(ulvoFileLock::LockResult::SUCCESS))
        return corrupt(in);
    result = ulvoFileLock::LockResult(value);
}

// Reads into a new message.
void readMessage(Reader& in, Message& m)
{
    qint32 magic = 0;
    in >> magic;
    if (in.status() != QDataStream::Ok || magic != kMagic) {
        corrupt(in);
        return;
    }
    qint32 type = kInvalid;
    in >> m.objectId >> type;
    if (in.status() != QDataStream::Ok)
        return;
    if (!isKnownType(type)) {
        corrupt(in);
        return;
    }
    m.type = MessageType(type);
    switch (m.type) {
    case eInfo:
        in >> m.exists >> m.isDir >> m.flags;
        readDateTime(in, m.ctime);
        readDateTime(in, m.mtime);
        readDateTime(in, m.atime);
        in >> m.size;
        break;
    case eDirectoryInfo:
        in >> m.directoryExists >> m.flags;
        if (in.status() == QDataStream::Ok && in.atEnd())
            m.fileSizeLimit = kDefaultFileSizeLimit; // a peer that does not tell its limit
        else
            in >> m.fileSizeLimit;
        break;
    case eDirectoryContents:
        readStringList(in, m.entries);
        in >> m.isFirst >> m.isLast >> m.containsDirectories;
        break;
    case eFileInfo:
        in >> m.fileSize >> m.fileFlags;
        break;
    case eFileData:
    case eFileWriteRequest:
        in >> m.dataOffset;
        in.readBytes(m.data, remainingBytes(in));
        break;
    case eFileDataInvalid:
        readPageSet(in, m.invalidPages);
        in >> m.newSize;
        break;
    case eFileLockResponse:
        readLockResult(in, m.lockResult);
        in >> m.lockLevel;
        break;
    case eDeviceInfo:
        readText(in, m.deviceName);
        break;
    case eFileTruncateResponse:
        in >> m.truncateSuccess >> m.truncatedSize;
        break;
    case eFileDeleteResponse:
        in >> m.deleteSuccess;
        break;
    case eInfoRequest:
        readText(in, m.infoPath);
        break;
    case eDirectoryRequest:
        readText(in, m.directoryPath);
        break;
    case eFileRequest:
        readText(in, m.filePath);
        in >> m.fileRequestFlags;
        break;
    case eFileDataRequest:
        readPageSet(in, m.requestedPages);
        break;
    case eFileLockRequest:
        in >> m.lockLevel;
        break;
    case eFileTruncateRequest:
        in >> m.truncateSize;
        break;
    default:
        break; // no payload
    }
    if (in.status() != QDataStream::Ok)
        m.type = kInvalid;
}

// The message at the reader's position; the reader stands where it stopped.
Message readOne(Reader& in)
{
    Message message;
    readMessage(in, message);
    if (message.type == kInvalid)
        return Message();
    return message;
}

const char* whyFailed(QDataStream::Status status)
{
    return status == QDataStream::ReadPastEnd ? "cut short" : "damaged";
}

void writeRanges(QDebug& debug, const ulvoSparseBitArray& pages)
{
    pages.forEachRange(
        [&](const ulvoSparseBitArray::Range& range) { debug << "[" << range.first << "=>" << range.second << "],"; });
}

} // namespace

bool isKnownType(qint32 type)
{
    return (type >= eInfo && type <= eFileDeleteResponse) || (type >= eInfoRequest && type <= eFileDeleteRequest);
}

const char* typeName(qint32 type)
{
    switch (type) {
    case eInfo:
        return "eInfo";
    case eDirectoryInfo:
        return "eDirectoryInfo";
    case eDirectoryContents:
        return "eDirectoryContents";
    case eFileInfo:
        return "eFileInfo";
    case eFileData:
        return "eFileData";
    case eFileDataInvalid:
        return "eFileDataInvalid";
    case eFileLockResponse:
        return "eFileLockResponse";
    case eDeviceInfo:
        return "eDeviceInfo";
    case eObjectUnavailable:
        return "eObjectUnavailable";
    case eFileTruncateResponse:
        return "eFileTruncateResponse";
    case eFileDeleteResponse:
        return "eFileDeleteResponse";
    case eInfoRequest:
        return "eInfoRequest";
    case eDirectoryRequest:
        return "eDirectoryRequest";
    case eDirectoryRelease:
        return "eDirectoryRelease";
    case eFileRequest:
        return "eFileRequest";
    case eFileDataRequest:
        return "eFileDataRequest";
    case eFileRelease:
        return "eFileRelease";
    case eFileWriteRequest:
        return "eFileWriteRequest";
    case eFileSyncRequest:
        return "eFileSyncRequest";
    case eFileLockRequest:
        return "eFileLockRequest";
    case eFileTruncateRequest:
        return "eFileTruncateRequest";
    case eFileDeleteRequest:
        return "eFileDeleteRequest";
    default:
        return "kInvalid";
    }
}

MessageType typeFromName(const QString& name)
{
    for (qint32 type = eInfo; type <= eFileDeleteRequest; ++type) {
        if (type == eFileDeleteResponse + 1)
            type = eInfoRequest;
        if (name == QLatin1String(typeName(type)))
            return MessageType(type);
    }
    return kInvalid;
}

QByteArray encodeMessage(const Message& message)
{
    QByteArray bytes;
    bytes.reserve(int(kHeaderSize + 16 + message.data.size()));
    Writer out(bytes);
    writeMessage(out, message);
    return bytes;
}

void encodeMessage(QIODevice* device, const Message& message)
{
    if (device)
        device->write(encodeMessage(message));
}

Message decodeMessage(QIODevice* device)
{
    if (!device)
        return Message();
    if (!device->isSequential() && device->bytesAvailable() > kMaxPacketSize) {
        qCWarning(log_ulvo_nfs) << "Refused a packet of" << device->bytesAvailable() << "bytes: too large";
        device->seek(device->size());
        return Message();
    }
    ulvoNetwork::wire::DeviceBytes bytes(device, kMaxPacketSize);
    Reader in(bytes.data(), bytes.size());
    Message message = readOne(in);
    bytes.consumeRead(in);
    return message;
}

std::vector<Message> decodeMessages(const QByteArray& packet)
{
    std::vector<Message> messages;
    if (packet.size() > kMaxPacketSize) {
        qCWarning(log_ulvo_nfs) << "Refused a packet of" << packet.size() << "bytes: too large";
        return messages;
    }
    bool warned = false;
    qsizetype at = 0;
    while (at < packet.size()) {
        Reader in(packet.constData() + at, packet.size() - at);
        Message message = readOne(in);
        if (message.type != kInvalid) {
            messages.push_back(std::move(message));
        } else if (!warned) {
            qCWarning(log_ulvo_nfs) << "Dropped a message" << whyFailed(in.status()) << "at byte" << at
                                    << "of a packet of" << packet.size() << "bytes";
            warned = true;
        }
        // Decoding goes on where the message stopped: a message cut short
        // took the rest; any other read at least its magic.
        at = in.status() == QDataStream::ReadPastEnd ? packet.size() : at + in.position();
    }
    return messages;
}

void encodePageSet(QByteArray& out, const ulvoSparseBitArray& pages)
{
    Writer writer(out);
    writePageSet(writer, pages);
}

std::vector<Message> splitDirectoryContents(const Message& listing)
{
    std::vector<Message> pieces;
    Message piece = listing;
    piece.entries.clear();
    // Header, count and the three flags.
    const qsizetype emptySize = kHeaderSize + 4 + 3;
    qsizetype size = emptySize;
    for (const QString& name : listing.entries) {
        const qsizetype nameSize = ulvoNetwork::wire::textSize(name);
        if (size + nameSize > kMaxPacketSize && !piece.entries.isEmpty()) {
            piece.isLast = false;
            pieces.push_back(piece);
            piece.entries.clear();
            piece.isFirst = false;
            size = emptySize;
        }
        piece.entries.append(name);
        size += nameSize;
    }
    piece.isLast = listing.isLast;
    pieces.push_back(piece);
    return pieces;
}

std::vector<Message> fileDataInvalidMessages(quint32 objectId, const ulvoSparseBitArray& pages, qint64 newSize)
{
    // Header, count and new size, then sixteen bytes a range.
    constexpr std::size_t kRangesPerMessage = std::size_t((kMaxPacketSize - kHeaderSize - 16) / 16);
    const std::vector<ulvoSparseBitArray::Range> ranges = pages.ranges();
    std::vector<Message> messages;
    std::size_t at = 0;
    do {
        Message message;
        message.objectId = objectId;
        message.type = eFileDataInvalid;
        message.newSize = newSize;
        const std::size_t end = std::min(ranges.size(), at + kRangesPerMessage);
        message.invalidPages.setRanges(
            std::vector<ulvoSparseBitArray::Range>(ranges.begin() + qsizetype(at), ranges.begin() + qsizetype(end)));
        messages.push_back(std::move(message));
        at = end;
    } while (at < ranges.size());
    return messages;
}

QDataStream& operator<<(QDataStream& out, const Message& message)
{
    writeMessage(out, message);
    return out;
}

QDataStream& operator>>(QDataStream& in, Message& message)
{
    message = decodeMessage(in.device());
    if (message.type == kInvalid)
        in.setStatus(QDataStream::ReadCorruptData);
    return in;
}

QDebug operator<<(QDebug debug, const Message& m)
{
    const QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "ulvoNfsMessages::Message(" << m.objectId << ",";
    const char* name = typeName(m.type);
    switch (m.type) {
    case eInfo:
        debug << "eInfo exists:" << m.exists << ", isDir:" << m.isDir << ", flags:" << m.flags << ", ctime:" << m.ctime
              << ", mtime:" << m.mtime << ", atime:" << m.atime << ", size:" << m.size;
        break;
    case eDirectoryInfo:
        debug << "eDirectoryInfo:" << m.directoryExists << ", flags:" << m.flags;
        break;
    case eDirectoryContents:
        debug << "eDirectoryContents: " << m.entries << ", is first: " << m.isFirst << ", is last: " << m.isLast
              << ", contains directories " << m.containsDirectories;
        break;
    case eFileInfo:
        debug << "eFileInfo: " << m.fileSize << " bytes, flags:" << m.fileFlags;
        break;
    case eFileData:
        debug << "eFileData: " << m.dataOffset << ", " << m.data.size();
        break;
    case eFileDataInvalid:
        debug << "eFileDataInvalid: ";
        writeRanges(debug, m.invalidPages);
        debug << ", " << m.newSize;
        break;
    case eFileLockResponse:
        debug << "eFileLockResponse: " << ulvoFileLock::text(m.lockResult) << ", " << m.lockLevel;
        break;
    case eDeviceInfo:
        debug << "eDeviceInfo: " << m.deviceName;
        break;
    case eFileTruncateResponse:
        debug << "eFileTruncateResponse: " << m.truncateSuccess << " " << m.truncatedSize;
        break;
    case eFileDeleteResponse:
        debug << "eFileDeleteResponse" << m.deleteSuccess;
        break;
    case eInfoRequest:
        debug << "eInfoRequest: " << m.infoPath;
        break;
    case eDirectoryRequest:
        debug << "eDirectoryRequest:" << m.directoryPath;
        break;
    case eFileRequest:
        debug << "eFileRequest: " << m.filePath << ", flags:" << m.fileRequestFlags;
        break;
    case eFileDataRequest:
        debug << "eFileDataRequest: ";
        writeRanges(debug, m.requestedPages);
        break;
    default:
        debug << name; // the kinds without fields shown, and kInvalid
        break;
    }
    debug << ")";
    return debug;
}

void registerMetaType()
{
    qRegisterMetaType<Message>("ulvoNfsMessages::Message");
}

} // namespace ulvoNfsMessages
