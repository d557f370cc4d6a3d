// libFuzzer target: album art brought to the standard size. Anything larger
// than 8192 pixels either way is refused before decoding and left untouched;
// what is scaled becomes a PNG no larger than 256 x 256.
#include "library/libraryaccess/databaseutilities.h"

#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Image plug-ins are found through the application.
    static int argc = 1;
    static char name[] = "albumartscaling_fuzz";
    static char* argv[] = { name, nullptr };
    static QCoreApplication application(argc, argv);
    if (size > (4u << 20))
        return 0;
    const std::vector<unsigned char> original(data, data + size);
    std::vector<unsigned char> bytes = original;
    const bool accepted = DatabaseUtilities::scaleImageToStandardSize(bytes);
    if (!accepted && bytes != original)
        std::abort();
    if (accepted && bytes != original) {
        const QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "PNG");
        if (image.isNull() || image.width() > DatabaseUtilities::kStandardAlbumArtSide
            || image.height() > DatabaseUtilities::kStandardAlbumArtSide)
            std::abort();
    }
    return 0;
}
