// libFuzzer target: the journal of the drive conversion's moves as anyone
// may write it on a drive. Nothing may crash; every entry comes from one
// whole line of three fields with both paths named.
#include "../src/zvxmovejournal.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const std::vector<zvxconvert::MoveJournal::Entry> entries = zvxconvert::MoveJournal::parse(bytes);
    if (entries.size() > static_cast<std::size_t>(bytes.count('\n')))
        __builtin_trap();
    for (const zvxconvert::MoveJournal::Entry& entry : entries)
        if (entry.from.isEmpty() || entry.to.isEmpty())
            __builtin_trap();
    return 0;
}
