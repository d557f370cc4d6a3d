#pragma once
// The part of a tile texture that a tile's quad shows: the border columns
// that repeat the neighbouring blocks are cut off left and right.

#include <QRectF>

class QSGTexture;

namespace tiletexture
{

// For a texture whose normalised sub-rectangle is `subRect` under a quad
// `quadWidth` pixels wide.
QRectF interiorRect(const QRectF& subRect, qreal quadWidth);
// (0, 0, 1, 1) without a texture.
QRectF interiorRect(const QSGTexture* texture, qreal quadWidth);

} // namespace tiletexture
