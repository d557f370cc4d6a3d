#include "ulvo/boundeduncompress.h"

#include <gtest/gtest.h>

namespace
{

using ulvo::UncompressRefusal;

QByteArray withAnnounced(QByteArray stored, std::uint32_t announced)
{
    stored[0] = static_cast<char>(announced >> 24);
    stored[1] = static_cast<char>(announced >> 16);
    stored[2] = static_cast<char>(announced >> 8);
    stored[3] = static_cast<char>(announced);
    return stored;
}

TEST(BoundedUncompress, RefusesWhatItCannotTrustAndGivesBackTheRest)
{
    QByteArray plain;
    for (int i = 0; i < 100000; ++i)
        plain.append(static_cast<char>((i * 7) % 13));
    const QByteArray stored = qCompress(plain);
    QByteArray corrupt = stored;
    for (int i = 6; i < corrupt.size(); ++i)
        corrupt[i] = static_cast<char>(0xA5 ^ i);

    struct Case {
        const char* name;
        QByteArray stored;
        std::size_t maximum;
        UncompressRefusal refusal;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "a whole blob", stored, 1 << 20, UncompressRefusal::None, plain },
        { "empty", QByteArray(), 1 << 20, UncompressRefusal::None, QByteArray() },
        { "announcing nothing", withAnnounced(stored, 0), 1 << 20, UncompressRefusal::None, QByteArray() },
        { "shorter than its size field", QByteArray("\x00\x01", 2), 1 << 20, UncompressRefusal::ShortSizeField, {} },
        { "above the cap", stored, 1000, UncompressRefusal::TooLarge, {} },
        { "announcing 2 GB", withAnnounced(stored, 0x80000000u), std::size_t(64) << 20, UncompressRefusal::TooLarge,
            {} },
        { "cut short", stored.left(stored.size() / 2), 1 << 20, UncompressRefusal::TruncatedStream, {} },
        { "holding more than it announces", withAnnounced(stored, 1000), 1 << 20, UncompressRefusal::BeyondSize, {} },
        { "no zlib stream", corrupt, 1 << 20, UncompressRefusal::CorruptStream, {} },
    };
    for (const Case& c : cases) {
        const ulvo::UncompressResult result = ulvo::uncompressBounded(c.stored, c.maximum);
        EXPECT_EQ(result.refusal, c.refusal) << c.name << ": " << ulvo::describe(result.refusal);
        EXPECT_EQ(result.bytes, c.bytes) << c.name;
    }
}

} // namespace
