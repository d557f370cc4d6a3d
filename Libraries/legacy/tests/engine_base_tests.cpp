// The engine's life cycle, error records and settings, and the thread bases.
#include "qbetestsupport.h"

#include "legacy/engine/qbe.h"
#include "legacy/engine/threadbase.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{

using namespace qbe;

TEST(EngineSettings, DefaultsOfEveryEntry)
{
    qvt_env_reset();
    const auto& table = qvt_g_envtbl();
    ASSERT_EQ(table.size(), 35u);
    struct Expected {
        qvt_env_index index;
        const char* name;
        int value;
        unsigned flags;
    };
    const Expected rows[] = {
        { QVT_ENV_BLK_SIZE, "QVT_BLK_SIZE", 4096, 9 },
        { QVT_ENV_CACHE_SIZE_BDB, "QVT_CACHE_SIZE_BDB", 64, 9 },
        { QVT_ENV_ERR_ABORT, "QVT_ERR_ABORT", 0, 4 },
        { QVT_ENV_FILE_MAX_CREATE_COUNT, "QVT_FILE_MAX_CREATE_COUNT", 16, 25 },
        { QVT_ENV_FILE_MAX_SIZE, "QVT_FILE_MAX_SIZE", 2000, 25 },
        { QVT_ENV_HASH_SIZE_SDB, "QVT_HASH_SIZE_SDB", 128, 9 },
        { QVT_ENV_LIMIT_MODE, "QVT_LIMIT_MODE", 0, 28 },
        { QVT_ENV_LOCK_SLEEP, "QVT_LOCK_SLEEP", 100, 1 },
        { QVT_ENV_WKS_LANG, "QVT_WKS_LANG", 0, 281 },
        { QVT_ENV_WRITE_MODE_CACHE, "QVT_WRITE_MODE_CACHE", 1, 12 },
        { QVT_ENV_WRITE_MODE_SYNC, "QVT_WRITE_MODE_SYNC", 0, 12 },
        { QVT_ENV_ORL_CBLK_CNT, "QVT_ORL_CBLK_CNT", 4, 1 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(table[row.index].name, row.name);
        EXPECT_EQ(qvt_env_get(row.index), row.value);
        EXPECT_EQ(table[row.index].flags, row.flags);
        EXPECT_EQ(qvt_env_find(row.name), row.index);
    }
    EXPECT_EQ(qvt_env_find("qvt_blk_size"), -1);
    EXPECT_EQ(qvt_env_find(nullptr), -1);
}

TEST(EngineSettings, ChangedAndBackToDefaults)
{
    qvt_env_reset();
    ASSERT_EQ(qvt_env_set(QVT_ENV_CACHE_SIZE_IDB, 100000), 0);
    EXPECT_EQ(qvt_env_get(QVT_ENV_CACHE_SIZE_IDB), 100000);
    qvt_env_reset();
    EXPECT_EQ(qvt_env_get(QVT_ENV_CACHE_SIZE_IDB), 64);
}

TEST(EngineSettings, AbortCannotBeSwitchedOn)
{
    qvt_env_reset();
    EXPECT_EQ(qvt_env_set(QVT_ENV_ERR_ABORT, 1), -1);
    EXPECT_EQ(qvt_env_get(QVT_ENV_ERR_ABORT), 0);
    EXPECT_EQ(qvt_env_set(QVT_ENV_ERR_ABORT, 0), 0);
    // A failure with the setting as it is goes on.
    qvt_error_set(150004);
    EXPECT_EQ(qvt_error_code(), 150004);
}

TEST(EngineSettings, ShowOneSettingAndNothingForUnknownNames)
{
    qvt_env_reset();
    const std::string header = "name                        value                   type / unit   status \n"
                               "--------------------------  ----------------------  ------------  -------\n";
    EXPECT_EQ(qvt_env_format("QVT_ORL_CBLK_CNT"),
        header + "QVT_ORL_CBLK_CNT            4                       NUM  COUNT    \n");
    EXPECT_EQ(qvt_env_format("QVT_FILE_MAX_SIZE"),
        header + "QVT_FILE_MAX_SIZE           2000                    NUM  MB       P DB\n");
    EXPECT_EQ(qvt_env_format("QVT_WRITE_MODE_CACHE"),
        header + "QVT_WRITE_MODE_CACHE        \"ON\"                    STR  ON,OFF   P \n");
    EXPECT_EQ(qvt_env_format("QVT_WKS_LANG"),
        header + "QVT_WKS_LANG                \"\"                      STR  LANG     P DB\n");
    ASSERT_EQ(qvt_env_set(QVT_ENV_WKS_LANG, 3), 0);
    EXPECT_NE(qvt_env_format("QVT_WKS_LANG").find("\"UTF-8\""), std::string::npos);
    qvt_env_reset();
    EXPECT_EQ(qvt_env_format("QVT_NO_SUCH"), "");
    const std::string all = qvt_env_format(nullptr);
    EXPECT_EQ(all, qvt_env_format(""));
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 37);
}

