#include "TileTextureRect.h"

#include "WaveFormItem.h"

#include <QSGTexture>

namespace tiletexture
{

QRectF interiorRect(const QRectF& subRect, qreal quadWidth)
{
    const float share = static_cast<float>(subRect.width() / (quadWidth + WaveFormItem::kTileBorderInPixel));
    const qreal border = (WaveFormItem::kTileBorderInPixel * 0.5f) * share;
    return QRectF(subRect.x() + border, subRect.y(), subRect.width() - 2 * border, subRect.height());
}

QRectF interiorRect(const QSGTexture* texture, qreal quadWidth)
{
    if (!texture)
        return QRectF(0, 0, 1, 1);
    return interiorRect(texture->normalizedTextureSubRect(), quadWidth);
}

} // namespace tiletexture
