// The engine's files: the control file's bytes, block places, new files as
// classes grow, the open limit, and what an existing file set refuses.
#include "qbetestsupport.h"

#include "legacy/engine/filemanager.h"

#include <cstring>

namespace
{

using namespace qbe;
using qbetest::le16;
using qbetest::le32;

class FileManagerTest : public qbetest::EngineTest
{
protected:
    std::string file(int n, const std::string& name = "wks") const
    {
        return workspace(name) + "/" + std::to_string(n) + ".qbe";
    }
};

TEST_F(FileManagerTest, ControlFileGoldenBytes)
{
    smallFiles(4096, 8);
    auto fm = qvt_fm_create(workspace("MyDatabase").c_str(), m_drv);
    ASSERT_TRUE(fm) << qvt_error_code();
    qvt_fm_close(std::move(fm));
    const auto bytes = qbetest::readBytes(file(0, "MyDatabase"));
    ASSERT_EQ(bytes.size(), 184u);
    std::vector<std::uint8_t> expected(184, 0);
    const std::uint8_t head[] = { 0x35, 0x35, 0, 0, 2, 0, 1, 0, // magic, class 0, version 2, sequence 1
        0x00, 0x10, 16, 0, // block size 4096, 16 files
        0xFF, 0x07, 0, 0 }; // e = 2047
    std::memcpy(expected.data(), head, sizeof head);
    std::memcpy(expected.data() + 44, "MyDatabase", 10);
    expected[76] = 1; // one file
    EXPECT_EQ(bytes, expected);
}

TEST_F(FileManagerTest, BlocksPerFile)
{
    EXPECT_EQ(qvt_fm_blocks_per_file(2000, 4096), 511999u);
    EXPECT_EQ(qvt_fm_blocks_per_file(512, 16384), 32767u);
    struct Row {
        int blockSize;
        int megabytes;
        std::uint32_t e;
    };
    for (const Row& row : { Row { 4096, 2000, 511999 }, Row { 16384, 512, 32767 } }) {
        qvt_env_reset();
        smallFiles(row.blockSize, row.megabytes);
        const std::string name = "e" + std::to_string(row.e);
        auto fm = qvt_fm_create(workspace(name).c_str(), m_drv);
        ASSERT_TRUE(fm) << qvt_error_code();
        EXPECT_EQ(fm->blocksPerFile(), row.e);
        qvt_fm_close(std::move(fm));
        const auto bytes = qbetest::readBytes(file(0, name));
        EXPECT_EQ(le16(bytes, 8), row.blockSize);
        EXPECT_EQ(le32(bytes, 12), row.e);
    }
}

TEST_F(FileManagerTest, BlockPlaces)
{
    const std::uint32_t e = 2047, b = 4096;
    struct Row {
        std::uint32_t block;
        int sequence;
        std::int64_t offset;
    };
    const Row rows[] = { { 1, 1, b }, { e - 1, 1, std::int64_t(e - 1) * b }, { e, 1, std::int64_t(e) * b },
        { e + 1, 2, b }, { 2 * e, 2, std::int64_t(e) * b }, { 2 * e + 1, 3, b } };
    for (const auto& row : rows) {
        const qvt_block_place place = qvt_fm_place(row.block, e, b);
        EXPECT_EQ(place.sequence, row.sequence) << row.block;
        EXPECT_EQ(place.offset, row.offset) << row.block;
    }
}

TEST_F(FileManagerTest, BoundaryBlockAndNewFiles)
{
    smallFiles(4096, 8);
    auto fm = qvt_fm_create(workspace().c_str(), m_drv);
    ASSERT_TRUE(fm);
    const std::uint32_t e = fm->blocksPerFile();
    std::vector<std::uint8_t> block(4096), back(4096);
    // Class 2's first block makes 1.qbe of class 2 and rewrites bytes 76 to 111.
    qbetest::pattern(block.data(), block.size(), 2, 1);
    ASSERT_EQ(qvt_fm_write_block(fm.get(), 2, 1, block.data()), 0);
    auto control = qbetest::readBytes(file(0));
    EXPECT_EQ(le16(control, 76), 2);
    EXPECT_EQ(le16(control, 80 + 2), 2);
    auto header = qbetest::readBytes(file(1));
    ASSERT_GE(header.size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.begin() + 8),
        (std::vector<std::uint8_t> { 0x35, 0x35, 2, 0, 2, 0, 1, 0 }));
    // Block e is the last slot of the first file; block e + 1 opens the second,
    // which first grows the first to its full size.
    qbetest::pattern(block.data(), block.size(), 2, e);
    ASSERT_EQ(qvt_fm_write_block(fm.get(), 2, e, block.data()), 0);
    EXPECT_EQ(qbetest::fileSize(file(1)), std::int64_t(e + 1) * 4096);
    qbetest::pattern(block.data(), block.size(), 2, e + 1);
    ASSERT_EQ(qvt_fm_write_block(fm.get(), 2, e + 1, block.data()), 0);
    EXPECT_EQ(qbetest::fileSize(file(1)), std::int64_t(e + 1) * 4096);
    EXPECT_EQ(qbetest::fileSize(file(2)), 2 * 4096);
    header = qbetest::readBytes(file(2));
    EXPECT_EQ(le16(header, 2), 2);
    EXPECT_EQ(le16(header, 6), 2);
    // A class whose next file is far ahead gets its missing files in between.
    qbetest::pattern(block.data(), block.size(), 1, 3 * e);
    ASSERT_EQ(qvt_fm_write_block(fm.get(), 1, 3 * e, block.data()), 0);
    EXPECT_EQ(fm->classFileCount(1), 3);
    EXPECT_EQ(qbetest::fileSize(file(3)), std::int64_t(e + 1) * 4096);
    EXPECT_EQ(qbetest::fileSize(file(4)), std::int64_t(e + 1) * 4096);
    for (std::uint32_t k : { std::uint32_t(1), e, e + 1 }) {
        ASSERT_EQ(qvt_fm_read_block(fm.get(), 2, k, back.data()), 0);
        qbetest::pattern(block.data(), block.size(), 2, k);
        EXPECT_EQ(back, block) << k;
    }
    // Never made here: a read of a class's missing file.
    EXPECT_EQ(qvt_fm_read_block(fm.get(), 3, 1, back.data()), -1);
    EXPECT_EQ(qvt_error_code(), 20009);
    qvt_fm_close(std::move(fm));
    fm = qvt_fm_open(workspace().c_str(), m_drv);
    ASSERT_TRUE(fm) << qvt_error_code();
    ASSERT_EQ(qvt_fm_read_block(fm.get(), 2, e + 1, back.data()), 0);
    qbetest::pattern(block.data(), block.size(), 2, e + 1);
    EXPECT_EQ(back, block);
}

