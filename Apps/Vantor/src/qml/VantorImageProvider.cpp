#include "VantorImageProvider.h"

#include "VantorTextureFactory.h"

#include "library/libraryaccess/databaseutilities.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageReader>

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

QImage VantorImageProvider::decodeAlbumArt(const std::vector<unsigned char>& bytes)
{
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return {};
    QByteArray data
        = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    QBuffer input(&data);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    // Art can come from another computer's library: measured from the header
    // first, so that a hostile picture is never decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > DatabaseUtilities::kMaxAlbumArtSide
        || size.height() > DatabaseUtilities::kMaxAlbumArtSide)
        return {};
    QImage image;
    return reader.read(&image) ? image : QImage();
}

QQuickTextureFactory* VantorImageProvider::requestTexture(const QString& id, QSize* size, const QSize& requestedSize)
{
    if (!m_librarian)
        return nullptr;
    const std::shared_ptr<librarian::Track> track = m_librarian->getTrackByUniversalId(universalIdOf(id));
    if (track && track->hasAlbumArt()) {
        const QImage image = decodeAlbumArt(track->getAlbumArt());
        if (!image.isNull()) {
            if (size)
                *size = image.size();
            return new VantorTextureFactory(image, requestedSize);
        }
    }
    QImage black(requestedSize, QImage::Format_ARGB32_Premultiplied);
    black.fill(QColor(Qt::black));
    return new VantorTextureFactory(black, requestedSize);
}
