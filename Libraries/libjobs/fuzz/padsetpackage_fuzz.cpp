// libFuzzer target: a set package read through to its end. Whatever the
// bytes, the reader returns, keeps the state file within its cap and hands
// out only entries that fit in the package.
#include "libjobs/adding/padsetpackagereader.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QBuffer device(&bytes);
    if (!device.open(QIODevice::ReadOnly))
        std::abort();
    const bool clip = size > 0 && (data[0] & 1);
    PadDecksUtils::PadSetPackageReader reader(device, clip ? PadDecksUtils::kClipPackage : PadDecksUtils::kDrumPackage);
    if (reader.readHeader() != PadDecksUtils::PadSetPackageReader::Error::None)
        return 0;
    if (reader.stateFile().size() > PadDecksUtils::PadSetPackageReader::kMaxStateFileBytes)
        std::abort();
    QString name;
    int entries = 0;
    while (reader.nextEntry(name)) {
        if (reader.entryLength() > static_cast<qint64>(size) || ++entries > 16)
            std::abort();
        QByteArray content;
        QBuffer target(&content);
        target.open(QIODevice::WriteOnly);
        if (reader.copyEntry(target) && content.size() > static_cast<int>(size))
            std::abort();
    }
    return 0;
}
