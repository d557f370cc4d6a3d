// The file service's messages: the bytes of every kind, decoding of hostile
// bytes, packets of several messages, the debug text and the JSON form.
#include "network/nfs/nfsmessagejson.h"
#include "network/nfs/nfsmessages.h"

#include "testsupport/logcapture.h"

#include <QBuffer>
#include <QDebug>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace
{

using namespace ulvoNfsMessages;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', QByteArray()));
}

Message make(MessageType type, quint32 id = 0)
{
    Message message;
    message.type = type;
    message.objectId = id;
    return message;
}

// The one message of a packet, or kInvalid.
Message decodeOne(const QByteArray& packet)
{
    const std::vector<Message> messages = decodeMessages(packet);
    return messages.size() == 1 ? messages.front() : Message();
}

QByteArray viaDataStream(const Message& message)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << message;
    return bytes;
}

ulvoSparseBitArray pages(const std::vector<ulvoSparseBitArray::Range>& ranges)
{
    ulvoSparseBitArray set;
    EXPECT_TRUE(set.setRanges(ranges));
    return set;
}

TEST(NfsMessages, BytesOfTheKindsAsPeersSendThem)
{
    Message deviceInfo = make(eDeviceInfo);
    deviceInfo.deviceName = QStringLiteral("abc");
    Message request = make(eFileDataRequest, 1);
    request.requestedPages = pages({ { 4, 6 } });
    Message lock = make(eFileLockResponse, 3);
    lock.lockResult = ulvoFileLock::LockResult::FAILED;
    lock.lockLevel = 1;
    Message data = make(eFileData, 2);
    data.dataOffset = 8192;
    data.data = QByteArray("xyz");
    Message info = make(eInfoRequest, 5);
    info.infoPath = QStringLiteral("/S");
    Message listing = make(eDirectoryContents, 4);
    listing.entries = QStringList { QStringLiteral("a"), QStringLiteral("b") };
    listing.isFirst = true;
    listing.isLast = true;

    struct Row {
        const char* what;
        Message message;
        const char* bytes;
    };
    const Row rows[] = {
        { "eObjectUnavailable", make(eObjectUnavailable, 7), "666C7478 00000007 00000009" },
        { "eDeviceInfo", deviceInfo, "666C7478 00000000 00000008 00000006 006100620063" },
        { "eFileDataRequest", request,
            "666C7478 00000001 000007D5 0000000000000001 0000000000000004 0000000000000006" },
        { "eFileLockResponse", lock, "666C7478 00000003 00000007 FF 00000001" },
        { "eFileData", data, "666C7478 00000002 00000005 0000000000002000 00000003 78797A" },
        { "eInfoRequest", info, "666C7478 00000005 000007D1 00000004 002F0053" },
        { "eDirectoryContents", listing, "666C7478 00000004 00000003 00000002 00000002 0061 00000002 0062 01 01 00" },
        { "eFileRelease", make(eFileRelease, 9), "666C7478 00000009 000007D6" },
    };
    for (const Row& row : rows) {
        const QByteArray expected = hex(row.bytes);
        EXPECT_EQ(encodeMessage(row.message).toHex().toStdString(), expected.toHex().toStdString()) << row.what;
        EXPECT_EQ(viaDataStream(row.message).toHex().toStdString(), expected.toHex().toStdString())
            << row.what << " through a data stream";
        const Message back = decodeOne(expected);
        EXPECT_EQ(back.type, row.message.type) << row.what;
        EXPECT_EQ(toJson(back), toJson(row.message)) << row.what;
    }
    EXPECT_EQ(encodeMessage(deviceInfo).size(), 22);
    EXPECT_EQ(encodeMessage(request).size(), 36);
    EXPECT_EQ(quint8(encodeMessage(lock).at(12)), 0xFF);
    EXPECT_EQ(decodeOne(encodeMessage(lock)).lockResult, ulvoFileLock::LockResult::FAILED);
}

