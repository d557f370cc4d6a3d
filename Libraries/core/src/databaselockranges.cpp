#include "ulvo/databaselockranges.h"

namespace ulvoDatabaseLockRanges
{

using LockResult = ulvoFileLock::LockResult;
using RangeLock = ulvoFile::RangeLock;

LockResult changeLevel(ulvoFile& file, int& held, int level)
{
    if (level == held)
        return LockResult::SUCCESS;

    if (level < held) {
        // Down only to Shared or None, as a database's own unlock goes: a
        // lower Reserved would drop every range while saying it holds one.
        if (level != Shared && level != None)
            return LockResult::FAILED;
        if (level == Shared) {
            if (held == Exclusive) {
                if (file.lockRange(RangeLock::SHARED, kSharedFirst, kSharedSize) != LockResult::SUCCESS)
                    return LockResult::FAILED;
            }
            if (file.lockRange(RangeLock::UNLOCK, kPendingByte, 2) != LockResult::SUCCESS)
                return LockResult::FAILED;
        } else {
            if (file.lockRange(RangeLock::UNLOCK, kPendingByte, 2 + kSharedSize) != LockResult::SUCCESS)
                return LockResult::FAILED;
        }
        held = level;
        return LockResult::SUCCESS;
    }

    if (held == None) {
        const LockResult pending = file.lockRange(RangeLock::SHARED, kPendingByte, 1);
        if (pending != LockResult::SUCCESS)
            return pending;
        const LockResult shared = file.lockRange(RangeLock::SHARED, kSharedFirst, kSharedSize);
        const LockResult released = file.lockRange(RangeLock::UNLOCK, kPendingByte, 1);
        if (shared != LockResult::SUCCESS)
            return shared;
        if (released != LockResult::SUCCESS)
            return LockResult::FAILED;
        held = Shared;
        if (level == Shared)
            return LockResult::SUCCESS;
    }

    if (level == Reserved) {
        const LockResult reserved = file.lockRange(RangeLock::EXCLUSIVE, kReservedByte, 1);
        if (reserved == LockResult::SUCCESS)
            held = Reserved;
        return reserved;
    }

    // Exclusive
    if (held < Pending) {
        const LockResult pending = file.lockRange(RangeLock::EXCLUSIVE, kPendingByte, 1);
        if (pending != LockResult::SUCCESS)
            return pending;
        held = Pending;
    }
    const LockResult exclusive = file.lockRange(RangeLock::EXCLUSIVE, kSharedFirst, kSharedSize);
    if (exclusive == LockResult::SUCCESS)
        held = Exclusive;
    return exclusive;
}

LockResult testReserved(const ulvoFile& file)
{
    return file.testRangeLock(RangeLock::EXCLUSIVE, kReservedByte, 1);
}

} // namespace ulvoDatabaseLockRanges
