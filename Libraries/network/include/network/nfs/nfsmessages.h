#pragma once
// The messages of the file service "FileTransfer". Every message is
//   magic "fltx" (int32 0x666C7478), objectId (uint32), type (int32),
//   then the payload of its kind
// in the big-endian data-stream form of version 16 (network/wire/wirecodec.h).
// Kinds 1 to 999 go from the serving peer to the asking one, kinds 2001 to
// 2999 the other way; eDeviceInfo (object id 0) goes both ways. One packet
// carries one or more messages back to back, and no packet may reach 65535
// bytes.
//
// Decoding checks every length and count against the bytes there before it
// reads or allocates: a message that does not fit, or a value no peer sends
// (an odd text length, a page set out of order), decodes as kInvalid.

#include "network/nfs/ulvosparsebitarray.h"

#include "ulvo/filelock.h"

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QDebug;
class QIODevice;

namespace ulvoNfsMessages
{

enum MessageType : qint32 {
    kInvalid = -1,
    eInfo = 1,
    eDirectoryInfo = 2,
    eDirectoryContents = 3,
    eFileInfo = 4,
    eFileData = 5,
    eFileDataInvalid = 6,
    eFileLockResponse = 7,
    eDeviceInfo = 8,
    eObjectUnavailable = 9,
    eFileTruncateResponse = 10,
    eFileDeleteResponse = 11,
    eInfoRequest = 2001,
    eDirectoryRequest = 2002,
    eDirectoryRelease = 2003,
    eFileRequest = 2004,
    eFileDataRequest = 2005,
    eFileRelease = 2006,
    eFileWriteRequest = 2007,
    eFileSyncRequest = 2008,
    eFileLockRequest = 2009,
    eFileTruncateRequest = 2010,
    eFileDeleteRequest = 2011,
};

constexpr qint32 kMagic = 0x666C7478;
// The stream version of every message (the Qt 5.4 form).
constexpr int kStreamVersion = 16;
// The largest packet a peer accepts; a message never gets longer.
constexpr qsizetype kMaxPacketSize = 65534;
// The size of the file of a peer that does not tell its volume's limit.
constexpr std::int64_t kDefaultFileSizeLimit = 4294967295LL;
// Pages at or above this number have no byte offset (page x 4096 would
// overflow a signed 64-bit offset).
constexpr std::uint64_t kPageLimit = std::uint64_t(1) << 51;

// One message: a member per payload field of every kind; a message uses
// those of its kind.
struct Message {
    quint32 objectId = 0;
    MessageType type = kInvalid;
    bool exists = false;
    bool isDir = false;
    qint32 flags = 0;
    QDateTime ctime;
    QDateTime mtime;
    QDateTime atime;
    qint64 size = 0;
    QString infoPath;
    QString directoryPath;
    bool directoryExists = false;
    qint64 fileSizeLimit = 0;
    QStringList entries;
    bool isFirst = false;
    bool isLast = false;
    bool containsDirectories = false;
    QString filePath;
    qint32 fileRequestFlags = 0;
    qint64 fileSize = 0;
    qint32 fileFlags = 0;
    qint64 dataOffset = 0;
    QByteArray data;
    ulvoSparseBitArray invalidPages;
    qint64 newSize = 0;
    ulvoFileLock::LockResult lockResult = ulvoFileLock::LockResult::BUSY;
    bool truncateSuccess = false;
    qint64 truncatedSize = 0;
    ulvoSparseBitArray requestedPages;
    qint32 lockLevel = 0;
    qint64 truncateSize = 0;
    bool deleteSuccess = false;
    QString deviceName;
};

// Whether the value names a kind (kInvalid does not).
bool isKnownType(qint32 type);
// "eInfo", "eFileDataRequest", ...; "kInvalid" for any other value.
const char* typeName(qint32 type);
// The kind of a name typeName gives; kInvalid for any other text.
MessageType typeFromName(const QString& name);

// Writes the message at the device's position.
void encodeMessage(QIODevice* device, const Message& message);
// The message's bytes.
QByteArray encodeMessage(const Message& message);
// Reads one message at the device's position and consumes what it read: a
// wrong magic its four bytes, an unknown type the header, a message cut
// short everything to the end. The failure gives kInvalid. A device that
// holds a packet too large for the service is refused whole (a warning).
Message decodeMessage(QIODevice* device);
// Every message of one packet, in order; a message that fails is left out
// and decoding goes on where it stopped. A packet of more than
// kMaxPacketSize bytes gives nothing (a warning).
std::vector<Message> decodeMessages(const QByteArray& packet);

// A page set on the wire: a signed 64-bit count of ranges, then first and
// last of each as signed 64-bit values.
void encodePageSet(QByteArray& out, const ulvoSparseBitArray& pages);

// A listing as pieces that each fit one packet: the entries in order,
// isFirst on the first piece only, isLast on the last only (as the whole
// message had them). A listing that fits is the one message.
std::vector<Message> splitDirectoryContents(const Message& listing);
// The changed pages of a file as messages that each fit one packet (every
// one with the new size).
std::vector<Message> fileDataInvalidMessages(quint32 objectId, const ulvoSparseBitArray& pages, qint64 newSize);

QDataStream& operator<<(QDataStream& out, const Message& message);
// Reads from the stream's device as decodeMessage does.
QDataStream& operator>>(QDataStream& in, Message& message);
// "ulvoNfsMessages::Message(<id>,<kind's text>)".
QDebug operator<<(QDebug debug, const Message& message);

// Registers the meta-type "ulvoNfsMessages::Message"; any thread, any number of times.
void registerMetaType();

} // namespace ulvoNfsMessages

Q_DECLARE_METATYPE(ulvoNfsMessages::Message)
