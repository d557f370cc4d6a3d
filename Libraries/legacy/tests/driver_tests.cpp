// The driver registry and the "fio" primitives on real files.
#include "qbetestsupport.h"

#include "legacy/engine/qbe.h"
#include "legacy/fio.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace
{

using namespace qbe;
using qbetest::EngineTest;

class DriverTest : public EngineTest
{
};

TEST_F(DriverTest, NamesResolveExactly)
{
    EXPECT_EQ(qvt_iodrv_get_interface_number("fio"), 0);
    EXPECT_EQ(qvt_iodrv_get_interface_number(nullptr), 0);
    EXPECT_EQ(qvt_iodrv_get_interface_number("FIO"), -1);
    EXPECT_EQ(qvt_error_code(), 110003);
    EXPECT_EQ(qvt_iodrv_get_interface_number("fi"), -1);
}

TEST(DriverRegistry, CountZeroIsRefused)
{
    const _qbe_drv_info info = fio::entry();
    EXPECT_EQ(qbe_ini_drv(&info, 0), -1);
    EXPECT_EQ(qvt_error_code(), 110001);
    EXPECT_EQ(qbe_drv_registrations(), 0);
    EXPECT_EQ(qvt_iodrv_get_interface_number("fio"), -1);
    EXPECT_EQ(qvt_error_code(), 110002);
}

int g_inits = 0;

TEST(DriverRegistry, InitFunctionsRunOnce)
{
    _qbe_drv_info entries[2] = { fio::entry(), fio::entry() };
    std::strcpy(entries[1].name, "other");
    g_inits = 0;
    entries[1].init = [] { ++g_inits; };
    ASSERT_EQ(qbe_ini_drv(entries, 2), 0);
    EXPECT_EQ(g_inits, 1);
    EXPECT_EQ(qvt_iodrv_get_interface_number("other"), 1);
    qbe_tem_drv();
    EXPECT_EQ(qvt_is_init(), 0);
}

TEST_F(DriverTest, CreateKeepsAnExistingFile)
{
    const std::string path = folder() + "/f";
    qbetest::writeBytes(path, { 1, 2, 3 });
    const qvt_fd fd = qvt_iodrv_create(m_drv, path.c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(qvt_iodrv_fsize(m_drv, fd), 3);
    std::uint8_t bytes[3] = {};
    EXPECT_EQ(qvt_iodrv_read(m_drv, fd, 0, bytes, 3), 0);
    EXPECT_EQ(bytes[2], 3);
    // Descriptors are not handed to programs the process starts.
    EXPECT_TRUE(::fcntl(static_cast<int>(fd), F_GETFD) & FD_CLOEXEC);
    qvt_iodrv_close(m_drv, fd);
    qvt_iodrv_close(m_drv, -1);
}

TEST_F(DriverTest, ShortReadsWritesAndBadSeeks)
{
    const std::string path = folder() + "/f";
    qbetest::writeBytes(path, std::vector<std::uint8_t>(150, 7));
    const qvt_fd fd = qvt_iodrv_open(m_drv, path.c_str());
    ASSERT_GE(fd, 0);
    std::uint8_t buffer[100];
    EXPECT_EQ(qvt_iodrv_read(m_drv, fd, 100, buffer, 100), -1);
    EXPECT_EQ(qvt_error_code(), 4);
    EXPECT_EQ(qvt_iodrv_read(m_drv, fd, 50, buffer, 100), 0);
    EXPECT_EQ(fio::f_seek(fd, 0, 3), -1);
    EXPECT_EQ(fio::f_seek(fd, 10, QVT_SEEK_SET), 10);
    EXPECT_EQ(fio::f_seek(fd, 5, QVT_SEEK_CUR), 15);
    EXPECT_EQ(fio::f_seek(fd, 0, QVT_SEEK_END), 150);
    EXPECT_EQ(qvt_iodrv_seek(m_drv, fd, -10, QVT_SEEK_SET), -1);
    EXPECT_EQ(qvt_error_code(), 6);
    const std::uint8_t more[4] = { 1, 2, 3, 4 };
    EXPECT_EQ(qvt_iodrv_write_append(m_drv, fd, more, 4), 0);
    EXPECT_EQ(qvt_iodrv_fsize(m_drv, fd), 154);
    qvt_iodrv_close(m_drv, fd);

    // A read-only descriptor cannot be written: code 5, no success.
    const int readOnly = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    EXPECT_EQ(qvt_iodrv_write(m_drv, readOnly, 0, more, 4, 1), -1);
    EXPECT_EQ(qvt_error_code(), 5);
    ::close(readOnly);
    EXPECT_EQ(qvt_iodrv_open(m_drv, (folder() + "/missing").c_str()), -1);
    EXPECT_EQ(qvt_error_code(), 3);
    EXPECT_EQ(qvt_iodrv_create(m_drv, (folder() + "/no/such/f").c_str()), -1);
    EXPECT_EQ(qvt_error_code(), 2);
    EXPECT_EQ(qvt_iodrv_remove(m_drv, (folder() + "/missing").c_str()), -1);
    EXPECT_EQ(qvt_error_code(), 8);
    EXPECT_EQ(qvt_iodrv_is_file_exist(m_drv, path.c_str()), 1);
    EXPECT_EQ(qvt_iodrv_is_file_exist(m_drv, (folder() + "/missing").c_str()), 0);
}

// A write that the file-size limit cuts short is a failure (code 5), in a
// child process so that the limit and its signal stay there.
TEST_F(DriverTest, FullDiskWriteFails)
{
    const std::string path = folder() + "/full";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 6000;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const qvt_fd fd = fio::f_create(path.c_str(), QVT_DRV_MODE);
        std::vector<std::uint8_t> block(4096, 1);
        int status = 0;
        if (qvt_iodrv_write(0, fd, 0, block.data(), 4096, 0) != 0)
            status |= 1;
        if (qvt_iodrv_write(0, fd, 4096, block.data(), 4096, 1) != -1 || qvt_error_code() != 5)
            status |= 2;
        fio::f_seek(fd, 4096, QVT_SEEK_SET);
        if (fio::f_write(fd, block.data(), 4096, 0) == 4096)
            status |= 4;
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DriverTest, FolderCreationAlongAPath)
{
    const std::string deep = folder() + "/a/b/c/d";
    EXPECT_EQ(qvt_iodrv_mkdir(m_drv, deep.c_str()), 0);
    struct stat info {
    };
    EXPECT_EQ(::stat(deep.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Never reported as failing, even where nothing can be made.
    EXPECT_EQ(fio::mkdirfunc("/proc/qbe-test/x"), 0);
    EXPECT_EQ(qvt_iodrv_rmdir(m_drv, deep.c_str()), 0);
    EXPECT_EQ(qvt_iodrv_rmdir(m_drv, deep.c_str()), -1);
    EXPECT_EQ(qvt_error_code(), 8);
}

TEST_F(DriverTest, SizesAboveFourGigabytesAreWhole)
{
    const std::string path = folder() + "/sparse";
    const qvt_fd fd = fio::f_create(path.c_str(), QVT_DRV_MODE);
    ASSERT_GE(fd, 0);
    const std::int64_t size = 5ll << 30;
    if (::ftruncate(static_cast<int>(fd), size) != 0) {
        fio::f_close(fd);
        GTEST_SKIP() << "the file system holds no 5 GiB sparse file";
    }
    EXPECT_EQ(fio::f_get_size(fd), size);
    fio::f_close(fd);
}

} // namespace