// One message of every kind with every field of its kind set.
std::vector<Message> everyKind()
{
    const QDateTime local(QDate(2024, 3, 30), QTime(2, 30, 15, 250), Qt::LocalTime);
    const QDateTime utc(QDate(1999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
    const QDateTime offset(QDate(2010, 6, 1), QTime(12, 0), Qt::OffsetFromUTC, -5 * 3600);
    std::vector<Message> messages;
    auto add = [&](MessageType type, const std::function<void(Message&)>& fill) {
        Message message = make(type, quint32(messages.size() + 100));
        fill(message);
        messages.push_back(message);
    };
    add(eInfo, [&](Message& m) {
        m.exists = true;
        m.isDir = true;
        m.flags = 0x7755;
        m.ctime = local;
        m.mtime = utc;
        m.atime = offset;
        m.size = 1234567890123LL;
    });
    add(eInfo, [&](Message& m) {
        m.exists = true;
        m.ctime = QDateTime(QDate(2021, 7, 4), QTime(8, 0), QTimeZone("Europe/Berlin"));
        m.size = -1;
    });
    add(eDirectoryInfo, [](Message& m) {
        m.directoryExists = true;
        m.flags = 0x200;
        m.fileSizeLimit = 9223372036854775807LL;
    });
    add(eDirectoryContents, [](Message& m) {
        m.entries = QStringList { QStringLiteral("Müsik"), QString(), QStringLiteral("b c") };
        m.isLast = true;
        m.containsDirectories = true;
    });
    add(eFileInfo, [](Message& m) {
        m.fileSize = 10000;
        m.fileFlags = 1;
    });
    add(eFileData, [](Message& m) {
        m.dataOffset = 4096;
        m.data = QByteArray(4096, '\xAB');
    });
    add(eFileDataInvalid, [](Message& m) {
        m.invalidPages = pages({ { 0, 1 }, { 5, 5 }, { 9, 4000 } });
        m.newSize = 77777;
    });
    add(eFileLockResponse, [](Message& m) {
        m.lockResult = ulvoFileLock::LockResult::SUCCESS;
        m.lockLevel = 3;
    });
    add(eDeviceInfo, [](Message& m) { m.deviceName = QStringLiteral("Büro-Mac"); });
    add(eObjectUnavailable, [](Message&) {});
    add(eFileTruncateResponse, [](Message& m) {
        m.truncateSuccess = true;
        m.truncatedSize = 5000;
    });
    add(eFileDeleteResponse, [](Message& m) { m.deleteSuccess = true; });
    add(eInfoRequest, [](Message& m) { m.infoPath = QStringLiteral("/Stick/Music/a.mp3"); });
    add(eDirectoryRequest, [](Message& m) { m.directoryPath = QStringLiteral("/Stick"); });
    add(eDirectoryRelease, [](Message&) {});
    add(eFileRequest, [](Message& m) { m.filePath = QStringLiteral("/Stick/x.wav"); });
    add(eFileDataRequest, [](Message& m) { m.requestedPages = pages({ { 0, 0 }, { 2, 2 } }); });
    add(eFileRelease, [](Message&) {});
    add(eFileWriteRequest, [](Message& m) {
        m.dataOffset = 8192;
        m.data = QByteArray("\x00\x01\x02", 3);
    });
    add(eFileSyncRequest, [](Message&) {});
    add(eFileLockRequest, [](Message& m) { m.lockLevel = 2; });
    add(eFileTruncateRequest, [](Message& m) { m.truncateSize = 5000; });
    add(eFileDeleteRequest, [](Message&) {});
    return messages;
}

TEST(NfsMessages, EveryKindRoundTripsFieldByField)
{
    int kinds = 0;
    for (const Message& message : everyKind()) {
        const QByteArray bytes = encodeMessage(message);
        const char* name = typeName(message.type);
        EXPECT_EQ(viaDataStream(message).toHex().toStdString(), bytes.toHex().toStdString())
            << name << ": the data stream's own form";
        const Message back = decodeOne(bytes);
        ASSERT_EQ(back.type, message.type) << name;
        EXPECT_EQ(back.objectId, message.objectId) << name;
        EXPECT_EQ(back.ctime, message.ctime) << name;
        EXPECT_EQ(back.ctime.timeSpec(), message.ctime.timeSpec()) << name;
        EXPECT_EQ(back.mtime, message.mtime) << name;
        EXPECT_EQ(back.atime.offsetFromUtc(), message.atime.offsetFromUtc()) << name;
        EXPECT_EQ(back.entries, message.entries) << name;
        EXPECT_EQ(back.data, message.data) << name;
        EXPECT_EQ(back.invalidPages, message.invalidPages) << name;
        EXPECT_EQ(back.requestedPages, message.requestedPages) << name;
        EXPECT_EQ(toJson(back), toJson(message)) << name;
        EXPECT_EQ(encodeMessage(back), bytes) << name;

        // The data stream's reader agrees.
        QBuffer device;
        device.setData(bytes);
        device.open(QIODevice::ReadOnly);
        QDataStream in(&device);
        Message streamed;
        in >> streamed;
        EXPECT_EQ(in.status(), QDataStream::Ok) << name;
        EXPECT_EQ(toJson(streamed), toJson(message)) << name;

        // And so does the JSON form.
        Message fromText;
        QString error;
        EXPECT_TRUE(fromJson(toJson(message), fromText, error)) << name << ' ' << qPrintable(error);
        // (A zone's name and a null text have no JSON form of their own.)
        EXPECT_EQ(toJson(fromText), toJson(message)) << name;
        ++kinds;
    }
    EXPECT_EQ(kinds, 23); // 22 kinds, eInfo twice
}

TEST(NfsMessages, ShortDirectoryInfoAssumesTheFat32Limit)
{
    const Message info = decodeOne(hex("666C7478 00000004 00000002 01 000001ED"));
    ASSERT_EQ(info.type, eDirectoryInfo);
    EXPECT_TRUE(info.directoryExists);
    EXPECT_EQ(info.flags, 0x1ED);
    EXPECT_EQ(info.fileSizeLimit, 4294967295LL);
    EXPECT_EQ(decodeOne(hex("666C7478 00000004 00000002 01 0000")).type, kInvalid) << "ends inside flags";
}

TEST(NfsMessages, NullAndEmptyPathsBothNameTheRoot)
{
    const Message null = decodeOne(hex("666C7478 00000001 000007D1 FFFFFFFF"));
    const Message empty = decodeOne(hex("666C7478 00000001 000007D1 00000000"));
    ASSERT_EQ(null.type, eInfoRequest);
    ASSERT_EQ(empty.type, eInfoRequest);
    EXPECT_EQ(null.infoPath.size(), 0);
    EXPECT_EQ(empty.infoPath.size(), 0);
}

TEST(NfsMessages, PacketsOfSeveralMessages)
{
    Message name = make(eDeviceInfo);
    name.deviceName = QStringLiteral("A");
    const QByteArray two = encodeMessage(make(eObjectUnavailable, 7)) + encodeMessage(name);
    const std::vector<Message> both = decodeMessages(two);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].type, eObjectUnavailable);
    EXPECT_EQ(both[0].objectId, 7u);
    EXPECT_EQ(both[1].deviceName, QStringLiteral("A"));

    // A message of no kind is dropped; the next one is still read.
    const QByteArray withBad = hex("666C7478 00000001 000003E8") + encodeMessage(make(eFileRelease, 4));
    const std::vector<Message> rest = decodeMessages(withBad);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].type, eFileRelease);

    // Through a device, one message a call.
    QBuffer device;
    device.setData(two);
    device.open(QIODevice::ReadOnly);
    EXPECT_EQ(decodeMessage(&device).type, eObjectUnavailable);
    EXPECT_EQ(device.pos(), 12);
    EXPECT_EQ(decodeMessage(&device).type, eDeviceInfo);
    EXPECT_TRUE(device.atEnd());
}

