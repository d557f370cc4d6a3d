// libFuzzer target: beat grid blobs as they come from library files, drives
// and peers. A blob either makes a grid that answers every query and edit
// without throwing, or is refused with BeatGridFormatError.
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/beatgrid/beatgridformaterror.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

// A finite number from the last bytes of the input (0 when there are too few).
double numberFrom(const std::uint8_t* data, std::size_t size, std::size_t fromEnd)
{
    if (size < fromEnd + 8)
        return 0.0;
    double value = 0.0;
    std::memcpy(&value, data + size - fromEnd - 8, 8);
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const QByteArray blob = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    try {
        BeatGrid grid(blob);
        const double a = numberFrom(data, size, 0);
        const double b = numberFrom(data, size, 8);
        grid.positionInBeatsToPositionInSamples(a);
        grid.positionInSamplesToPositionInBeats(b);
        grid.getBeatIndexAtPosition(b);
        grid.getTempoInBpmAfterPositionInBeats(a);
        grid.getGridDiscontiuityCheckerForward(a)(b);
        grid.getGridDiscontiuityCheckerBackward(a)(b);
        grid.trackLengthInSeconds();
        grid.getFirstDownBeatOffsetInBeats();
        grid.getMeanTempoInBpm();
        grid.getBeatInfos(b, 280.0);

        const QByteArray written = grid.serialize();
        if (BeatGrid(written).serialize() != written)
            std::abort();

        grid.insertAnchorAtBeatPosition(a);
        grid.deleteAnchorAtBeatPosition(b);
        grid.setTempo(std::fabs(a), false);
        grid.moveDownbeat(b);
        grid.positionInBeatsToPositionInSamples(b);
        BeatGrid(grid.serialize());
        grid.resetToInitialState();
    } catch (const BeatGridFormatError&) {
    }
    return 0;
}
