#pragma once
// Album art of library tracks for "image://vantor/<universal id>[/<art hash>]".
// Runs on the QML engine's image-loading thread. Missing or broken art is a
// black picture of the requested size; without a librarian there is none.

#include <QQuickImageProvider>

#include <QImage>

#include <memory>
#include <vector>

namespace librarian
{
class Librarian;
}

class VantorImageProvider : public QQuickImageProvider
{
public:
    explicit VantorImageProvider(std::shared_ptr<librarian::Librarian>& librarian);

    QQuickTextureFactory* requestTexture(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The universal id at the start of an image id: the text before its last
    // "/" (or all of it) as a decimal number; 0 when it is none.
    static long long universalIdOf(const QString& id);
    // The picture in stored album-art bytes; null when they are no picture or
    // one larger than the library keeps (measured before decoding).
    static QImage decodeAlbumArt(const std::vector<unsigned char>& bytes);

private:
    std::shared_ptr<librarian::Librarian> m_librarian;
};
