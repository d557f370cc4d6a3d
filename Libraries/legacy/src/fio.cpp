#include "legacy/fio.h"

#include "legacy/util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fio
{

int mkdirfunc(const char* path)
{
    if (!path)
        return 0;
    std::string folder = path;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    Util::createFoldersAlong(folder);
    return 0;
}

int f_mkdir(const char* path)
{
    return ::mkdir(path, 0755);
}

int f_rmdir(const char* path)
{
    return std::remove(path);
}

qvt_fd f_create(const char* path, int)
{
    int fd;
    do
        fd = ::open(path, O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int f_remove(const char* path)
{
    return std::remove(path);
}

qvt_fd f_open(const char* path, int)
{
    int fd;
    do
        fd = ::open(path, O_RDWR | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int f_close(qvt_fd fd)
{
    // Not retried: after an interrupted close the descriptor is gone.
    return ::close(static_cast<int>(fd));
}

std::int32_t f_read(qvt_fd fd, void* buffer, std::int32_t length)
{
    std::int32_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < length) {
        const ssize_t n = ::read(static_cast<int>(fd), out + done, static_cast<std::size_t>(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::int32_t>(n);
    }
    return done;
}

std::int32_t f_write(qvt_fd fd, const void* data, std::int32_t length, int sync)
{
    std::int32_t done = 0;
    const auto* in = static_cast<const char*>(data);
    while (done < length) {
        const ssize_t n = ::write(static_cast<int>(fd), in + done, static_cast<std::size_t>(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return done > 0 ? done : -1;
        done += static_cast<std::int32_t>(n);
    }
    if (sync && f_sync(fd) != 0)
        return -1;
    return done;
}

std::int64_t f_seek(qvt_fd fd, std::int64_t offset, int origin)
{
    static const int kOrigins[3] = { SEEK_CUR, SEEK_SET, SEEK_END };
    if (origin < 0 || origin > 2)
        return -1;
    return ::lseek(static_cast<int>(fd), static_cast<off_t>(offset), kOrigins[origin]);
}

int f_is_exist(const char* path)
{
    return ::access(path, F_OK) == 0 ? 1 : 0;
}

std::int64_t f_get_size(qvt_fd fd)
{
    struct stat info {
    };
    if (::fstat(static_cast<int>(fd), &info) != 0)
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

std::int32_t f_pread(qvt_fd fd, void* buffer, std::int32_t length, std::int64_t offset)
{
    std::int32_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < length) {
        const ssize_t n = ::pread(static_cast<int>(fd), out + done, static_cast<std::size_t>(length - done),
            static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::int32_t>(n);
    }
    return done;
}

std::int32_t f_pwrite(qvt_fd fd, const void* data, std::int32_t length, std::int64_t offset)
{
    std::int32_t done = 0;
    const auto* in = static_cast<const char*>(data);
    while (done < length) {
        const ssize_t n = ::pwrite(static_cast<int>(fd), in + done, static_cast<std::size_t>(length - done),
            static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return done > 0 ? done : -1;
        done += static_cast<std::int32_t>(n);
    }
    return done;
}

int f_sync(qvt_fd fd)
{
    int result;
    do
        result = ::fsync(static_cast<int>(fd));
    while (result != 0 && errno == EINTR);
    return result;
}

qbe::_qbe_drv_info entry()
{
    qbe::_qbe_drv_info info {};
    std::strncpy(info.name, "fio", sizeof info.name - 1);
    info.init = nullptr;
    info.mkdir = mkdirfunc;
    info.rmdir = f_rmdir;
    info.create = f_create;
    info.remove = f_remove;
    info.open = f_open;
    info.close = f_close;
    info.read = f_read;
    info.write = f_write;
    info.seek = f_seek;
    info.is_exist = f_is_exist;
    info.fsize = f_get_size;
    info.pread = f_pread;
    info.pwrite = f_pwrite;
    info.sync = f_sync;
    return info;
}

} // namespace fio
