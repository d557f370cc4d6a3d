#include "ulvo/boundeduncompress.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace ulvo
{

namespace
{

// No deflate stream inflates by more than about 1032 to 1: a first buffer of
// this size holds every honest blob, and a false announcement costs no more
// than the stream could ever give.
std::size_t firstBufferSize(std::size_t announced, std::size_t compressed)
{
    const std::size_t ceiling = compressed > (SIZE_MAX - 4096) / 1040 ? SIZE_MAX : compressed * 1040 + 4096;
    return std::min(announced, ceiling);
}

class Inflater
{
public:
    Inflater() { m_ok = inflateInit(&m_stream) == Z_OK; }
    ~Inflater() { inflateEnd(&m_stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool ok() const { return m_ok; }
    z_stream& stream() { return m_stream; }

private:
    z_stream m_stream {};
    bool m_ok = false;
};

UncompressResult refused(UncompressRefusal refusal, std::uint32_t announced)
{
    UncompressResult result;
    result.refusal = refusal;
    result.announced = announced;
    return result;
}

} // namespace

UncompressResult uncompressBounded(const QByteArray& stored, std::size_t maximumSize)
{
    if (stored.isEmpty())
        return UncompressResult();
    if (stored.size() < 4)
        return refused(UncompressRefusal::ShortSizeField, 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(stored.constData());
    const std::uint32_t announced = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16)
        | (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
    if (announced > maximumSize)
        return refused(UncompressRefusal::TooLarge, announced);
    UncompressResult done;
    done.announced = announced;
    if (announced == 0)
        return done;

    const std::size_t compressed = static_cast<std::size_t>(stored.size()) - 4;
    Inflater inflater;
    if (!inflater.ok())
        return refused(UncompressRefusal::NoInflater, announced);
    z_stream& stream = inflater.stream();
    stream.next_in = const_cast<Bytef*>(bytes + 4);
    stream.avail_in = static_cast<uInt>(compressed);

    QByteArray result(static_cast<int>(firstBufferSize(announced, compressed)), Qt::Uninitialized);
    std::size_t produced = 0;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(result.data()) + produced;
        stream.avail_out = static_cast<uInt>(static_cast<std::size_t>(result.size()) - produced);
        const int status = inflate(&stream, Z_NO_FLUSH);
        produced = static_cast<std::size_t>(result.size()) - stream.avail_out;
        if (status == Z_STREAM_END)
            break;
        if (status != Z_OK && status != Z_BUF_ERROR)
            return refused(UncompressRefusal::CorruptStream, announced);
        if (stream.avail_out > 0) // input used up before the stream's end
            return refused(UncompressRefusal::TruncatedStream, announced);
        if (static_cast<std::size_t>(result.size()) == announced) {
            // Full at the announced size: the stream may end here, or say more.
            unsigned char extra = 0;
            stream.next_out = &extra;
            stream.avail_out = 1;
            const int last = inflate(&stream, Z_NO_FLUSH);
            if (last == Z_STREAM_END && stream.avail_out == 1)
                break;
            return refused(
                stream.avail_out == 0 ? UncompressRefusal::BeyondSize : UncompressRefusal::CorruptStream, announced);
        }
        result.resize(static_cast<int>(std::min<std::size_t>(announced, static_cast<std::size_t>(result.size()) * 2)));
    }
    result.resize(static_cast<int>(produced));
    done.bytes = result;
    return done;
}

const char* describe(UncompressRefusal refusal)
{
    switch (refusal) {
    case UncompressRefusal::None:
        return "none";
    case UncompressRefusal::ShortSizeField:
        return "shorter than its size field";
    case UncompressRefusal::TooLarge:
        return "too large";
    case UncompressRefusal::NoInflater:
        return "no inflater";
    case UncompressRefusal::CorruptStream:
        return "corrupt stream";
    case UncompressRefusal::TruncatedStream:
        return "truncated stream";
    case UncompressRefusal::BeyondSize:
        return "inflates beyond its size";
    }
    return "unknown";
}

} // namespace ulvo
