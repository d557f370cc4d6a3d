#include "ulvo/checksums.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <random>
#include <vector>

namespace
{

using ulvoUtils::Crc32;
using ulvoUtils::KestromCRC;

const char kCheck[] = "123456789";
constexpr std::uint32_t kCheckValue = 0xCBF43926u;

const unsigned char* bytes(const char* text)
{
    return reinterpret_cast<const unsigned char*>(text);
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(content), content.size());
    return path;
}

TEST(Checksums, CheckValue)
{
    std::uint32_t crc = 0;
    KestromCRC().updateCrc(crc, bytes(kCheck), 9);
    EXPECT_EQ(crc, kCheckValue);
    EXPECT_EQ(~ulvoUtils::detail::crc32Update(0xFFFFFFFFu, bytes(kCheck), 9), kCheckValue);

    QTemporaryDir dir;
    QFile file(writeFile(dir, "check.txt", kCheck));
    const Crc32 fromFile(file);
    EXPECT_TRUE(fromFile.hasValue());
    EXPECT_EQ(fromFile.value(), kCheckValue);
    EXPECT_FALSE(file.isOpen());
}

TEST(Checksums, RunningCrcOverPieces)
{
    const KestromCRC crc32;
    std::uint32_t pieces = 0;
    crc32.updateCrc(pieces, bytes("1234"), 4);
    crc32.updateCrc(pieces, bytes("56789"), 5);
    EXPECT_EQ(pieces, kCheckValue);

    std::uint32_t unchanged = 0x12345678u;
    crc32.updateCrc(unchanged, bytes(kCheck), 0);
    crc32.updateCrc(unchanged, bytes(kCheck), -3);
    EXPECT_EQ(unchanged, 0x12345678u);
}

TEST(Checksums, FileAcrossChunksMatchesRunningCrc)
{
    // Larger than one 64 KiB read and not a multiple of 8, so every path runs.
    std::vector<unsigned char> data(200003);
    std::mt19937 random(7);
    for (unsigned char& b : data)
        b = static_cast<unsigned char>(random());

    std::uint32_t running = 0;
    const KestromCRC crc32;
    for (std::size_t offset = 0; offset < data.size(); offset += 4096)
        crc32.updateCrc(running, data.data() + offset,
            static_cast<std::int32_t>(std::min<std::size_t>(4096, data.size() - offset)));

    QTemporaryDir dir;
    QFile file(writeFile(
        dir, "big.bin", QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()))));
    const Crc32 fromFile(file);
    ASSERT_TRUE(fromFile.hasValue());
    EXPECT_EQ(fromFile.value(), running);
}

TEST(Checksums, StatesAndComparison)
{
    QTemporaryDir dir;
    QFile empty(writeFile(dir, "empty", QByteArray()));
    const Crc32 emptyCrc(empty);
    EXPECT_TRUE(emptyCrc.hasValue());
    EXPECT_EQ(emptyCrc.value(), 0u);

    QFile missing(dir.filePath("missing"));
    const Crc32 missingCrc(missing);
    EXPECT_TRUE(missingCrc.isError());
    EXPECT_EQ(missingCrc.value(), 0u);
    QFile missingToo(dir.filePath("missing-too"));
    EXPECT_EQ(missingCrc, Crc32(missingToo));

    // A file that is open already is not read.
    QFile open(writeFile(dir, "open", kCheck));
    ASSERT_TRUE(open.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Crc32(open).isError());
    EXPECT_TRUE(open.isOpen());

    const Crc32 null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.value(), 0u);
    EXPECT_NE(null, emptyCrc);
    EXPECT_NE(null, missingCrc);
    EXPECT_EQ(sizeof(Crc32), 8u);
}

} // namespace