TEST(NfsMessages, HostileBytesDecodeAsInvalid)
{
    const QByteArray header = hex("666C7478 00000001");
    auto withType = [&](qint32 type) {
        QByteArray bytes = header;
        bytes.append(char(type >> 24)).append(char(type >> 16)).append(char(type >> 8)).append(char(type));
        return bytes;
    };
    struct Row {
        const char* what;
        QByteArray bytes;
    };
    std::vector<Row> rows = {
        { "wrong magic", hex("666C7479 00000007 00000009") },
        { "type 0", withType(0) },
        { "type 1000", withType(1000) },
        { "type 3000", withType(3000) },
        { "a header cut short", hex("666C7478 0000") },
        { "an odd text length", withType(eInfoRequest) + hex("00000003 006100") },
        { "a text past the end", withType(eInfoRequest) + hex("00000010 0061") },
        { "a negative text length", withType(eInfoRequest) + hex("80000000") },
        { "a list count of 0x7FFFFFFF", withType(eDirectoryContents) + hex("7FFFFFFF 00000000 010100") },
        { "a byte array past the end", withType(eFileData) + hex("0000000000000000 00001000 00") },
        { "a page-set count of 2^62", withType(eFileDataRequest) + hex("4000000000000000 0000000000000001") },
        { "a page-set count of 1000 with one pair",
            withType(eFileDataRequest) + hex("00000000000003E8 0000000000000004 0000000000000006") },
        { "a negative page-set count", withType(eFileDataRequest) + hex("FFFFFFFFFFFFFFFF") },
        { "a negative page", withType(eFileDataRequest) + hex("0000000000000001 FFFFFFFFFFFFFFFF 0000000000000001") },
        { "first above last", withType(eFileDataRequest) + hex("0000000000000001 0000000000000006 0000000000000004") },
        { "unsorted ranges",
            withType(eFileDataRequest)
                + hex("0000000000000002 0000000000000008 0000000000000009 0000000000000001 0000000000000002") },
        { "overlapping ranges",
            withType(eFileDataInvalid)
                + hex("0000000000000002 0000000000000001 0000000000000005 0000000000000004 0000000000000008 "
                      "0000000000000000") },
        { "adjacent ranges",
            withType(eFileDataRequest)
                + hex("0000000000000002 0000000000000001 0000000000000003 0000000000000004 0000000000000008") },
        { "a lock result of 5", withType(eFileLockResponse) + hex("05 00000001") },
        { "a time zone nobody knows",
            withType(eInfo) + hex("01 00 00000000 0000000000258C5E 00000000 03 00000008 002E002E002F0078")
                + hex("0000000000258C5E 00000000 00 0000000000258C5E 00000000 00 0000000000000001") },
        { "an hour of 25", withType(eInfo) + hex("01 00 00000000 0000000000258C5E 055D4A80 00") },
    };
    // Every kind cut one byte short.
    for (const Message& message : everyKind()) {
        const QByteArray bytes = encodeMessage(message);
        if (bytes.size() > 12 && message.type != eDirectoryInfo)
            rows.push_back({ typeName(message.type), bytes.left(bytes.size() - 1) });
    }
    for (const Row& row : rows) {
        const testsupport::LogCapture log;
        EXPECT_TRUE(decodeMessages(row.bytes).empty()) << row.what;
        QBuffer device;
        device.setData(row.bytes);
        device.open(QIODevice::ReadOnly);
        EXPECT_EQ(decodeMessage(&device).type, kInvalid) << row.what;
        EXPECT_GT(device.pos(), 0) << row.what;
    }
}

