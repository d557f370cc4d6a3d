#pragma once
// The file primitives of the driver "fio": thin wrappers over the POSIX file
// calls. Files are opened close-on-exec; transfers retry interruptions and
// short counts; a failed write or sync is a failure.

#include "legacy/engine/iodrv.h"

#include <cstdint>

namespace fio
{

using qbe::qvt_fd;

// Creates every missing folder along the path (0755); always 0.
int mkdirfunc(const char* path);
int f_mkdir(const char* path);
int f_rmdir(const char* path);
// Opens for reading and writing, creating the file (0644) when missing;
// an existing file keeps its contents.
qvt_fd f_create(const char* path, int mode);
int f_remove(const char* path);
qvt_fd f_open(const char* path, int mode);
int f_close(qvt_fd fd);
// Reads until length bytes or the end of the file; -1 on failure.
std::int32_t f_read(qvt_fd fd, void* buffer, std::int32_t length);
// Writes all length bytes (then syncs when asked): length, or -1.
std::int32_t f_write(qvt_fd fd, const void* data, std::int32_t length, int sync);
// Origins 0 current, 1 start, 2 end; anything else -1 without a call.
std::int64_t f_seek(qvt_fd fd, std::int64_t offset, int origin);
int f_is_exist(const char* path);
// The whole size in bytes, or -1.
std::int64_t f_get_size(qvt_fd fd);
std::int32_t f_pread(qvt_fd fd, void* buffer, std::int32_t length, std::int64_t offset);
std::int32_t f_pwrite(qvt_fd fd, const void* data, std::int32_t length, std::int64_t offset);
int f_sync(qvt_fd fd);

// The entry "fio" with these operations.
qbe::_qbe_drv_info entry();

} // namespace fio
