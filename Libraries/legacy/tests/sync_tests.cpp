// Syncing writes a class's changed blocks, then flushes each file it touched
// once; counted through a driver that passes every call on to "fio".
#include "qbetestsupport.h"

#include "legacy/engine/qbe.h"
#include "legacy/fio.h"

#include <atomic>
#include <cstring>

namespace
{

using namespace qbe;

std::atomic<int> g_syncs { 0 };
std::atomic<int> g_writes { 0 };

_qbe_drv_info countingDriver()
{
    _qbe_drv_info info = fio::entry();
    std::strcpy(info.name, "count");
    info.sync = [](qvt_fd fd) {
        ++g_syncs;
        return fio::f_sync(fd);
    };
    info.pwrite = [](qvt_fd fd, const void* data, std::int32_t length, std::int64_t offset) {
        ++g_writes;
        return fio::f_pwrite(fd, data, length, offset);
    };
    return info;
}

TEST(Sync, EachTouchedFileIsFlushedOnce)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const _qbe_drv_info entries[2] = { fio::entry(), countingDriver() };
    ASSERT_EQ(qbe_ini_drv(entries, 2), 0);
    qvt_env_reset();
    ASSERT_EQ(qvt_env_set(QVT_ENV_FILE_MAX_SIZE, 8), 0);
    ASSERT_EQ(qvt_env_set(QVT_ENV_CACHE_SIZE_IDB, 4000), 0);
    const int drv = qvt_iodrv_get_interface_number("count");
    ASSERT_EQ(drv, 1);
    const std::string path = temp.path().toStdString() + "/wks";
    auto bm = qvt_bm_create(path.c_str(), drv);
    ASSERT_TRUE(bm);
    // 3000 blocks of class 1: two files (e = 2047).
    for (int i = 0; i < 3000; ++i) {
        std::uint8_t* bytes = nullptr;
        ASSERT_NE(qvt_bm_get_block(bm.get(), 0, 0, 1, &bytes, 0), 0u);
        bytes[0] = 1;
        ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
    }
    g_syncs = 0;
    g_writes = 0;
    ASSERT_EQ(qvt_bm_sync(bm.get(), 1), 0);
    // Two data files and the control file (the class header).
    EXPECT_EQ(g_syncs.load(), 3);
    EXPECT_GE(g_writes.load(), 3000);
    // Nothing changed: nothing written, nothing flushed.
    g_syncs = 0;
    g_writes = 0;
    ASSERT_EQ(qvt_bm_sync(bm.get(), 1), 0);
    EXPECT_EQ(g_syncs.load(), 0);
    EXPECT_EQ(g_writes.load(), 0);
    // In sync mode every operation that writes flushes what it touched.
    g_syncs = 0;
    bm->files()->setSyncMode(true);
    std::uint8_t* bytes = nullptr;
    ASSERT_EQ(qvt_bm_get_block(bm.get(), 5, 0, 1, &bytes, 0), 5u);
    ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_WRITE, nullptr, 1), 0);
    EXPECT_EQ(g_syncs.load(), 1);
    ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
    bm->files()->setSyncMode(false);
    EXPECT_EQ(qvt_bm_close(std::move(bm)), 0);
    qbe_tem_drv();
    qvt_env_reset();
}

TEST(Sync, InformationPrint)
{
    QbeDriver driver;
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    qvt_env_reset();
    const std::string path = temp.path().toStdString() + "/Stick";
    auto fm = qvt_fm_create(path.c_str(), qvt_iodrv_get_interface_number("fio"));
    ASSERT_TRUE(fm);
    testing::internal::CaptureStdout();
    qvt_fm_info_print(fm.get(), true);
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("*** File manager information : 'Stick' ***"), std::string::npos) << text;
    EXPECT_NE(text.find("2000 MB (511999 blocks)"), std::string::npos) << text;
    EXPECT_NE(text.find(" 0.qvt : SDB"), std::string::npos) << text;
}

} // namespace
