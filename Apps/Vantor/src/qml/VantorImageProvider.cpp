#include "VantorImageProvider.h"

#include "VantorTextureFactory.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include <QColor>
#include <QImage>

#include <limits>

VantorImageProvider::VantorImageProvider(std::shared_ptr<librarian::Librarian>& librarian)
    : QQuickImageProvider(QQmlImageProviderBase::Texture, QQmlImageProviderBase::ForceAsynchronousImageLoading)
    , m_librarian(librarian)
{
}

long long VantorImageProvider::universalIdOf(const QString& id)
{
    const int slash = id.lastIndexOf(QLatin1Char('/'));
    bool ok = false;
    // Universal ids use all 64 bits of the library's id column.
    const qulonglong number = (slash < 0 ? id : id.left(slash)).toULongLong(&ok);
    if (!ok || number > static_cast<qulonglong>(std::numeric_limits<long long>::max()))
        return 0;
    return static_cast<long long>(number);
}

QQuickTextureFactory* VantorImageProvider::requestTexture(const QString& id, QSize* size, const QSize& requestedSize)
{
    if (!m_librarian)
        return nullptr;
    const std::shared_ptr<librarian::Track> track = m_librarian->getTrackByUniversalId(universalIdOf(id));
    if (track && track->hasAlbumArt()) {
        const librarian::Bytes art = track->getAlbumArt();
        QImage image;
        if (image.loadFromData(art.data(), static_cast<int>(art.size()))) {
            if (size)
                *size = image.size();
            return new VantorTextureFactory(image, requestedSize);
        }
    }
    QImage black(requestedSize, QImage::Format_ARGB32_Premultiplied);
    black.fill(QColor(Qt::black));
    return new VantorTextureFactory(black, requestedSize);
}
