#pragma once
// The two one-pixel-high data images of a waveform tile, made from the
// track's high-resolution waveform: the band heights (RMS values) and the
// band colour weights (transient values) of each block. A tile starting at
// block s is P pixels wide; pixel i holds block s - 24 + i, so 24 pixels of
// the neighbouring tiles lie on each side of the tile's own P - 48 blocks.
//
// Each pixel's bytes in memory order are (value 0, value 1, value 2,
// presence): the format is RGBA8888, so the shader reads r = value 0 (the
// low band) and the CPU renderer reads the same bytes in the same order.

#include "trackdata/values/tribandcurves.h"
#include "trackdata/values/tribandvalues.h"
#include "trackdata/waveform/waveformdata.h"

#include <QImage>

#include <vector>

namespace tileimages
{

constexpr QImage::Format kFormat = QImage::Format_RGBA8888;

// (1, 1, 1), (1, 1, 1) while the waveform still arrives; once complete, 1
// over the waveform's maximum of each value (a maximum of 0 keeps 1).
WaveformBlockFloat coefficients(const HighResolutionWaveformData& waveform);

// Fills either image (null ones are skipped) with the tile at `tileStart`;
// both must be P x 1 in kFormat, P = `pixelPerTileTexture` (at least 49).
// Pixels past the `blockCount` blocks present stay transparent black.
void fill(int tileStart, int blockCount, const std::vector<WaveformBlockRms>& blocks,
    const WaveformBlockFloat& coefficients, const WaveformBlockInOutCurve& curve, int pixelPerTileTexture,
    QImage* rmsImage, QImage* transientImage);

// A P x 1 image in kFormat, transparent black.
QImage blankImage(int pixelPerTileTexture);

} // namespace tileimages
