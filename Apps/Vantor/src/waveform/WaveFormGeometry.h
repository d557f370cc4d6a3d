#pragma once
// The deck waveform's view geometry for one frame: screen pixels per block,
// the block at the zero line, the tiles needed across the width and the
// transform that places block b at x = width * zero + scale * (b - block).
// A width, zoom, amount of seconds, sample rate or samples per block that is
// not a finite number above 0 gives no geometry (nothing is drawn).

#include <QMatrix4x4>

namespace waveformgeometry
{

struct Input {
    double width = 0.0;
    float zoom = 1.0f;
    float secondsVisible = 20.0f;
    float sampleRate = 44100.0f;
    double samplesPerBlock = 0.0;
    int tileSize = 976;
    double anchor = 0.0; // the sample position at the zero line
    float zeroPosition = 0.5f;
};

struct Geometry {
    bool valid = false;
    float scale = 0.0f; // screen pixels per block
    double blockPosition = 0.0; // the anchor in blocks
    int anchorTileStart = 0;
    int visibleTiles = 0;
    int firstBlock = 0;
    int endBlock = 0;
    QMatrix4x4 matrix;
};

// More tiles across the view than this is a view of no use: no geometry.
constexpr int kMaxVisibleTiles = 4096;

Geometry compute(const Input& input);

} // namespace waveformgeometry