TEST_F(FileManagerTest, ArgumentChecks)
{
    EXPECT_FALSE(qvt_fm_create("", m_drv));
    EXPECT_EQ(qvt_error_code(), 20001);
    EXPECT_FALSE(qvt_fm_create(nullptr, m_drv));
    EXPECT_EQ(qvt_error_code(), 20001);
    EXPECT_FALSE(qvt_fm_create(std::string(300, 'a').c_str(), m_drv));
    EXPECT_EQ(qvt_error_code(), 120006);
    struct Row {
        qvt_env_index index;
        int value;
        int code;
    };
    const Row rows[] = { { QVT_ENV_FILE_MAX_CREATE_COUNT, 7, 120001 }, { QVT_ENV_FILE_MAX_CREATE_COUNT, 17, 120001 },
        { QVT_ENV_BLK_SIZE, 6000, 120004 }, { QVT_ENV_BLK_SIZE, 65536, 120004 }, { QVT_ENV_FILE_MAX_SIZE, 7, 120003 },
        { QVT_ENV_FILE_MAX_SIZE, 2001, 120003 }, { QVT_ENV_FILE_MAX_OPEN_COUNT, 17, 120002 } };
    for (const auto& row : rows) {
        qvt_env_reset();
        ASSERT_EQ(qvt_env_set(row.index, row.value), 0);
        EXPECT_FALSE(qvt_fm_create(workspace("bad").c_str(), m_drv));
        EXPECT_EQ(qvt_error_code(), row.code) << row.value;
    }
    qvt_env_reset();
    auto fm = qvt_fm_create(workspace().c_str(), m_drv);
    ASSERT_TRUE(fm);
    std::uint8_t bytes[4096] = {};
    EXPECT_EQ(qvt_fm_write_block(fm.get(), 6, 1, bytes), -1);
    EXPECT_EQ(qvt_error_code(), 20001);
    EXPECT_EQ(qvt_fm_write_block(fm.get(), 1, 0, bytes), -1);
    EXPECT_EQ(qvt_fm_read_block(fm.get(), 1, 1, nullptr), -1);
    EXPECT_EQ(qvt_fm_write_bh(fm.get(), -1, bytes), -1);
    EXPECT_EQ(qvt_fm_write_block(nullptr, 1, 1, bytes), -1);
    EXPECT_EQ(qvt_error_code(), 20001);
}

TEST_F(FileManagerTest, ExistingControlFileIsLeftAlone)
{
    const std::string path = workspace();
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    qbetest::writeBytes(file(0), { 'k', 'e', 'e', 'p' });
    EXPECT_FALSE(qvt_fm_create(path.c_str(), m_drv));
    EXPECT_EQ(qvt_error_code(), 20004);
    EXPECT_EQ(qbetest::readBytes(file(0)), (std::vector<std::uint8_t> { 'k', 'e', 'e', 'p' }));
}

