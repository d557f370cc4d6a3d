// libFuzzer target: quick-cue blobs from library files and drives. A blob is
// read whole or refused with std::length_error, keeping the old cues; an
// accepted one writes back to the same bytes up to the names' cut.
#include "trackdata/cues/cuedata.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    const QByteArray blob = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    CueData cues(8);
    cues.setQuickCueName(0, "kept");
    const QByteArray before = cues.serialize();
    try {
        cues.deserialize(blob, 8);
    } catch (const std::length_error&) {
        if (cues.serialize() != before)
            std::abort();
        return 0;
    }
    const QByteArray written = cues.serialize();
    CueData again(8);
    again.deserialize(written, 8);
    if (again.serialize() != written)
        std::abort();
    return 0;
}
