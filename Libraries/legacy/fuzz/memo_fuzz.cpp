// A memo file as a drive may hold it, damaged in any way: read into a
// record, then updated from that record and from another one, in memory as
// the writer would change the file. Only warnings may come of it, and an
// update must leave a memo that reads to its end.
#include "legacy/memofile.h"

#include <cstdint>
#include <cstdlib>

namespace
{

void update(const std::vector<std::uint8_t>& old, const Legacy::Track& track)
{
    const Legacy::MemoUpdate plan = Legacy::planMemoUpdate(old.data(), old.size(), track);
    std::vector<std::uint8_t> bytes = old;
    Legacy::applyMemoUpdate(bytes, plan);
    if (plan.result == Legacy::MemoWrite::Refused) {
        if (bytes != old)
            std::abort();
        return;
    }
    Legacy::Track back;
    if (Legacy::analyzeMemoData(bytes.data(), bytes.size(), back) != Legacy::MemoRead::Complete)
        std::abort();
    // Writing the same record again changes nothing more.
    const Legacy::MemoUpdate again = Legacy::planMemoUpdate(bytes.data(), bytes.size(), track);
    if (again.result != Legacy::MemoWrite::Updated)
        std::abort();
    std::vector<std::uint8_t> twice = bytes;
    Legacy::applyMemoUpdate(twice, again);
    if (twice != bytes)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Legacy::Track read;
    static_cast<void>(Legacy::analyzeMemoData(data, size, read));
    const std::vector<std::uint8_t> old(data, data + size);
    update(old, read);
    Legacy::Track other;
    static_cast<void>(other.setCuePoint(0, 1000));
    other.beatPoints().addBeat(500, 1280);
    update(old, other);
    return 0;
}
