#include "trackdata/metadata/metadatareader.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cmath>

namespace
{

// Keeps the aspect ratio: the longer side becomes `side` pixels.
QSize scaledToLongerSide(const QSize& size, int side)
{
    if (size.width() >= size.height())
        return QSize(side, std::max(1, static_cast<int>(std::lround(double(size.height()) * side / size.width()))));
    return QSize(std::max(1, static_cast<int>(std::lround(double(size.width()) * side / size.height()))), side);
}

} // namespace

QByteArray MetaDataReader::extractAlbumArt(const TagLib::ByteVector& picture)
{
    QByteArray bytes = QByteArray::fromRawData(picture.data(), static_cast<int>(picture.size()));
    QBuffer input(&bytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    reader.setDecideFormatFromContent(true);

    // Measured from the header before anything is decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
        return QByteArray();
    reader.setScaledSize(scaledToLongerSide(size, kAlbumArtSide));
    const QImage image = reader.read();
    if (image.isNull())
        return QByteArray();

    QByteArray jpeg;
    QBuffer output(&jpeg);
    output.open(QIODevice::WriteOnly);
    if (!image.save(&output, "jpg"))
        return QByteArray();
    return jpeg;
}
