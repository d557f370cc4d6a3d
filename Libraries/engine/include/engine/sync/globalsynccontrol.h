#pragma once
// The tempo every synchronised deck follows, and the global clock that the
// engine advances once per audio block.

#include "engine/sync/globalsyncable.h"

class GlobalSyncControl
{
public:
    // The range of tempos, in beats per minute, a user may set.
    static const double kMinUserEditableTempo;
    static const double kMaxUserEditableTempo;

    // Any thread: the clock is made at construction and never replaced.
    const ulvo::refptr<GlobalSyncable>& globalSyncable() const noexcept { return m_syncable; }

private:
    const ulvo::refptr<GlobalSyncable> m_syncable { new GlobalSyncable };
};
