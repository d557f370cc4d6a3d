// libFuzzer target: stored album art decoded for the interface. Pictures
// larger than the library keeps are refused from their header; nothing
// crashes and nothing larger is ever decoded.
#include "qml/VantorImageProvider.h"

#include "library/libraryaccess/databaseutilities.h"

#include "testsupport/fuzzqtapplication.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (4u << 20))
        return 0;
    const QImage image = VantorImageProvider::decodeAlbumArt(std::vector<unsigned char>(data, data + size));
    if (!image.isNull()
        && (image.width() > DatabaseUtilities::kMaxAlbumArtSide
            || image.height() > DatabaseUtilities::kMaxAlbumArtSide))
        std::abort();
    return 0;
}
