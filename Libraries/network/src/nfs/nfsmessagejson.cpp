#include "network/nfs/nfsmessagejson.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cctype>
#include <cmath>
#include <limits>
#include <variant>

namespace ulvoNfsMessages
{

namespace
{

using LockResult = ulvoFileLock::LockResult;
using Member
    = std::variant<bool Message::*, qint32 Message::*, qint64 Message::*, QString Message::*, QStringList Message::*,
        QDateTime Message::*, QByteArray Message::*, ulvoSparseBitArray Message::*, LockResult Message::*>;

struct Field {
    const char* name;
    Member member;
};

std::vector<Field> fieldsOf(MessageType type)
{
    switch (type) {
    case eInfo:
        return { { "exists", &Message::exists }, { "isDir", &Message::isDir }, { "flags", &Message::flags },
            { "ctime", &Message::ctime }, { "mtime", &Message::mtime }, { "atime", &Message::atime },
            { "size", &Message::size } };
    case eDirectoryInfo:
        return { { "directoryExists", &Message::directoryExists }, { "flags", &Message::flags },
            { "fileSizeLimit", &Message::fileSizeLimit } };
    case eDirectoryContents:
        return { { "entries", &Message::entries }, { "isFirst", &Message::isFirst }, { "isLast", &Message::isLast },
            { "containsDirectories", &Message::containsDirectories } };
    case eFileInfo:
        return { { "fileSize", &Message::fileSize }, { "fileFlags", &Message::fileFlags } };
    case eFileData:
    case eFileWriteRequest:
        return { { "dataOffset", &Message::dataOffset }, { "data", &Message::data } };
    case eFileDataInvalid:
        return { { "invalidPages", &Message::invalidPages }, { "newSize", &Message::newSize } };
    case eFileLockResponse:
        return { { "lockResult", &Message::lockResult }, { "lockLevel", &Message::lockLevel } };
    case eDeviceInfo:
        return { { "deviceName", &Message::deviceName } };
    case eFileTruncateResponse:
        return { { "truncateSuccess", &Message::truncateSuccess }, { "truncatedSize", &Message::truncatedSize } };
    case eFileDeleteResponse:
        return { { "deleteSuccess", &Message::deleteSuccess } };
    case eInfoRequest:
        return { { "infoPath", &Message::infoPath } };
    case eDirectoryRequest:
        return { { "directoryPath", &Message::directoryPath } };
    case eFileRequest:
        return { { "filePath", &Message::filePath }, { "fileRequestFlags", &Message::fileRequestFlags } };
    case eFileDataRequest:
        return { { "requestedPages", &Message::requestedPages } };
    case eFileLockRequest:
        return { { "lockLevel", &Message::lockLevel } };
    case eFileTruncateRequest:
        return { { "truncateSize", &Message::truncateSize } };
    default:
        return {};
    }
}

constexpr qint64 kExactInJson = qint64(1) << 53;

// "FAILED", "BUSY", "SUCCESS".
QString resultName(LockResult result)
{
    const QString text = QString::fromLatin1(ulvoFileLock::text(result));
    return text.mid(text.lastIndexOf(QLatin1Char(':')) + 1);
}

QJsonValue integer(qint64 value)
{
    if (value > kExactInJson || value < -kExactInJson)
        return QString::number(value);
    return QJsonValue(value);
}

bool readInteger(const QJsonValue& value, qint64& out)
{
    if (value.isString()) {
        bool ok = false;
        out = value.toString().toLongLong(&ok);
        return ok;
    }
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (std::floor(number) != number || std::fabs(number) > double(kExactInJson))
        return false;
    out = value.toVariant().toLongLong();
    return true;
}

QString timeText(const QDateTime& time)
{
    return time.isValid() ? time.toString(Qt::ISODateWithMs) : QString();
}

struct ToJson {
    const Message& message;
    QJsonValue operator()(bool Message::*member) const { return message.*member; }
    QJsonValue operator()(qint32 Message::*member) const { return qint64(message.*member); }
    QJsonValue operator()(qint64 Message::*member) const { return integer(message.*member); }
    QJsonValue operator()(QString Message::*member) const { return message.*member; }
    QJsonValue operator()(QStringList Message::*member) const { return QJsonArray::fromStringList(message.*member); }
    QJsonValue operator()(QDateTime Message::*member) const { return timeText(message.*member); }
    QJsonValue operator()(QByteArray Message::*member) const { return QString::fromLatin1((message.*member).toHex()); }
    QJsonValue operator()(ulvoSparseBitArray Message::*member) const
    {
        QJsonArray ranges;
        (message.*member).forEachRange([&](const ulvoSparseBitArray::Range& range) {
            ranges.append(QJsonArray { integer(qint64(range.first)), integer(qint64(range.second)) });
        });
        return ranges;
    }
    QJsonValue operator()(LockResult Message::*member) const { return resultName(message.*member); }
};

struct FromJson {
    Message& message;
    const QJsonValue& value;
    bool operator()(bool Message::*member) const
    {
        message.*member = value.toBool();
        return value.isBool();
    }
    bool operator()(qint32 Message::*member) const
    {
        qint64 number = 0;
        if (!readInteger(value, number) || number < std::numeric_limits<qint32>::min()
            || number > std::numeric_limits<qint32>::max())
            return false;
        message.*member = qint32(number);
        return true;
    }
    bool operator()(qint64 Message::*member) const { return readInteger(value, message.*member); }
    bool operator()(QString Message::*member) const
    {
        message.*member = value.toString();
        return value.isString();
    }
    bool operator()(QStringList Message::*member) const
    {
        if (!value.isArray())
            return false;
        QStringList list;
        for (const QJsonValue& entry : value.toArray()) {
            if (!entry.isString())
                return false;
            list.append(entry.toString());
        }
        message.*member = list;
        return true;
    }
    bool operator()(QDateTime Message::*member) const
    {
        if (!value.isString())
            return false;
        const QString text = value.toString();
        message.*member = text.isEmpty() ? QDateTime() : QDateTime::fromString(text, Qt::ISODateWithMs);
        return text.isEmpty() || (message.*member).isValid();
    }
    bool operator()(QByteArray Message::*member) const
    {
        const QByteArray hex = value.toString().toLatin1();
        if (!value.isString() || hex.size() % 2 != 0)
            return false;
        for (const char c : hex)
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return false;
        message.*member = QByteArray::fromHex(hex);
        return true;
    }
    bool operator()(ulvoSparseBitArray Message::*member) const
    {
        if (!value.isArray())
            return false;
        std::vector<ulvoSparseBitArray::Range> ranges;
        for (const QJsonValue& entry : value.toArray()) {
            const QJsonArray pair = entry.toArray();
            qint64 first = 0;
            qint64 last = 0;
            if (pair.size() != 2 || !readInteger(pair.at(0), first) || !readInteger(pair.at(1), last) || first < 0
                || last < 0)
                return false;
            ranges.emplace_back(std::uint64_t(first), std::uint64_t(last));
        }
        return (message.*member).setRanges(std::move(ranges));
    }
    bool operator()(LockResult Message::*member) const
    {
        for (const LockResult result : { LockResult::FAILED, LockResult::BUSY, LockResult::SUCCESS })
            if (value.toString() == resultName(result)) {
                message.*member = result;
                return true;
            }
        return false;
    }
};

} // namespace

QJsonObject toJson(const Message& message)
{
    QJsonObject object;
    object.insert(QStringLiteral("type"), QString::fromLatin1(typeName(message.type)));
    object.insert(QStringLiteral("objectId"), qint64(message.objectId));
    for (const Field& field : fieldsOf(message.type))
        object.insert(QString::fromLatin1(field.name), std::visit(ToJson { message }, field.member));
    return object;
}

bool fromJson(const QJsonObject& object, Message& message, QString& error)
{
    message = Message();
    const MessageType type = typeFromName(object.value(QStringLiteral("type")).toString());
    if (type == kInvalid) {
        error = QStringLiteral("\"type\" names no kind of message");
        return false;
    }
    qint64 id = 0;
    if (!readInteger(object.value(QStringLiteral("objectId")), id) || id < 0 || id > qint64(0xFFFFFFFFu)) {
        error = QStringLiteral("\"objectId\" is not an unsigned 32-bit number");
        return false;
    }
    message.type = type;
    message.objectId = quint32(id);
    for (const Field& field : fieldsOf(type)) {
        const QString name = QString::fromLatin1(field.name);
        const QJsonValue value = object.value(name);
        if (value.isUndefined() || !std::visit(FromJson { message, value }, field.member)) {
            error = QStringLiteral("field \"%1\" is missing or not of its kind").arg(name);
            message = Message();
            return false;
        }
    }
    return true;
}

QStringList fieldNames(MessageType type)
{
    QStringList names;
    for (const Field& field : fieldsOf(type))
        names.append(QString::fromLatin1(field.name));
    return names;
}

} // namespace ulvoNfsMessages
