#include "legacy/engine/iodrv.h"

#include "legacy/engine/qvt.h"

#include <cstring>
#include <new>
#include <shared_mutex>
#include <vector>

namespace qbe
{

namespace
{

// The registered entries. Written only at registration and its end; the
// lock keeps a late reader from seeing a table that is being replaced.
struct Registry {
    std::shared_mutex lock;
    std::vector<_qbe_drv_info> entries;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// Runs `call` on entry n under the shared lock; `fallback` when there is none.
template <class Call, class Result> Result withEntry(int n, Result fallback, Call call)
{
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> guard(r.lock);
    if (n < 0 || static_cast<std::size_t>(n) >= r.entries.size())
        return fallback;
    return call(r.entries[static_cast<std::size_t>(n)]);
}

std::int32_t transfer(
    const _qbe_drv_info& d, qvt_fd fd, std::int64_t offset, void* buffer, std::int32_t length, bool& seekFailed)
{
    seekFailed = false;
    if (d.pread)
        return d.pread(fd, buffer, length, offset);
    if (!d.seek || !d.read || d.seek(fd, offset, QVT_SEEK_SET) < 0) {
        seekFailed = true;
        return -1;
    }
    return d.read(fd, buffer, length);
}

} // namespace

int qvt_iodrv_init(const _qbe_drv_info* entries, int count)
{
    if (count <= 0 || !entries) {
        qvt_error_set(QVT_E_DRV_COUNT);
        return -1;
    }
    Registry& r = registry();
    std::unique_lock<std::shared_mutex> guard(r.lock);
    try {
        r.entries.assign(entries, entries + count);
    } catch (const std::bad_alloc&) {
        r.entries.clear();
        qvt_error_set(QVT_E_NOMEM);
        return -1;
    }
    for (auto& entry : r.entries) {
        entry.name[sizeof entry.name - 1] = 0;
        if (entry.init)
            entry.init();
    }
    return 0;
}

void qvt_iodrv_term()
{
    Registry& r = registry();
    std::unique_lock<std::shared_mutex> guard(r.lock);
    r.entries.clear();
    r.entries.shrink_to_fit();
}

int qvt_iodrv_get_interface_number(const char* name)
{
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> guard(r.lock);
    if (r.entries.empty()) {
        qvt_error_set(QVT_E_DRV_NONE);
        return -1;
    }
    if (!name)
        return 0;
    for (std::size_t i = 0; i < r.entries.size(); ++i)
        if (std::strcmp(r.entries[i].name, name) == 0)
            return static_cast<int>(i);
    qvt_error_set(QVT_E_DRV_NAME);
    return -1;
}

int qvt_iodrv_mkdir(int n, const char* path)
{
    const int result = withEntry(n, -1, [&](const _qbe_drv_info& d) { return d.mkdir ? d.mkdir(path) : -1; });
    if (result < 0) {
        qvt_error_set(QVT_E_MKDIR);
        return -1;
    }
    return 0;
}

int qvt_iodrv_rmdir(int n, const char* path)
{
    const int result = withEntry(n, -1, [&](const _qbe_drv_info& d) { return d.rmdir ? d.rmdir(path) : -1; });
    if (result < 0) {
        qvt_error_set(QVT_E_REMOVE);
        return -1;
    }
    return 0;
}

qvt_fd qvt_iodrv_create(int n, const char* path)
{
    const qvt_fd fd = withEntry(
        n, qvt_fd(-1), [&](const _qbe_drv_info& d) { return d.create ? d.create(path, QVT_DRV_MODE) : qvt_fd(-1); });
    if (fd < 0) {
        qvt_error_set(QVT_E_CREATE);
        return -1;
    }
    return fd;
}

int qvt_iodrv_remove(int n, const char* path)
{
    const int result = withEntry(n, -1, [&](const _qbe_drv_info& d) { return d.remove ? d.remove(path) : -1; });
    if (result < 0) {
        qvt_error_set(QVT_E_REMOVE);
        return -1;
    }
    return 0;
}

qvt_fd qvt_iodrv_open(int n, const char* path)
{
    const qvt_fd fd = withEntry(
        n, qvt_fd(-1), [&](const _qbe_drv_info& d) { return d.open ? d.open(path, QVT_DRV_MODE) : qvt_fd(-1); });
    if (fd < 0) {
        qvt_error_set(QVT_E_OPEN);
        return -1;
    }
    return fd;
}

void qvt_iodrv_close(int n, qvt_fd fd)
{
    if (fd == -1)
        return;
    static_cast<void>(withEntry(n, 0, [&](const _qbe_drv_info& d) { return d.close ? d.close(fd) : 0; }));
}

std::int64_t qvt_iodrv_seek(int n, qvt_fd fd, std::int64_t offset, int origin)
{
    const std::int64_t position = withEntry(n, std::int64_t(-1),
        [&](const _qbe_drv_info& d) { return d.seek ? d.seek(fd, offset, origin) : std::int64_t(-1); });
    if (position < 0) {
        qvt_error_set(QVT_E_SEEK);
        return -1;
    }
    return position;
}

int qvt_iodrv_read(int n, qvt_fd fd, std::int64_t offset, void* buffer, std::int32_t length)
{
    if (offset < 0 || length < 0) {
        qvt_error_set(QVT_E_SEEK);
        return -1;
    }
    bool seekFailed = false;
    const std::int32_t count = withEntry(n, std::int32_t(-1),
        [&](const _qbe_drv_info& d) { return transfer(d, fd, offset, buffer, length, seekFailed); });
    if (seekFailed) {
        qvt_error_set(QVT_E_SEEK);
        return -1;
    }
    if (count != length) {
        qvt_error_set(QVT_E_READ);
        return -1;
    }
    return 0;
}

int qvt_iodrv_write(int n, qvt_fd fd, std::int64_t offset, const void* data, std::int32_t length, int sync)
{
    if (offset < 0 || length < 0) {
        qvt_error_set(QVT_E_SEEK);
        return -1;
    }
    int code = 0;
    const int found = withEntry(n, -1, [&](const _qbe_drv_info& d) {
        if (d.pwrite) {
            if (d.pwrite(fd, data, length, offset) != length)
                code = QVT_E_WRITE;
            else if (sync && (!d.sync || d.sync(fd) < 0))
                code = QVT_E_WRITE;
            return 0;
        }
        if (!d.seek || !d.write || d.seek(fd, offset, QVT_SEEK_SET) < 0)
            code = QVT_E_SEEK;
        else if (d.write(fd, data, length, sync) != length)
            code = QVT_E_WRITE;
        return 0;
    });
    if (found < 0)
        code = QVT_E_WRITE;
    if (code) {
        qvt_error_set(code);
        return -1;
    }
    return 0;
}

int qvt_iodrv_write_append(int n, qvt_fd fd, const void* data, std::int32_t length)
{
    int code = 0;
    const int found = withEntry(n, -1, [&](const _qbe_drv_info& d) {
        if (!d.seek || !d.write || d.seek(fd, 0, QVT_SEEK_END) < 0)
            code = QVT_E_SEEK;
        else if (d.write(fd, data, length, 0) != length)
            code = QVT_E_WRITE;
        return 0;
    });
    if (found < 0)
        code = QVT_E_WRITE;
    if (code) {
        qvt_error_set(code);
        return -1;
    }
    return 0;
}

int qvt_iodrv_sync(int n, qvt_fd fd)
{
    const int result = withEntry(n, -1, [&](const _qbe_drv_info& d) { return d.sync ? d.sync(fd) : 0; });
    if (result < 0) {
        qvt_error_set(QVT_E_WRITE);
        return -1;
    }
    return 0;
}

int qvt_iodrv_is_file_exist(int n, const char* path)
{
    return withEntry(n, 0, [&](const _qbe_drv_info& d) { return d.is_exist ? d.is_exist(path) : 0; });
}

std::int64_t qvt_iodrv_fsize(int n, qvt_fd fd)
{
    return withEntry(
        n, std::int64_t(-1), [&](const _qbe_drv_info& d) { return d.fsize ? d.fsize(fd) : std::int64_t(-1); });
}

} // namespace qbe
