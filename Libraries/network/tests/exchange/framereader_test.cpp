#include "network/exchange/framereader.h"

#include "networktestsupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QtEndian>

namespace
{

using networktest::frame;

using ulvoNetworkExchange::FrameReader;

QByteArray lengthField(qint32 length)
{
    char field[4];
    qToBigEndian<qint32>(length, field);
    return QByteArray(field, 4);
}

// Feeds `bytes` to a reader in pieces cut at `cuts`, as a socket would hand them over.
QList<QByteArray> feed(const QByteArray& bytes, const QList<int>& cuts, FrameReader::Result* last = nullptr)
{
    FrameReader reader;
    QList<QByteArray> packets;
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    int from = 0;
    QList<int> ends = cuts;
    ends.append(bytes.size());
    for (int end : ends) {
        const qint64 position = buffer.pos();
        buffer.seek(buffer.size());
        buffer.write(bytes.mid(from, end - from));
        buffer.seek(position);
        from = end;
        const FrameReader::Result result = reader.readFrom(buffer, packets);
        if (last)
            *last = result;
        if (result != FrameReader::Result::kOk)
            break;
    }
    return packets;
}

TEST(FrameReader, FramesSplitAnywhereAreReassembledExactly)
{
    const QByteArray first("first packet");
    const QByteArray second(300, 'x');
    const QByteArray bytes = frame(first) + frame(QByteArray()) + frame(second);
    // Every single cut point, including inside the length fields.
    for (int cut = 0; cut <= bytes.size(); ++cut) {
        const QList<QByteArray> packets = feed(bytes, { cut });
        ASSERT_EQ(packets.size(), 3) << cut;
        EXPECT_EQ(packets.at(0), first) << cut;
        EXPECT_TRUE(packets.at(1).isEmpty()) << cut;
        EXPECT_EQ(packets.at(2), second) << cut;
    }
    // One byte at a time.
    QList<int> everyByte;
    for (int i = 1; i < bytes.size(); ++i)
        everyByte.append(i);
    EXPECT_EQ(feed(bytes, everyByte).size(), 3);
}

TEST(FrameReader, LengthFieldsOutsideTheAcceptedRangeStopTheStream)
{
    struct Case {
        qint32 length;
        FrameReader::Result result;
    };
    const Case cases[] = {
        { 65534, FrameReader::Result::kOk },
        { 65535, FrameReader::Result::kLengthTooLarge },
        { 65536, FrameReader::Result::kLengthTooLarge },
        { 0x7FFFFFFF, FrameReader::Result::kLengthTooLarge },
        { -1, FrameReader::Result::kNegativeLength },
        { -65536, FrameReader::Result::kNegativeLength },
    };
    for (const Case& c : cases) {
        const QByteArray bytes = frame("before") + lengthField(c.length) + QByteArray(65534, 'p');
        FrameReader::Result result = FrameReader::Result::kOk;
        const QList<QByteArray> packets = feed(bytes, {}, &result);
        EXPECT_EQ(result, c.result) << c.length;
        EXPECT_EQ(packets.first(), "before") << c.length;
        EXPECT_EQ(packets.size(), c.result == FrameReader::Result::kOk ? 2 : 1) << c.length;
    }
}

} // namespace
