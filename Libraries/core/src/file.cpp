#include "ulvo/file.h"

std::int64_t ulvoFile::readAt(char* buffer, std::int64_t count, std::int64_t offset)
{
    return seek(offset) ? read(buffer, count) : -1;
}

std::int64_t ulvoFile::writeAt(const char* buffer, std::int64_t count, std::int64_t offset)
{
    return seek(offset) ? write(buffer, count) : -1;
}

ulvoFileLock::LockResult ulvoFile::lockRange(RangeLock, std::int64_t, std::int64_t)
{
    return ulvoFileLock::LockResult::FAILED;
}

ulvoFileLock::LockResult ulvoFile::testRangeLock(RangeLock, std::int64_t, std::int64_t) const
{
    return ulvoFileLock::LockResult::FAILED;
}
