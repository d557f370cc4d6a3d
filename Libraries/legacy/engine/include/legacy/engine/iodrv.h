#pragma once
// The engine's road to files: a table of file operations registered under a
// name. Every file and folder operation of the engine goes through the
// registry by interface number; failures become engine error codes.

#include <cstdint>

namespace qbe
{

using qvt_fd = std::int64_t; // -1: no file

// One driver entry. The positional transfers and the sync operation come
// after the classic fields; a driver without them gets seek-then-transfer.
struct _qbe_drv_info {
    char name[32];
    void (*init)();
    int (*mkdir)(const char* path);
    int (*rmdir)(const char* path);
    qvt_fd (*create)(const char* path, int mode);
    int (*remove)(const char* path);
    qvt_fd (*open)(const char* path, int mode);
    int (*close)(qvt_fd fd);
    std::int32_t (*read)(qvt_fd fd, void* buffer, std::int32_t length);
    std::int32_t (*write)(qvt_fd fd, const void* data, std::int32_t length, int sync);
    std::int64_t (*seek)(qvt_fd fd, std::int64_t offset, int origin);
    int (*is_exist)(const char* path);
    std::int64_t (*fsize)(qvt_fd fd);
    // Transfers of exactly length bytes at offset (fewer only at the end of
    // the file or on failure, -1 on failure).
    std::int32_t (*pread)(qvt_fd fd, void* buffer, std::int32_t length, std::int64_t offset);
    std::int32_t (*pwrite)(qvt_fd fd, const void* data, std::int32_t length, std::int64_t offset);
    // Flushes the file to its device: 0, else negative.
    int (*sync)(qvt_fd fd);
};

// Seek origins of the engine.
enum : int { QVT_SEEK_CUR = 0, QVT_SEEK_SET = 1, QVT_SEEK_END = 2 };

// The mode the engine passes to create and open.
constexpr int QVT_DRV_MODE = 19;

[[nodiscard]] int qvt_iodrv_init(const _qbe_drv_info* entries, int count);
void qvt_iodrv_term();
[[nodiscard]] int qvt_iodrv_get_interface_number(const char* name);
[[nodiscard]] int qvt_iodrv_mkdir(int n, const char* path);
[[nodiscard]] int qvt_iodrv_rmdir(int n, const char* path);
[[nodiscard]] qvt_fd qvt_iodrv_create(int n, const char* path);
[[nodiscard]] int qvt_iodrv_remove(int n, const char* path);
[[nodiscard]] qvt_fd qvt_iodrv_open(int n, const char* path);
void qvt_iodrv_close(int n, qvt_fd fd);
[[nodiscard]] std::int64_t qvt_iodrv_seek(int n, qvt_fd fd, std::int64_t offset, int origin);
[[nodiscard]] int qvt_iodrv_read(int n, qvt_fd fd, std::int64_t offset, void* buffer, std::int32_t length);
[[nodiscard]] int qvt_iodrv_write(
    int n, qvt_fd fd, std::int64_t offset, const void* data, std::int32_t length, int sync);
[[nodiscard]] int qvt_iodrv_write_append(int n, qvt_fd fd, const void* data, std::int32_t length);
// Flushes a file to its device: 0, else -1 with 5 (a failed sync is a failed write).
[[nodiscard]] int qvt_iodrv_sync(int n, qvt_fd fd);
[[nodiscard]] int qvt_iodrv_is_file_exist(int n, const char* path);
[[nodiscard]] std::int64_t qvt_iodrv_fsize(int n, qvt_fd fd);

} // namespace qbe
