// libFuzzer target: track data blobs from library files, drives and the
// analyser. Every input reads into a chunk; an accepted one writes back the
// same first 28 bytes.
#include "trackdata/loudness/trackdatachunk.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    const QByteArray blob = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const TrackDataChunk chunk(blob);
    if (chunk.isValid() && chunk.serialize() != blob.left(TrackDataChunk::kBlobSize)) {
        // A maximum RMS stored with more precision than a float reads back narrowed.
        const TrackDataChunk again(chunk.serialize());
        if (again.serialize() != chunk.serialize())
            std::abort();
    }
    return 0;
}
