#pragma once
// Shared pieces of the drive database tests: a registered driver, settings
// back at their defaults, a temporary folder, raw file bytes.

#include "legacy/engine/blockmanager.h"
#include "legacy/engine/iodrv.h"
#include "legacy/engine/qvt.h"
#include "legacy/qbedriver.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qbetest
{

inline std::vector<std::uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b.at(at)) | (static_cast<std::uint32_t>(b.at(at + 1)) << 8)
        | (static_cast<std::uint32_t>(b.at(at + 2)) << 16) | (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::int64_t fileSize(const std::string& path)
{
    struct stat info {
    };
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

// A registered driver, default settings and a temporary folder per test.
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qbe::qvt_env_reset();
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(m_driver.isRegistered());
        m_drv = qbe::qvt_iodrv_get_interface_number("fio");
        ASSERT_EQ(m_drv, 0);
        qbe::qvt_error_clear();
    }
    void TearDown() override { qbe::qvt_env_reset(); }

    std::string folder() const { return m_folder.path().toStdString(); }
    std::string workspace(const std::string& name = "wks") const { return folder() + "/" + name; }

    // Small, quick file sets: 4 KiB blocks, 8 MB files.
    void smallFiles(int blockSize = 4096, int megabytes = 8)
    {
        ASSERT_EQ(qbe::qvt_env_set(qbe::QVT_ENV_BLK_SIZE, blockSize), 0);
        ASSERT_EQ(qbe::qvt_env_set(qbe::QVT_ENV_FILE_MAX_SIZE, megabytes), 0);
    }

    // Cache sizes of every class.
    void cacheSizes(int blocks)
    {
        for (auto index : { qbe::QVT_ENV_CACHE_SIZE_IDB, qbe::QVT_ENV_CACHE_SIZE_ODB, qbe::QVT_ENV_CACHE_SIZE_PDB,
                 qbe::QVT_ENV_CACHE_SIZE_MDB, qbe::QVT_ENV_CACHE_SIZE_SDB, qbe::QVT_ENV_CACHE_SIZE_BDB })
            ASSERT_EQ(qbe::qvt_env_set(index, blocks), 0);
    }

    std::unique_ptr<qbe::BlockManager> createManager(const std::string& path)
    {
        auto manager = qbe::qvt_bm_create(path.c_str(), m_drv);
        EXPECT_TRUE(manager) << "error " << qbe::qvt_error_code();
        return manager;
    }

    QTemporaryDir m_folder;
    QbeDriver m_driver;
    int m_drv = -1;
};

// The bytes a test writes into block k of class c.
inline void pattern(std::uint8_t* bytes, std::size_t size, int cls, std::uint32_t block, std::uint32_t salt = 0)
{
    std::uint32_t x = 2166136261u ^ (static_cast<std::uint32_t>(cls) * 16777619u) ^ (block * 2654435761u) ^ salt;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<std::uint8_t>(x);
    }
}

} // namespace qbetest
