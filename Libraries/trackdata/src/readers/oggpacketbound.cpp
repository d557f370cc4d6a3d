#include "readers/oggpacketbound.h"

#include "metadata/picturebounds.h"
#include "metadata/readonlyview.h"
#include "trackdata/readers/fileformats.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace trackdata::ogg
{

PacketWalk::PacketWalk()
{
    ogg_sync_init(&m_sync);
    m_streams.reserve(kMaxStreams);
}

PacketWalk::~PacketWalk()
{
    ogg_sync_clear(&m_sync);
}

void PacketWalk::jump()
{
    ogg_sync_reset(&m_sync);
    m_streams.clear();
}

bool PacketWalk::take(const char* bytes, std::int64_t count)
{
    // The sync holds no more than the page it is in: it is handed the bytes
    // in pieces no larger than a page.
    constexpr std::int64_t kPiece = 65536;
    while (!m_overrun && count > 0) {
        const std::int64_t piece = std::min(count, kPiece);
        char* to = ogg_sync_buffer(&m_sync, static_cast<long>(piece));
        if (!to) {
            m_overrun = true;
            break;
        }
        std::memcpy(to, bytes, static_cast<std::size_t>(piece));
        ogg_sync_wrote(&m_sync, static_cast<long>(piece));
        bytes += piece;
        count -= piece;
        ogg_page page;
        int result = 0;
        while (!m_overrun && (result = ogg_sync_pageout(&m_sync, &page)) != 0)
            if (result > 0)
                walkPage(page);
    }
    return !m_overrun;
}

PacketWalk::Stream* PacketWalk::streamOf(int serial)
{
    const auto found
        = std::find_if(m_streams.begin(), m_streams.end(), [serial](const Stream& s) { return s.serial == serial; });
    if (found != m_streams.end())
        return &*found;
    if (m_streams.size() >= kMaxStreams) {
        // A stream with no packet open has nothing to bound.
        const auto idle = std::find_if(m_streams.begin(), m_streams.end(), [](const Stream& s) { return s.open == 0; });
        if (idle == m_streams.end())
            return nullptr;
        m_streams.erase(idle);
    }
    m_streams.push_back(Stream { serial, 0, false });
    return &m_streams.back();
}

void PacketWalk::walkPage(const ogg_page& page)
{
    Stream* stream = streamOf(ogg_page_serialno(&page));
    if (!stream) {
        m_overrun = true;
        return;
    }
    if (ogg_page_bos(&page)) {
        stream->open = 0;
        stream->inHeaders = true;
    }
    const std::int64_t bound = stream->inHeaders ? pictures::kMaxOggHeaderBytes : kMaxAudioPacketBytes;
    const int segments = page.header[26];
    bool ended = false;
    for (int i = 0; i < segments; ++i) {
        const unsigned char value = page.header[27 + i];
        stream->open += value;
        if (stream->open > bound) {
            m_overrun = true;
            return;
        }
        if (value < 255) {
            stream->open = 0;
            ended = true;
        }
    }
    // A page that ends a packet and tells a position is audio: what
    // follows it is bound as audio.
    const ogg_int64_t granule = ogg_page_granulepos(&page);
    if (ended && granule != 0 && granule != -1)
        stream->inHeaders = false;
}

namespace
{

// The file through a walk of its pages: reads pass on as they are until a
// packet runs past its bound, then fail.
class PacketBoundedFile final : public ReadOnlyView
{
public:
    explicit PacketBoundedFile(const ulvo::refptr<ulvoFile>& inner)
        : ReadOnlyView(inner, inner->length())
    {
    }

    std::int64_t read(char* buffer, std::int64_t count) override
    {
        if (count < 0 || m_walk.overrun())
            return -1;
        if (count == 0 || m_position >= m_length)
            return 0;
        if (m_position != m_walked)
            m_walk.jump();
        const std::int64_t got = inner().readAt(buffer, std::min(count, m_length - m_position), m_position);
        if (got <= 0)
            return got;
        if (!m_walk.take(buffer, got)) {
            qCWarning(log_ulvo_fileformats).noquote()
                << QStringLiteral("%1 in %2: its stream's audio was refused from there on")
                       .arg(QString::fromStdString(refusal()), QString::fromStdString(fileName()));
            return -1;
        }
        m_position += got;
        m_walked = m_position;
        return got;
    }

    std::string refusal() const
    {
        if (!m_walk.overrun())
            return {};
        return QStringLiteral("an Ogg packet past the decoder's bound (%1 MiB of audio, %2 MiB of headers)")
            .arg(kMaxAudioPacketBytes >> 20)
            .arg(pictures::kMaxOggHeaderBytes >> 20)
            .toStdString();
    }

private:
    PacketWalk m_walk;
    std::int64_t m_walked = 0;
};

} // namespace

ulvo::refptr<ulvoFile> packetBoundedView(const ulvo::refptr<ulvoFile>& file)
{
    if (!file || !file->canRead())
        return file;
    return ulvo::refptr<ulvoFile>(new PacketBoundedFile(file));
}

std::string refusalOf(const ulvoFile& view)
{
    const auto* bounded = dynamic_cast<const PacketBoundedFile*>(&view);
    return bounded ? bounded->refusal() : std::string();
}

} // namespace trackdata::ogg
