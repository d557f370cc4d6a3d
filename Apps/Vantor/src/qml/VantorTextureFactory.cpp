#include "VantorTextureFactory.h"

#include <QQuickWindow>

VantorTextureFactory::VantorTextureFactory(const QImage& image, const QSize& requestedSize)
    : m_image(image)
    , m_requestedSize(requestedSize)
{
}

bool VantorTextureFactory::hasRequestedSize() const
{
    return m_requestedSize.width() >= 0 && m_requestedSize.height() >= 0;
}

QSGTexture* VantorTextureFactory::createTexture(QQuickWindow* window) const
{
    if (!hasRequestedSize())
        return window->createTextureFromImage(m_image);
    return window->createTextureFromImage(
        m_image.scaled(m_requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QSize VantorTextureFactory::textureSize() const
{
    return hasRequestedSize() ? m_requestedSize : m_image.size();
}

int VantorTextureFactory::textureByteCount() const
{
    const QSize size = textureSize();
    return size.width() * size.height() * 3;
}

QImage VantorTextureFactory::image() const
{
    return m_image;
}
