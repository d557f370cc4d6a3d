// libFuzzer target: the journal of tag edits kept for files in use. Bytes
// are taken whole or refused with a reason, never in part; what is taken
// reads back the same once written again.
#include "library/librarycontrol/kepttagjournal.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const KeptTagJournal::Read read = KeptTagJournal::parse(bytes);
    if (!read.problem.isEmpty() && !read.edits.empty())
        std::abort();
    if (read.edits.size() > KeptTagJournal::kMostEdits)
        std::abort();
    if (read.problem.isEmpty()) {
        const KeptTagJournal::Read again = KeptTagJournal::parse(KeptTagJournal::serialize(read.edits));
        if (!again.problem.isEmpty() || !(again.edits == read.edits))
            std::abort();
    }
    return 0;
}
