#pragma once
// The database engine's lock levels as byte-range locks of a file, in the
// engine's own byte layout (the pending byte at 1 GiB, the reserved byte,
// then the 510-byte shared range), so that other programs using the engine
// on the same file see them. SHARED reads the shared range (passing through
// a read lock on the pending byte, so that a waiting writer keeps new
// readers out), RESERVED writes the reserved byte, EXCLUSIVE writes the
// pending byte and then the whole shared range; a writer that finds readers
// stays PENDING until they are gone. Never waits.

#include "ulvo/file.h"

#include <cstdint>

namespace ulvoDatabaseLockRanges
{

constexpr std::int64_t kPendingByte = 0x40000000;
constexpr std::int64_t kReservedByte = kPendingByte + 1;
constexpr std::int64_t kSharedFirst = kPendingByte + 2;
constexpr std::int64_t kSharedSize = 510;

// The engine's numbering.
enum Level : int { None = 0, Shared = 1, Reserved = 2, Pending = 3, Exclusive = 4 };

// Moves `held` to `level` (None, Shared, Reserved or Exclusive) with the
// file's byte-range locks; `held` tells what was reached, also on BUSY.
ulvoFileLock::LockResult changeLevel(ulvoFile& file, int& held, int level);
// BUSY when another handle or process holds RESERVED or more, SUCCESS when
// none does, FAILED on error.
ulvoFileLock::LockResult testReserved(const ulvoFile& file);

} // namespace ulvoDatabaseLockRanges
