// libFuzzer target: iTunes library files as another program (or anyone)
// writes them, read from a memory file by the library reader. Nothing may
// crash, hang or grow without bound; every entry handed out keeps to the
// reader's limits, and a failed read names a line.
#include "foreign/formats/ituneslibraryreader.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>

namespace
{

constexpr int kMaxValueLength = 512;

class CheckingVisitor : public foreign::itunes::LibraryVisitor
{
public:
    void track(foreign::itunes::TrackEntry&& entry) override
    {
        for (const auto& text : { entry.name, entry.artist, entry.album, entry.genre })
            if (text && text->size() > kMaxValueLength)
                __builtin_trap();
        if (entry.rating && (*entry.rating < 0 || *entry.rating > 100))
            __builtin_trap();
    }
    void playlist(foreign::itunes::PlaylistEntry&& entry) override
    {
        if (entry.name.size() > kMaxValueLength)
            __builtin_trap();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return 0;
    foreign::itunes::ReaderLimits limits;
    limits.maxValueLength = kMaxValueLength;
    limits.maxDepth = 16;
    foreign::itunes::LibraryReader reader(limits);
    CheckingVisitor visitor;
    const auto result = reader.read(buffer, visitor);
    if (result == foreign::itunes::LibraryReader::Result::Failed && !reader.error().startsWith(QLatin1String("line ")))
        __builtin_trap();
    return 0;
}
