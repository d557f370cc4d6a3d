// libFuzzer target: a Serato crate list ("neworder.pref") as anyone may
// write it. Nothing may crash; no name may be longer than its line, and a
// name refused by the check never reaches a file path.
#include "foreign/formats/seratodatabase.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const SeratoDB::CrateList list = SeratoDB::parseCrateList(data, size);
    std::size_t bytes = list.firstLine.size();
    for (const std::string& name : list.names) {
        bytes += name.size();
        if (SeratoDB::isSafeCrateName(name)
            && (name.find('/') != std::string::npos || name.find("..") != std::string::npos))
            __builtin_trap();
    }
    // UTF-8 takes at most 3 bytes for each 2-byte unit (a pair: 4 for 4), plus a NUL mark per name.
    if (bytes > size * 2 + list.names.size())
        __builtin_trap();
    return 0;
}