TEST(NfsMessages, APacketTooLargeIsRefusedWhole)
{
    Message data = make(eFileData, 1);
    data.data = QByteArray(65535 - 12 - 12, 'x');
    const QByteArray packet = encodeMessage(data);
    ASSERT_EQ(packet.size(), 65535);
    const testsupport::LogCapture log;
    EXPECT_TRUE(decodeMessages(packet).empty());
    EXPECT_TRUE(log.contains(QStringLiteral("too large")));
    EXPECT_EQ(decodeOne(packet.left(packet.size() - 1) + QByteArray()).type, kInvalid) << "cut short";

    data.data.chop(1);
    EXPECT_EQ(decodeOne(encodeMessage(data)).type, eFileData) << "65534 bytes fit";
}

TEST(NfsMessages, LongListingsAndInvalidationsSplitIntoPackets)
{
    Message listing = make(eDirectoryContents, 3);
    for (int i = 0; i < 4000; ++i)
        listing.entries.append(QStringLiteral("Share with a long name number %1").arg(i));
    listing.isFirst = true;
    listing.isLast = true;
    listing.containsDirectories = true;
    const std::vector<Message> pieces = splitDirectoryContents(listing);
    ASSERT_GT(pieces.size(), 1u);
    QStringList joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_LE(encodeMessage(pieces[i]).size(), kMaxPacketSize);
        EXPECT_EQ(pieces[i].isFirst, i == 0);
        EXPECT_EQ(pieces[i].isLast, i + 1 == pieces.size());
        EXPECT_TRUE(pieces[i].containsDirectories);
        joined += pieces[i].entries;
    }
    EXPECT_EQ(joined, listing.entries);
    EXPECT_EQ(splitDirectoryContents(make(eDirectoryContents)).size(), 1u);

    ulvoSparseBitArray every;
    for (std::uint64_t page = 0; page < 20000; page += 2)
        every.add(page);
    const std::vector<Message> notices = fileDataInvalidMessages(9, every, 81920000);
    ASSERT_EQ(notices.size(), 3u);
    std::uint64_t count = 0;
    for (const Message& notice : notices) {
        EXPECT_LE(encodeMessage(notice).size(), kMaxPacketSize);
        EXPECT_EQ(notice.newSize, 81920000);
        count += notice.invalidPages.count();
    }
    EXPECT_EQ(count, every.count());
}