TEST(EngineErrors, ClassesByRange)
{
    struct Row {
        int code;
        int recorded;
        int cls;
    };
    const Row rows[] = { { 7, 7, 0 }, { -5, 10002, 1 }, { 150004, 150004, 2 }, { 180005, 180005, 2 },
        { 20109, 20109, 1 }, { 200000, 200000, 3 }, { 9999, 9999, 0 }, { 99999, 99999, 1 }, { 100000, 100000, 2 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        qvt_error_set(row.code);
        EXPECT_EQ(qvt_error_code(), row.recorded);
        EXPECT_EQ(qvt_error_class_of_current(), row.cls);
    }
    qvt_error_set(150004);
    qvt_error_set(0); // the class stays
    EXPECT_EQ(qvt_error_code(), 0);
    EXPECT_EQ(qvt_error_class_of_current(), 2);
    qvt_error_set(5);
    qvt_error_clear();
    EXPECT_EQ(qvt_error_code(), 0);
    EXPECT_EQ(qvt_error_class_of_current(), 0);
}

TEST(EngineLifeCycle, InitEndAndCountedRegistrations)
{
    ASSERT_EQ(qbe_drv_registrations(), 0);
    EXPECT_EQ(qvt_is_init(), 0);
    {
        QbeDriver first;
        EXPECT_EQ(qvt_is_init(), 1);
        {
            QbeDriver second;
            EXPECT_EQ(qbe_drv_registrations(), 2);
        }
        // The first driver still works after the second went away.
        EXPECT_EQ(qvt_is_init(), 1);
        EXPECT_EQ(qvt_iodrv_get_interface_number("fio"), 0);
    }
    EXPECT_EQ(qvt_is_init(), 0);
    EXPECT_EQ(qvt_iodrv_get_interface_number("fio"), -1);
    EXPECT_EQ(qvt_error_code(), 110002);
    EXPECT_EQ(qvt_init(), 0);
    EXPECT_EQ(qvt_init(), 0);
    EXPECT_EQ(qvt_is_init(), 1);
    qvt_end();
    EXPECT_EQ(qvt_is_init(), 0);
}

TEST(ThreadBases, RegisterBeforeInitialisationFails)
{
    ASSERT_EQ(qvt_is_init(), 0);
    EXPECT_EQ(qbe_bgn_sct(), -1);
    EXPECT_EQ(qvt_error_code(), 10001);
    qbe_end_sct(); // nothing to close
}

TEST(ThreadBases, OwnRecordsAndTheSharedFallback)
{
    QbeDriver driver;
    ASSERT_EQ(qbe_bgn_sct(), 0);
    EXPECT_TRUE(qvt_base_cur());
    EXPECT_EQ(qbe_bgn_sct(), -1);
    EXPECT_EQ(qvt_error_code(), 10703);
    EXPECT_TRUE(qvt_base_cur()); // keeps its first base
    qvt_error_set(20109);

    std::thread unregistered([] { qvt_error_set(4); });
    unregistered.join();
    std::thread reader([] {
        // Threads without a base share the fallback record.
        EXPECT_EQ(qvt_error_code(), 4);
        EXPECT_EQ(qvt_base_gbuf(), nullptr);
        EXPECT_EQ(qvt_error_code(), 10704);
    });
    reader.join();
    EXPECT_EQ(qvt_error_code(), 20109);
    EXPECT_NE(qvt_base_gbuf(), nullptr);
    qbe_end_sct();
    EXPECT_FALSE(qvt_base_cur());
    qbe_end_sct();
}

std::atomic<int> g_cleanups { 0 };
std::atomic<int> g_order { 0 };

TEST(ThreadBases, CleanUpFunctionsRunNewestFirst)
{
    QbeDriver driver;
    g_cleanups = 0;
    g_order = 0;
    EXPECT_EQ(qvt_base_entry_cl([] {}), -1); // no base
    ASSERT_EQ(qbe_bgn_sct(), 0);
    EXPECT_EQ(qvt_base_entry_cl(nullptr), -1);
    EXPECT_EQ(qvt_error_code(), 10701);
    ASSERT_EQ(qvt_base_entry_cl([] { g_order = g_order * 10 + 1; }), 0);
    ASSERT_EQ(qvt_base_entry_cl([] { g_order = g_order * 10 + 2; }), 0);
    qbe_end_sct();
    EXPECT_EQ(g_order.load(), 21);
}

TEST(ThreadBases, SeventeenthThreadIsRefused)
{
    QbeDriver driver;
    std::mutex lock;
    std::condition_variable changed;
    int registered = 0;
    bool release = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < QVT_BASE_MAX; ++i) {
        threads.emplace_back([&] {
            const int result = qbe_bgn_sct();
            std::unique_lock<std::mutex> guard(lock);
            registered += result == 0 ? 1 : 0;
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
            guard.unlock();
            qbe_end_sct();
        });
    }
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return registered == QVT_BASE_MAX; });
    }
    EXPECT_EQ(qvt_base_count(), 16);
    EXPECT_EQ(qbe_bgn_sct(), -1);
    EXPECT_EQ(qvt_error_code(), 10702);
    EXPECT_FALSE(qvt_base_cur());
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(qvt_base_count(), 0);
    ASSERT_EQ(qbe_bgn_sct(), 0);
    qbe_end_sct();
}

} // namespace
