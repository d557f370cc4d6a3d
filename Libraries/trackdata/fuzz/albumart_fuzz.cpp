// libFuzzer target: pictures from tags. Anything larger than 8192 pixels
// either way is refused before decoding; what decodes becomes a JPEG whose
// longer side is 512 pixels.
#include "trackdata/metadata/metadatareader.h"

#include <QCoreApplication>
#include <QImage>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Image plug-ins are found through the application.
    static int argc = 1;
    static char name[] = "albumart_fuzz";
    static char* argv[] = { name, nullptr };
    static QCoreApplication application(argc, argv);
    if (size > (4u << 20))
        return 0;
    const QByteArray art = MetaDataReader::extractAlbumArt(
        TagLib::ByteVector(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size)));
    if (!art.isEmpty()) {
        const QImage image = QImage::fromData(art, "JPG");
        if (image.isNull() || std::max(image.width(), image.height()) != MetaDataReader::kAlbumArtSide)
            std::abort();
    }
    return 0;
}