TEST(NfsMessages, DebugTextNamesKindIdAndFields)
{
    auto text = [](const Message& message) {
        QString out;
        QDebug(&out).nospace() << message;
        return out.toStdString();
    };
    Message name = make(eDeviceInfo);
    name.deviceName = QStringLiteral("abc");
    Message invalid = make(eFileDataInvalid, 4);
    invalid.invalidPages = pages({ { 0, 1 }, { 5, 5 } });
    invalid.newSize = 20480;
    Message info = make(eFileInfo, 2);
    info.fileSize = 10000;
    info.fileFlags = 1;
    Message lock = make(eFileLockResponse, 3);
    lock.lockResult = ulvoFileLock::LockResult::BUSY;
    lock.lockLevel = 1;
    Message request = make(eFileRequest, 6);
    request.filePath = QStringLiteral("/S/a");
    EXPECT_EQ(text(name), std::string("ulvoNfsMessages::Message(0,eDeviceInfo: abc)"));
    EXPECT_EQ(text(invalid), std::string("ulvoNfsMessages::Message(4,eFileDataInvalid: [0=>1],[5=>5],, 20480)"));
    EXPECT_EQ(text(info), std::string("ulvoNfsMessages::Message(2,eFileInfo: 10000 bytes, flags:1)"));
    EXPECT_EQ(
        text(lock), std::string("ulvoNfsMessages::Message(3,eFileLockResponse: ulvoFileLock::LockResult::BUSY, 1)"));
    EXPECT_EQ(text(request), std::string("ulvoNfsMessages::Message(6,eFileRequest: /S/a, flags:0)"));
    EXPECT_EQ(text(make(eFileSyncRequest, 8)), std::string("ulvoNfsMessages::Message(8,eFileSyncRequest)"));
    EXPECT_EQ(text(make(eObjectUnavailable, 7)), std::string("ulvoNfsMessages::Message(7,eObjectUnavailable)"));
    EXPECT_EQ(text(Message()), std::string("ulvoNfsMessages::Message(0,kInvalid)"));
}

TEST(NfsMessages, JsonNamesTheKindAndItsFields)
{
    Message request = make(eFileDataRequest, 12);
    request.requestedPages = pages({ { 4, 6 } });
    EXPECT_EQ(QJsonDocument(toJson(request)).toJson(QJsonDocument::Compact),
        QByteArray(R"({"objectId":12,"requestedPages":[[4,6]],"type":"eFileDataRequest"})"));
    Message limit = make(eDirectoryInfo, 1);
    limit.directoryExists = true;
    limit.fileSizeLimit = 9223372036854775807LL;
    EXPECT_EQ(toJson(limit).value("fileSizeLimit").toString(), QStringLiteral("9223372036854775807"));

    struct Bad {
        const char* json;
    };
    const Bad refused[] = {
        { R"({"type":"eNothing","objectId":1})" },
        { R"({"type":"eFileDataRequest","objectId":1})" },
        { R"({"type":"eFileDataRequest","objectId":1,"requestedPages":[[6,4]]})" },
        { R"({"type":"eFileData","objectId":1,"dataOffset":0,"data":"abc"})" },
        { R"({"type":"eObjectUnavailable","objectId":-1})" },
    };
    for (const Bad& bad : refused) {
        Message message;
        QString error;
        EXPECT_FALSE(fromJson(QJsonDocument::fromJson(bad.json).object(), message, error)) << bad.json;
        EXPECT_FALSE(error.isEmpty()) << bad.json;
    }
}

} // namespace