TEST_F(FileManagerTest, NextFileThatExistsIsRefused)
{
    auto fm = qvt_fm_create(workspace().c_str(), m_drv);
    ASSERT_TRUE(fm);
    qbetest::writeBytes(file(1), { 1 });
    std::uint8_t bytes[4096] = {};
    EXPECT_EQ(qvt_fm_write_block(fm.get(), 1, 1, bytes), -1);
    EXPECT_EQ(qvt_error_code(), 20004);
    EXPECT_EQ(qbetest::readBytes(file(1)), (std::vector<std::uint8_t> { 1 }));
    EXPECT_EQ(fm->control().file_count, 1);
}

TEST_F(FileManagerTest, OpenLimitClosesTheOldestFile)
{
    smallFiles(4096, 8);
    ASSERT_EQ(qvt_env_set(QVT_ENV_FILE_MAX_OPEN_COUNT, 8), 0);
    auto fm = qvt_fm_create(workspace().c_str(), m_drv);
    ASSERT_TRUE(fm);
    const std::uint32_t e = fm->blocksPerFile();
    std::vector<std::uint8_t> block(4096, 0), back(4096);
    // Twelve files: class 1 gets files 1 to 11 (sequences 1 to 11).
    for (std::uint32_t s = 1; s <= 11; ++s) {
        qbetest::pattern(block.data(), block.size(), 1, (s - 1) * e + 1);
        ASSERT_EQ(qvt_fm_write_block(fm.get(), 1, (s - 1) * e + 1, block.data()), 0) << s;
    }
    EXPECT_EQ(fm->control().file_count, 12);
    EXPECT_EQ(fm->openCount(), 8);
    EXPECT_TRUE(fm->isOpen(0));
    qvt_fm_close(std::move(fm));

    fm = qvt_fm_open(workspace().c_str(), m_drv);
    ASSERT_TRUE(fm) << qvt_error_code();
    // Open at once: the control file and files 1 to 7.
    EXPECT_EQ(fm->openCount(), 8);
    for (int n = 0; n < 8; ++n)
        EXPECT_TRUE(fm->isOpen(n)) << n;
    // Using an open file does not change which goes next.
    ASSERT_EQ(qvt_fm_read_block(fm.get(), 1, 1, back.data()), 0);
    ASSERT_EQ(qvt_fm_read_block(fm.get(), 1, 8 * e + 1, back.data()), 0); // file 9
    EXPECT_FALSE(fm->isOpen(1));
    EXPECT_TRUE(fm->isOpen(9));
    EXPECT_TRUE(fm->isOpen(0));
    ASSERT_EQ(qvt_fm_read_block(fm.get(), 1, 9 * e + 1, back.data()), 0); // file 10
    EXPECT_FALSE(fm->isOpen(2));
    ASSERT_EQ(qvt_fm_read_block(fm.get(), 1, 1, back.data()), 0); // file 1 again
    qbetest::pattern(block.data(), block.size(), 1, 1);
    EXPECT_EQ(back, block);
    EXPECT_FALSE(fm->isOpen(3));
    EXPECT_EQ(fm->openCount(), 8);
}

TEST_F(FileManagerTest, LimitModePreallocatesAndDropRemovesEverything)
{
    smallFiles(4096, 8);
    ASSERT_EQ(qvt_env_set(QVT_ENV_LIMIT_MODE, 1), 0);
    ASSERT_EQ(qvt_env_set(QVT_ENV_LIMIT_SIZE_IDB, 1), 0); // 1 MB: 255 blocks
    ASSERT_EQ(qvt_env_set(QVT_ENV_LIMIT_SIZE_BDB, 9), 0); // class 3, two files
    auto fm = qvt_fm_create(workspace().c_str(), m_drv);
    ASSERT_TRUE(fm) << qvt_error_code();
    EXPECT_TRUE(fm->limitMode());
    EXPECT_EQ(fm->limit(1), 255u);
    EXPECT_EQ(fm->limit(3), qvt_fm_blocks_per_file(9, 4096));
    EXPECT_EQ(fm->limit(0), 0u);
    EXPECT_EQ(qbetest::fileSize(file(1)), 256 * 4096);
    EXPECT_EQ(fm->classFileCount(3), 2);
    qvt_fm_close(std::move(fm));
    const auto control = qbetest::readBytes(file(0));
    EXPECT_EQ(le32(control, 16), 1u);
    EXPECT_EQ(le32(control, 20 + 4), 255u);
    EXPECT_EQ(qvt_fm_drop(workspace().c_str(), m_drv), 0);
    EXPECT_EQ(qbetest::fileSize(workspace()), -1);
    EXPECT_EQ(qvt_fm_drop(workspace().c_str(), m_drv), -1);
    EXPECT_EQ(qvt_error_code(), 3);
}

} // namespace
