#include "ulvo/ringbuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using ulvoUtils::RingBuffer;

namespace
{

std::vector<char> pattern(int count, int start = 0)
{
    std::vector<char> bytes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((start + i) * 7 % 251);
    return bytes;
}

QByteArray readAll(RingBuffer& buffer, qint64 count)
{
    QByteArray out(static_cast<int>(count), '\0');
    const qint64 got = buffer.read(out.data(), count);
    out.resize(static_cast<int>(std::max<qint64>(got, 0)));
    return out;
}

} // namespace

TEST(RingBuffer, TwoSmallPushesFillTheFirstBlockBeforeStartingAnother)
{
    RingBuffer buffer;
    const auto bytes = pattern(80000);
    buffer.push(bytes.data(), 40000);
    buffer.push(bytes.data() + 40000, 40000);
    ASSERT_EQ(buffer.internalBufferCount(), 2);
    EXPECT_EQ(buffer.internalBufferAt(0).size(), 65536);
    EXPECT_EQ(buffer.internalBufferAt(1).size(), 14464);
    EXPECT_EQ(buffer.size(), 80000);

    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_EQ(readAll(buffer, 80000), QByteArray(bytes.data(), 80000));
}

TEST(RingBuffer, LargePushIsOneBlockAndSeekOntoABoundaryReadsOn)
{
    RingBuffer buffer;
    const auto bytes = pattern(200000);
    buffer.push(bytes.data(), 200000);
    EXPECT_EQ(buffer.internalBufferCount(), 1);
    EXPECT_EQ(buffer.internalBufferAt(0).size(), 200000);

    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    ASSERT_TRUE(buffer.seek(65536));
    EXPECT_EQ(readAll(buffer, 100), QByteArray(bytes.data() + 65536, 100));
}

TEST(RingBuffer, SharedArrayIsKeptAsItsOwnBlock)
{
    RingBuffer buffer;
    const QByteArray shared("hello");
    buffer.push(shared);
    buffer.push(QByteArray());
    buffer.push("abc", 3);
    ASSERT_EQ(buffer.internalBufferCount(), 2);
    EXPECT_EQ(buffer.internalBufferAt(0).constData(), shared.constData());
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_EQ(readAll(buffer, 8), QByteArray("helloabc"));
}

TEST(RingBuffer, PopZeroRewindsAndPartialPopMovesTheFront)
{
    RingBuffer buffer;
    const auto bytes = pattern(30);
    buffer.push(bytes.data(), 30);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_EQ(readAll(buffer, 5), QByteArray(bytes.data(), 5));
    buffer.pop(0);
    buffer.seek(0);
    EXPECT_EQ(readAll(buffer, 5), QByteArray(bytes.data(), 5));

    buffer.close();
    buffer.pop(12);
    int length = 0;
    const char* front = buffer.bufferData(length);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(length, 18);
    EXPECT_EQ(QByteArray(front, length), QByteArray(bytes.data() + 12, 18));
    EXPECT_EQ(buffer.firstInternalBufferOffset(), 12);
}

TEST(RingBuffer, ZeroReadsAndReadsAtTheEnd)
{
    RingBuffer buffer;
    buffer.push("abcd", 4);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    char c = 0;
    EXPECT_EQ(buffer.read(&c, 0), 0);
    EXPECT_EQ(buffer.pos(), 0);
    EXPECT_EQ(readAll(buffer, 4), QByteArray("abcd"));
    EXPECT_LE(buffer.read(&c, 1), 0);

    buffer.push("ef", 2);
    EXPECT_LE(buffer.read(&c, 1), 0); // not readable until open or seek
    buffer.seek(4);
    EXPECT_EQ(readAll(buffer, 2), QByteArray("ef"));
}

TEST(RingBuffer, CloseAndTruncateDropsWhatWasRead)
{
    RingBuffer buffer;
    const auto bytes = pattern(30);
    buffer.push(bytes.data(), 30);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_EQ(readAll(buffer, 10).size(), 10);
    buffer.closeAndTruncate();
    EXPECT_FALSE(buffer.isOpen());
    EXPECT_EQ(buffer.size(), 20);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_EQ(buffer.pos(), 0);
    EXPECT_EQ(readAll(buffer, 20), QByteArray(bytes.data() + 10, 20));
}

TEST(RingBuffer, ClearAndPopFirstBuffer)
{
    RingBuffer buffer;
    buffer.push(QByteArray("one"));
    buffer.push(QByteArray("two"));
    buffer.pop(1);
    buffer.popFirstBuffer();
    EXPECT_EQ(buffer.size(), 3);
    EXPECT_EQ(buffer.internalBufferCount(), 1);
    EXPECT_EQ(buffer.firstInternalBufferOffset(), 0);
    buffer.clear();
    int length = -1;
    EXPECT_EQ(buffer.bufferData(length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer.size(), 0);
}

TEST(RingBuffer, ReadAfterPopFirstBufferWaitsForASeek)
{
    RingBuffer buffer;
    buffer.push(QByteArray("one"));
    buffer.push(QByteArray("two"));
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_EQ(readAll(buffer, 4), QByteArray("onet"));
    buffer.popFirstBuffer(); // the reader stood in the second block
    EXPECT_EQ(readAll(buffer, 4), QByteArray());
    ASSERT_TRUE(buffer.seek(0));
    EXPECT_EQ(readAll(buffer, 4), QByteArray("two"));
}

TEST(RingBuffer, NegativeSeekIsRefusedAndTheReaderStaysPut)
{
    RingBuffer buffer;
    const std::vector<char> bytes = pattern(30);
    buffer.push(bytes.data(), 30);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_EQ(readAll(buffer, 10), QByteArray(bytes.data(), 10));
    EXPECT_FALSE(buffer.seek(-5));
    EXPECT_EQ(readAll(buffer, 10), QByteArray(bytes.data() + 10, 10));
}
