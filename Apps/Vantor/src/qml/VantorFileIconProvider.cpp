#include "VantorFileIconProvider.h"

#include "VantorTextureFactory.h"

#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPainter>

VantorFileIconProvider::VantorFileIconProvider()
    : QQuickImageProvider(QQmlImageProviderBase::Texture, QQmlImageProviderBase::ForceAsynchronousImageLoading)
{
}

QQuickTextureFactory* VantorFileIconProvider::requestTexture(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QIcon icon = m_iconProvider.icon(QFileInfo(id));
    if (icon.isNull())
        return nullptr;
    const QSize iconSize(kIconSize, kIconSize);
    if (size)
        *size = iconSize;
    const bool requested = requestedSize.width() >= 0 && requestedSize.height() >= 0;
    QImage image(requested ? requestedSize : iconSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    if (!image.isNull()) {
        QPainter painter(&image);
        icon.paint(&painter, image.rect(), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    }
    return new VantorTextureFactory(image, requestedSize);
}
