// The tag reader's read-ahead view: every read pattern gives the file's bytes,
// whether the file is empty, smaller or larger than one block, or changes
// length while it is read.
#include "metadata/readaheadfile.h"

#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{

constexpr std::int64_t kBlock = trackdata::ReadAheadFile::kBlockSize;

struct Read {
    std::int64_t at; // -1: from where the last read ended
    std::int64_t count;
};

struct Case {
    const char* name;
    std::int64_t length;
    std::vector<Read> reads;
};

QByteArray contentOf(std::int64_t length)
{
    QByteArray bytes(static_cast<int>(length), '\0');
    for (std::int64_t i = 0; i < length; ++i)
        bytes[static_cast<int>(i)] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

class ReadAheadFileReads : public ::testing::TestWithParam<Case>
{
};

TEST_P(ReadAheadFileReads, GiveTheFilesBytes)
{
    const Case& test = GetParam();
    const testsupport::TempFolder folder;
    const QByteArray content = contentOf(test.length);
    const QString path = folder.write(QStringLiteral("data.bin"), content);
    const auto factory = std::make_shared<ulvoFileFactory>(false);
    const ulvo::refptr<ulvoFile> file = factory->createFile(path.toStdString(), false);
    ASSERT_TRUE(file->open(ulvoFile::binary | ulvoFile::in));
    trackdata::ReadAheadFile view(file);
    EXPECT_EQ(view.length(), test.length);

    for (const Read& read : test.reads) {
        if (read.at >= 0) {
            ASSERT_TRUE(view.seek(read.at));
        }
        const std::int64_t from = view.position();
        const std::int64_t expected = std::max<std::int64_t>(0, std::min(read.count, test.length - from));
        std::vector<char> buffer(static_cast<std::size_t>(read.count) + 1, '\x5a');
        ASSERT_EQ(view.read(buffer.data(), read.count), expected) << "at " << from << ", " << read.count;
        EXPECT_EQ(QByteArray(buffer.data(), static_cast<int>(expected)),
            content.mid(static_cast<int>(from), static_cast<int>(expected)))
            << "at " << from << ", " << read.count;
        EXPECT_EQ(buffer[static_cast<std::size_t>(expected)], '\x5a') << "nothing written past what was read";
        EXPECT_EQ(view.position(), from + expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, ReadAheadFileReads,
    ::testing::Values(Case { "EmptyFile", 0, { { 0, 1 }, { 0, 0 }, { -1, 10 }, { 5, 1 } } },
        Case { "OneByteFile", 1, { { 0, 1 }, { -1, 1 }, { 0, 10 } } },
        Case {
            "SmallFileInPiecesThenItsEnd", 3000, { { 0, 10 }, { -1, 7 }, { 2872, 128 }, { 2990, 100 }, { 5, 2995 } } },
        Case { "SmallFileReadPastItsEnd", 3000, { { 2999, 5 }, { 3000, 4 }, { 4000, 4 } } },
        Case { "JustUnderOneBlock", kBlock - 1, { { 0, 4096 }, { kBlock - 10, 20 }, { 100, kBlock - 101 } } },
        Case { "JustOverOneBlock", kBlock + 1, { { 0, 10 }, { kBlock - 5, 10 }, { kBlock, 1 }, { 3, kBlock - 2 } } },
        Case { "LargeFileAcrossBlocks", 3 * kBlock + 17,
            { { 0, 1000 }, { kBlock - 3, 6 }, { -1, kBlock + 5 }, { 3 * kBlock, 100 }, { 2 * kBlock + 1, 7 },
                { 10, 2 * kBlock } } }),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The file's length changes after the view took it: a shrunk file gives the
// bytes that are left (a short read), a grown one no more than the length
// taken at the start.
struct Change {
    const char* name;
    std::int64_t atOpen;
    std::int64_t later;
    std::vector<Read> reads;
};

class ReadAheadFileOfAChangedFile : public ::testing::TestWithParam<Change>
{
};

TEST_P(ReadAheadFileOfAChangedFile, ReadsWhatIsThereUpToTheLengthAtOpen)
{
    const Change& test = GetParam();
    const testsupport::TempFolder folder;
    const QByteArray content = contentOf(std::max(test.atOpen, test.later));
    const QString path = folder.write(QStringLiteral("data.bin"), content.left(static_cast<int>(test.atOpen)));
    const auto factory = std::make_shared<ulvoFileFactory>(false);
    const ulvo::refptr<ulvoFile> file = factory->createFile(path.toStdString(), false);
    ASSERT_TRUE(file->open(ulvoFile::binary | ulvoFile::in));
    trackdata::ReadAheadFile view(file);
    ASSERT_EQ(view.length(), test.atOpen);

    if (test.later < test.atOpen) {
        ASSERT_TRUE(QFile::resize(path, test.later));
    } else {
        QFile grown(path);
        ASSERT_TRUE(grown.open(QIODevice::Append));
        const QByteArray added = content.mid(static_cast<int>(test.atOpen));
        ASSERT_EQ(grown.write(added), added.size());
    }
    EXPECT_EQ(view.length(), test.atOpen) << "the length is the one taken at the start";

    const std::int64_t readable = std::min(test.atOpen, test.later);
    for (const Read& read : test.reads) {
        if (read.at >= 0) {
            ASSERT_TRUE(view.seek(read.at));
        }
        const std::int64_t from = view.position();
        const std::int64_t expected = std::max<std::int64_t>(0, std::min(read.count, readable - from));
        std::vector<char> buffer(static_cast<std::size_t>(read.count) + 1, '\x5a');
        ASSERT_EQ(view.read(buffer.data(), read.count), expected) << "at " << from << ", " << read.count;
        EXPECT_EQ(QByteArray(buffer.data(), static_cast<int>(expected)),
            content.mid(static_cast<int>(from), static_cast<int>(expected)))
            << "at " << from << ", " << read.count;
        EXPECT_EQ(buffer[static_cast<std::size_t>(expected)], '\x5a') << "nothing written past what was read";
        EXPECT_EQ(view.position(), from + expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReadAheadFileOfAChangedFile,
    ::testing::Values(Change { "SmallFileShrunk", 3000, 1000, { { 0, 10 }, { 990, 20 }, { 1000, 5 }, { 0, 3000 } } },
        Change { "LargeFileShrunkWithinABlock", 3 * kBlock, kBlock + 100,
            { { 0, 100 }, { kBlock, 200 }, { kBlock + 50, 100 }, { 10, 2 * kBlock } } },
        Change { "ShrunkToNothing", 3000, 0, { { 0, 10 }, { 100, 1 } } },
        Change { "SmallFileGrown", 3000, 5000, { { 2990, 100 }, { 3000, 10 }, { 0, 5000 } } },
        Change { "EmptyFileGrown", 0, 100, { { 0, 10 } } },
        Change { "LargeFileGrown", 2 * kBlock + 5, 4 * kBlock,
            { { 2 * kBlock, 100 }, { 0, 3 * kBlock }, { 2 * kBlock + 4, 1 } } }),
    [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

} // namespace
