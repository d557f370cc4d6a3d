// Workspace dump files: the header and description an export writes, an
// import that creates the workspace from them, and damaged headers refused
// with a code.

#include "legacy/engine/dumpfile.h"
#include "legacy/engine/workspace.h"

#include "qbetestsupport.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace qbe;

namespace
{

class DumpFileTest : public qbetest::EngineTest
{
protected:
    void createWorkspace(const std::string& path, int blockSize, int lang = 0)
    {
        _qbe_wks_info info;
        info.blk_size = blockSize;
        info.file_max_size = 8;
        info.lang = lang;
        ASSERT_EQ(qbe_cre_wks(path.c_str(), &info, nullptr), 0) << qvt_error_code();
    }

    int exportTo(const std::string& path, const std::string& dump)
    {
        const qvt_fd fd = qvt_iodrv_create(m_drv, dump.c_str());
        if (fd < 0)
            return -1;
        const int result = qvt_wks_export(path.c_str(), fd, m_drv);
        qvt_iodrv_close(m_drv, fd);
        return result;
    }

    int importFrom(const std::string& path, const std::string& dump)
    {
        const qvt_fd fd = qvt_iodrv_open(m_drv, dump.c_str());
        if (fd < 0)
            return -1;
        qvt_dump_header header;
        const int result = qvt_wks_import(path.c_str(), fd, m_drv, &header);
        qvt_iodrv_close(m_drv, fd);
        return result;
    }
};

TEST_F(DumpFileTest, ExportWritesHeaderAndDescription)
{
    createWorkspace(workspace(), 8192);
    const std::string dump = folder() + "/a.dump";
    ASSERT_EQ(exportTo(workspace(), dump), 0) << qvt_error_code();
    const auto bytes = qbetest::readBytes(dump);
    ASSERT_EQ(bytes.size(), 1120u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("QBE\0", 4));
    EXPECT_EQ(qbetest::le32(bytes, 4), 0x00030002u);
    EXPECT_EQ(qbetest::le32(bytes, 8), 1040u);
    EXPECT_EQ(qbetest::le32(bytes, 12), 0u);
    EXPECT_EQ(qbetest::le32(bytes, 1040), 8192u);
    EXPECT_EQ(qbetest::le32(bytes, 1044), 8u);
}

TEST_F(DumpFileTest, ImportCreatesAMissingWorkspaceAndRoundTrips)
{
    createWorkspace(workspace("a"), 16384, 2);
    const std::string first = folder() + "/a.dump";
    const std::string second = folder() + "/b.dump";
    ASSERT_EQ(exportTo(workspace("a"), first), 0);
    ASSERT_EQ(importFrom(workspace("b"), first), 0) << qvt_error_code();
    _qbe_wks_info info;
    ASSERT_EQ(qbe_get_wki(workspace("b").c_str(), &info, nullptr), 0);
    EXPECT_EQ(info.blk_size, 16384);
    EXPECT_EQ(info.lang, 2);
    ASSERT_EQ(exportTo(workspace("b"), second), 0);
    EXPECT_EQ(qbetest::readBytes(first), qbetest::readBytes(second));

    // Into an existing workspace of the same language it opens as it is; of
    // another language it is refused and the workspace stays.
    EXPECT_EQ(importFrom(workspace("b"), first), 0);
    createWorkspace(workspace("c"), 4096, 0);
    EXPECT_EQ(importFrom(workspace("c"), first), -1);
    EXPECT_EQ(qvt_error_code(), QBE_E_WKS_LANG);
    ASSERT_EQ(qbe_get_wki(workspace("c").c_str(), &info, nullptr), 0);
    EXPECT_EQ(info.blk_size, 4096);
}

TEST_F(DumpFileTest, DamagedHeadersAreRefused)
{
    createWorkspace(workspace("a"), 4096);
    const std::string good = folder() + "/good.dump";
    ASSERT_EQ(exportTo(workspace("a"), good), 0);
    const auto bytes = qbetest::readBytes(good);

    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    const std::vector<Case> cases = {
        { "version 2.0.1", [](auto& b) { b[6] = 1; } },
        { "version 3.0.3", [](auto& b) { b[4] = 3; } },
        { "version 2.1.3", [](auto& b) { b[5] = 1; } },
        { "magic", [](auto& b) { b[0] = 'X'; } },
        { "magic terminator", [](auto& b) { b[3] = 1; } },
        { "description beyond the file", [](auto& b) { qbetest::put32(b, 8, 1100); } },
        { "description inside the header", [](auto& b) { qbetest::put32(b, 8, 16); } },
        { "257 sections", [](auto& b) { qbetest::put32(b, 12, 257); } },
        { "section beyond the file",
            [](auto& b) {
                qbetest::put32(b, 12, 1);
                qbetest::put32(b, 16, 5000);
            } },
        { "section inside the header",
            [](auto& b) {
                qbetest::put32(b, 12, 1);
                qbetest::put32(b, 16, 100);
            } },
        { "offset past the count", [](auto& b) { qbetest::put32(b, 20, 1120); } },
        { "truncated header", [](auto& b) { b.resize(600); } },
        { "empty", [](auto& b) { b.clear(); } },
    };
    int n = 0;
    for (const Case& c : cases) {
        auto damaged = bytes;
        c.damage(damaged);
        const std::string dump = folder() + "/bad.dump";
        qbetest::writeBytes(dump, damaged);
        const std::string target = workspace("t" + std::to_string(n++));
        qvt_error_clear();
        EXPECT_EQ(importFrom(target, dump), -1) << c.what;
        EXPECT_EQ(qvt_error_code(), QBE_E_WKS_VERSION) << c.what;
        EXPECT_EQ(qbetest::fileSize(target), -1) << c.what << ": nothing is created";
    }
}

TEST_F(DumpFileTest, RandomlyDamagedDumpsGiveCodes)
{
    cacheSizes(3);
    createWorkspace(workspace("a"), 4096);
    const std::string good = folder() + "/good.dump";
    ASSERT_EQ(exportTo(workspace("a"), good), 0);
    const auto bytes = qbetest::readBytes(good);
    std::mt19937 random(124);
    for (int round = 0; round < 200; ++round) {
        auto damaged = bytes;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            // Mostly the header's numbers and the description's block size.
            const std::size_t at
                = random() % 3 == 0 ? random() % damaged.size() : (random() % 20) + (random() % 2) * 1036;
            damaged[at] = static_cast<std::uint8_t>(random());
        }
        if (random() % 8 == 0)
            damaged.resize(random() % damaged.size());
        const std::string dump = folder() + "/m.dump";
        qbetest::writeBytes(dump, damaged);
        const std::string target = workspace("m" + std::to_string(round));
        qvt_error_clear();
        const int result = importFrom(target, dump);
        if (result != 0) {
            EXPECT_NE(qvt_error_code(), 0) << round;
        }
    }
}

TEST_F(DumpFileTest, ExportOfAMissingWorkspaceFails)
{
    EXPECT_EQ(exportTo(workspace("none"), folder() + "/x.dump"), -1);
    EXPECT_NE(qvt_error_code(), 0);
}

} // namespace
