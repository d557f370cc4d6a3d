#pragma once
// Hands a picture made by an image provider to the scene graph, scaled to
// the size the interface asked for when it asked for one.

#include <QImage>
#include <QQuickTextureFactory>
#include <QSize>

class VantorTextureFactory : public QQuickTextureFactory
{
    Q_OBJECT

public:
    VantorTextureFactory(const QImage& image, const QSize& requestedSize);

    QSGTexture* createTexture(QQuickWindow* window) const override;
    // The requested size when there is one, else the picture's.
    QSize textureSize() const override;
    // At 3 bytes a pixel, for the engine's texture cache.
    int textureByteCount() const override;
    QImage image() const override;

private:
    // Both width and height 0 or more.
    bool hasRequestedSize() const;

    QImage m_image;
    QSize m_requestedSize;
};
