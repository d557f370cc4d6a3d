#include "network/wire/wirecodec.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>

namespace
{

using ulvoNetwork::wire::Reader;
using ulvoNetwork::wire::Writer;

// What a version-16 QDataStream writes for the same values.
template <class Fill> QByteArray streamBytes(Fill fill)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    fill(out);
    return bytes;
}

TEST(WireCodec, WritesWhatADataStreamWrites)
{
    const QUuid uuid("{01234567-89ab-cdef-0123-456789abcdef}");
    const auto fill = [&](auto& out) {
        out << qint8(-2) << qint16(-300) << quint16(65000) << qint32(-70000) << quint32(0xFEDCBA98u)
            << qint64(-5000000000LL) << uuid << QString() << QString("") << QString::fromUtf8("Grüße ♫");
    };
    QByteArray written;
    Writer writer(written);
    fill(writer);
    EXPECT_EQ(written, streamBytes(fill));
}

TEST(WireCodec, ReadsBackWhatWasWritten)
{
    const QUuid uuid = QUuid::createUuid();
    QByteArray bytes;
    Writer(bytes) << qint16(-300) << uuid << QString() << QString("") << QString("text") << qint64(42);

    Reader in(bytes);
    qint16 small = 0;
    QUuid readUuid;
    QString null("x"), empty, text;
    qint64 big = 0;
    in >> small >> readUuid >> null >> empty >> text >> big;
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(small, -300);
    EXPECT_EQ(readUuid, uuid);
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(text, "text");
    EXPECT_EQ(big, 42);
}

TEST(WireCodec, ReadingPastTheEndGivesZerosAndConsumesNothingMore)
{
    const QByteArray bytes("\x00\x01\x02", 3);
    Reader in(bytes);
    qint16 first = 0;
    qint16 second = 7;
    qint8 third = 7;
    in >> first >> second >> third;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(third, 0); // the byte that is there is not read after a failure
    EXPECT_EQ(in.status(), QDataStream::ReadPastEnd);
    EXPECT_EQ(in.position(), 2);
}

TEST(WireCodec, TextLengthsAreCheckedBeforeAnythingIsAllocated)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        quint32 maxBytes;
        QDataStream::Status status;
    };
    const Case cases[] = {
        { "longer than the bytes present", QByteArray::fromHex("7fffff00") + QByteArray(8, 'a'), 0xFFFFFFFFu,
            QDataStream::ReadPastEnd },
        { "odd byte count", QByteArray::fromHex("00000003616263"), 100, QDataStream::ReadCorruptData },
        { "above the cap", QByteArray::fromHex("00000004") + QByteArray(4, 'a'), 2, QDataStream::ReadCorruptData },
        { "at the cap", QByteArray::fromHex("00000004") + QByteArray(4, 'a'), 4, QDataStream::Ok },
        { "count cut short", QByteArray::fromHex("0000"), 100, QDataStream::ReadPastEnd },
    };
    for (const Case& c : cases) {
        QString text("old");
        Reader in(c.bytes);
        in.readText(text, c.maxBytes);
        EXPECT_EQ(in.status(), c.status) << c.what;
        if (c.status != QDataStream::Ok) {
            EXPECT_TRUE(text.isNull()) << c.what;
        }

        // The same rules through a data stream over a device.
        QBuffer buffer;
        buffer.setData(c.bytes);
        buffer.open(QIODevice::ReadOnly);
        QDataStream stream(&buffer);
        QString streamed("old");
        ulvoNetwork::wire::readText(stream, streamed, c.maxBytes);
        EXPECT_EQ(stream.status(), c.status) << c.what;
        EXPECT_EQ(streamed, text) << c.what;
    }
}

} // namespace
