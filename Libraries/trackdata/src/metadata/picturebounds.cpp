#include "metadata/picturebounds.h"

#include "trackdata/metadata/metadatalogging.h"
#include "metadata/readonlyview.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace trackdata::pictures
{

namespace
{

// ID3v2 tags one after another at the start of a file, and the frames,
// blocks and chunks walked: a file of more is taken as it is from there.
constexpr int kMostTags = 8;
constexpr int kMostParts = 1 << 16;
// A FLAC block of no kind the reader takes (an application's, a seek table,
// a cue sheet) is kept up to this size.
constexpr std::int64_t kMaxOtherBlockBytes = std::int64_t(1) << 20;

class Bytes
{
public:
    Bytes(const ReadAt& read, std::int64_t length)
        : m_read(read)
        , m_length(length)
    {
    }
    std::int64_t length() const { return m_length; }
    bool get(std::int64_t at, char* to, std::int64_t count) const
    {
        return at >= 0 && count >= 0 && at <= m_length - count && m_read(at, to, count);
    }
    template <std::size_t N> std::optional<std::array<unsigned char, N>> take(std::int64_t at) const
    {
        std::array<unsigned char, N> bytes {};
        if (!get(at, reinterpret_cast<char*>(bytes.data()), static_cast<std::int64_t>(N)))
            return std::nullopt;
        return bytes;
    }

private:
    const ReadAt& m_read;
    const std::int64_t m_length;
};

std::uint32_t bigEndian(const unsigned char* b, int n)
{
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i)
        value = value << 8 | b[i];
    return value;
}

std::uint32_t littleEndian32(const unsigned char* b)
{
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

std::optional<std::uint32_t> synchsafe(const unsigned char* b)
{
    if ((b[0] | b[1] | b[2] | b[3]) & 0x80)
        return std::nullopt;
    return std::uint32_t(b[0]) << 21 | std::uint32_t(b[1]) << 14 | std::uint32_t(b[2]) << 7 | std::uint32_t(b[3]);
}

QByteArray synchsafeBytes(std::uint32_t value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (7 * (3 - i))) & 0x7F);
    return bytes;
}

QByteArray sizeBytes(std::uint32_t value, bool little)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[little ? i : 3 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

bool isFrameId(const unsigned char* id, int n)
{
    for (int i = 0; i < n; ++i)
        if (!((id[i] >= 'A' && id[i] <= 'Z') || (id[i] >= '0' && id[i] <= '9')))
            return false;
    return true;
}

QString sizeText(std::int64_t bytes)
{
    return QStringLiteral("%1 bytes").arg(bytes);
}

void append(std::vector<Piece>& pieces, std::int64_t from, std::int64_t length)
{
    if (length <= 0)
        return;
    if (!pieces.empty() && pieces.back().from >= 0 && pieces.back().from + pieces.back().length == from)
        pieces.back().length += length;
    else
        pieces.push_back({ from, length, {} });
}

void append(std::vector<Piece>& pieces, QByteArray own)
{
    if (!own.isEmpty())
        pieces.push_back({ -1, own.size(), std::move(own) });
}

// A FLAC metadata block's header: its kind, whether it is the last, its length.
QByteArray blockHeader(int type, bool last, std::int64_t length)
{
    QByteArray header(4, '\0');
    header[0] = static_cast<char>(type | (last ? 0x80 : 0));
    for (int b = 0; b < 3; ++b)
        header[1 + b] = static_cast<char>((length >> (8 * (2 - b))) & 0xFF);
    return header;
}

// Which pictures a walk keeps: the first within its bound (the tag reader),
// none only when they hold more than kMaxPictureBytes (a decoder, which
// then reads the same bytes as before for every other file), or none (no
// reader takes them).
enum class Taken { First, NoneWhenMany, None };

Taken takenFor(Keep keep)
{
    return keep == Keep::FirstPicture ? Taken::First : Taken::NoneWhenMany;
}

// Which parts of a tag are kept, one part after the other: a picture as
// `Taken` says, the first and within kMaxPictureBytes; any other part
// within kMaxTagPartBytes. What goes past a bound is told.
class PartKeeper
{
public:
    PartKeeper(Taken taken, bool& seenPicture, std::vector<QString>& passedOver, const char* otherPart)
        : m_taken(taken)
        , m_seenPicture(seenPicture)
        , m_passedOver(passedOver)
        , m_otherPart(otherPart)
    {
    }
    PartKeeper(Keep keep, bool& seenPicture, std::vector<QString>& passedOver, const char* otherPart)
        : PartKeeper(takenFor(keep), seenPicture, passedOver, otherPart)
    {
    }
    // `counted`: what the part adds to the pictures a decoder would hold.
    bool keeps(bool picture, std::int64_t size, std::int64_t counted)
    {
        if (!picture) {
            if (size <= kMaxTagPartBytes)
                return true;
            m_passedOver.push_back(QStringLiteral("%1 of %2").arg(QLatin1String(m_otherPart), sizeText(size)));
            return false;
        }
        if (!m_seenPicture && size > kMaxPictureBytes)
            m_passedOver.push_back(QStringLiteral("a picture of %1").arg(sizeText(size)));
        const bool kept = m_taken == Taken::First && !m_seenPicture && size <= kMaxPictureBytes;
        m_seenPicture = true;
        m_pictures += counted;
        return kept;
    }
    // A decoder reads the pictures of a tag that holds few of them.
    bool decoderTakesPictures() const { return m_taken == Taken::NoneWhenMany && m_pictures <= kMaxPictureBytes; }

private:
    const Taken m_taken;
    bool& m_seenPicture;
    std::vector<QString>& m_passedOver;
    const char* const m_otherPart;
    std::int64_t m_pictures = 0;
};

// One frame of an ID3v2 tag as walked.
struct Frame {
    std::int64_t at = 0;
    std::int64_t total = 0; // header and body
    bool picture = false;
    bool kept = true;
};

// The size of the ID3v2.4 frame at `at`: synchsafe as the version says, or
// plain as some writers wrote it, whichever leads to the next frame (or the
// end of the frames).
std::optional<std::uint32_t> frameSize24(const Bytes& bytes, std::int64_t at, std::int64_t end, const unsigned char* b)
{
    const std::optional<std::uint32_t> safe = synchsafe(b);
    const std::uint32_t plain = bigEndian(b, 4);
    const auto leads = [&](std::uint32_t size) {
        const std::int64_t next = at + 10 + size;
        if (next == end)
            return true;
        const auto id = bytes.take<4>(next);
        return next < end && id && ((*id)[0] == 0 || isFrameId(id->data(), 4));
    };
    if (safe && leads(*safe))
        return safe;
    if (leads(plain))
        return plain;
    return safe ? safe : std::optional<std::uint32_t>(plain);
}

// The view's pieces of the ID3v2 tag at `at` (inside [at, limit)), added to
// `pieces`; its end in `tagEnd`; whether anything was left out in `changed`.
// False when there is no tag the walk takes at `at`.
bool planId3(const Bytes& bytes, std::int64_t at, std::int64_t limit, Keep keep, bool& seenPicture,
    std::vector<Piece>& pieces, std::vector<QString>& passedOver, std::int64_t& tagEnd, bool& changed)
{
    const auto header = bytes.take<10>(at);
    if (!header || std::memcmp(header->data(), "ID3", 3) != 0)
        return false;
    const int version = (*header)[3];
    const int flags = (*header)[5];
    const std::optional<std::uint32_t> size = synchsafe(header->data() + 6);
    if (version < 2 || version > 4 || !size)
        return false;
    const std::int64_t framesEnd = at + 10 + *size;
    const std::int64_t end = framesEnd + (version == 4 && (flags & 0x10) ? 10 : 0);
    if (end > limit)
        return false;
    tagEnd = end;
    // A tag unsynchronised as a whole cannot be walked frame by frame: a
    // large one is left out whole.
    if ((flags & 0x80) && version < 4) {
        if (*size > kMaxTagPartBytes) {
            passedOver.push_back(QStringLiteral("an unsynchronised tag of %1").arg(sizeText(*size)));
            changed = true;
        } else {
            append(pieces, at, end - at);
        }
        return true;
    }
    std::int64_t framesStart = at + 10;
    if (flags & 0x40) {
        const auto extended = bytes.take<4>(framesStart);
        if (!extended)
            return false;
        const std::optional<std::uint32_t> extendedSize = version == 4
            ? synchsafe(extended->data())
            : std::optional<std::uint32_t>(bigEndian(extended->data(), 4) + 4);
        if (!extendedSize || *extendedSize > *size)
            return false;
        framesStart += *extendedSize;
    }
    const int headerSize = version == 2 ? 6 : 10;
    std::vector<Frame> frames;
    PartKeeper keeper(keep, seenPicture, passedOver, "a tag frame");
    std::int64_t position = framesStart;
    while (position + headerSize <= framesEnd && static_cast<int>(frames.size()) < kMostParts) {
        const auto frameHeader = bytes.take<10>(position);
        if (!frameHeader)
            break;
        const unsigned char* id = frameHeader->data();
        // Padding, or bytes that are no frame: the tag's frames end here.
        if (id[0] == 0 || !isFrameId(id, version == 2 ? 3 : 4))
            break;
        std::uint32_t body = 0;
        if (version == 2) {
            body = bigEndian(id + 3, 3);
        } else if (version == 3) {
            body = bigEndian(id + 4, 4);
        } else if (const auto found = frameSize24(bytes, position, framesEnd, id + 4)) {
            body = *found;
        }
        const std::int64_t total = headerSize + std::int64_t(body);
        // A frame past the tag's end: what follows is not read as frames.
        if (position + total > framesEnd)
            break;
        const bool picture = version == 2 ? std::memcmp(id, "PIC", 3) == 0 : std::memcmp(id, "APIC", 4) == 0;
        frames.push_back({ position, total, picture, keeper.keeps(picture, body, total) });
        position += total;
    }
    if (keeper.decoderTakesPictures())
        for (Frame& frame : frames)
            frame.kept = frame.kept || frame.picture;
    const bool dropped = std::any_of(frames.begin(), frames.end(), [](const Frame& f) { return !f.kept; });
    if (!dropped) {
        append(pieces, at, end - at);
        return true;
    }
    // The frames kept under a header of their size, without the extended
    // header, the padding, what does not read as frames and the footer.
    std::int64_t kept = 0;
    for (const Frame& frame : frames)
        kept += frame.kept ? frame.total : 0;
    QByteArray rebuilt(reinterpret_cast<const char*>(header->data()), 6);
    rebuilt[5] = static_cast<char>(flags & ~0x50);
    rebuilt += synchsafeBytes(static_cast<std::uint32_t>(kept));
    append(pieces, std::move(rebuilt));
    for (const Frame& frame : frames)
        if (frame.kept)
            append(pieces, frame.at, frame.total);
    changed = true;
    return true;
}

// The ID3v2 tags one after another from `at`; the end of the last in `end`.
void planId3Run(const Bytes& bytes, std::int64_t at, std::int64_t limit, Keep keep, bool& seenPicture,
    std::vector<Piece>& pieces, std::vector<QString>& passedOver, std::int64_t& end, bool& changed)
{
    end = at;
    for (int tag = 0; tag < kMostTags; ++tag) {
        std::int64_t tagEnd = end;
        if (!planId3(bytes, end, limit, keep, seenPicture, pieces, passedOver, tagEnd, changed))
            return;
        end = tagEnd;
    }
}

// One metadata block of a FLAC stream: its header's offset (or, in Ogg,
// its packet's number), its body's length and kind.
struct Block {
    std::int64_t at;
    std::int64_t length;
    int type;
    bool kept = true;
};

// Which of a FLAC stream's metadata blocks are kept: the stream
// information, the first comment, pictures as `taken` says, and small
// blocks of other kinds.
void keepBlocks(std::vector<Block>& blocks, Taken taken, bool& seenPicture, std::vector<QString>& passedOver)
{
    PartKeeper keeper(taken, seenPicture, passedOver, "a comment block");
    bool comment = false;
    for (Block& block : blocks) {
        switch (block.type) {
        case 0: // stream information
        case 1: // padding
            break;
        case 4: // comment
            block.kept = !comment && keeper.keeps(false, block.length, 0);
            comment = true;
            break;
        case 6: // picture
            block.kept = keeper.keeps(true, block.length, block.length);
            break;
        default:
            if (block.length > kMaxOtherBlockBytes) {
                passedOver.push_back(QStringLiteral("a metadata block of %1").arg(sizeText(block.length)));
                block.kept = false;
            }
            break;
        }
    }
    if (keeper.decoderTakesPictures())
        for (Block& block : blocks)
            block.kept = block.kept || block.type == 6;
}

// A FLAC stream's metadata blocks at `at` ("fLaC"), then the rest of the
// file; false when there is none. Only the blocks the tag reader takes are
// kept when one must go: the stream information, the first comment, the
// first picture, and small blocks of other kinds.
bool planFlac(const Bytes& bytes, std::int64_t at, Keep keep, bool& seenPicture, std::vector<Piece>& pieces,
    std::vector<QString>& passedOver, bool& changed)
{
    const auto marker = bytes.take<4>(at);
    if (!marker || std::memcmp(marker->data(), "fLaC", 4) != 0)
        return false;
    std::vector<Block> blocks;
    std::int64_t position = at + 4;
    bool last = false;
    while (!last && static_cast<int>(blocks.size()) < kMostParts) {
        const auto header = bytes.take<4>(position);
        if (!header)
            break;
        last = ((*header)[0] & 0x80) != 0;
        const int type = (*header)[0] & 0x7F;
        const std::int64_t length = bigEndian(header->data() + 1, 3);
        if (position + 4 + length > bytes.length())
            break;
        blocks.push_back({ position, length, type });
        position += 4 + length;
    }
    keepBlocks(blocks, takenFor(keep), seenPicture, passedOver);
    // What was not walked (a block cut short, too many) is taken as it is.
    const bool whole = last;
    const bool dropped = std::any_of(blocks.begin(), blocks.end(), [](const Block& b) { return !b.kept; });
    if (!dropped || blocks.empty() || blocks.front().type != 0) {
        append(pieces, at, bytes.length() - at);
        return true;
    }
    append(pieces, QByteArray("fLaC"));
    std::size_t lastKept = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].kept && blocks[i].type != 1)
            lastKept = i;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        // Padding goes with what was left out.
        if (!block.kept || block.type == 1)
            continue;
        append(pieces, blockHeader(block.type, whole && i == lastKept, block.length));
        append(pieces, block.at + 4, block.length);
    }
    append(pieces, position, bytes.length() - position);
    changed = true;
    return true;
}

// A RIFF (WAV) or FORM (AIFF) file whose "id3 "/"ID3 " chunk leaves
// something out: that chunk planned anew, its size and the file's mended.
bool planChunks(const Bytes& bytes, Keep keep, bool& seenPicture, std::vector<Piece>& pieces,
    std::vector<QString>& passedOver, bool& changed)
{
    const auto head = bytes.take<12>(0);
    if (!head)
        return false;
    const bool riff = std::memcmp(head->data(), "RIFF", 4) == 0 && std::memcmp(head->data() + 8, "WAVE", 4) == 0;
    const bool form = std::memcmp(head->data(), "FORM", 4) == 0
        && (std::memcmp(head->data() + 8, "AIFF", 4) == 0 || std::memcmp(head->data() + 8, "AIFC", 4) == 0);
    if (!riff && !form)
        return false;
    const auto sizeAt
        = [&](const unsigned char* b) { return std::int64_t(riff ? littleEndian32(b) : bigEndian(b, 4)); };
    std::int64_t position = 12;
    for (int chunk = 0; chunk < kMostParts; ++chunk) {
        const auto header = bytes.take<8>(position);
        if (!header)
            return false;
        const std::int64_t size = sizeAt(header->data() + 4);
        const std::int64_t data = position + 8;
        if (data + size > bytes.length())
            return false;
        const std::int64_t next = data + size + (size & 1);
        if (std::memcmp(header->data(), "id3 ", 4) != 0 && std::memcmp(header->data(), "ID3 ", 4) != 0) {
            position = next;
            continue;
        }
        std::vector<Piece> tag;
        bool tagChanged = false;
        std::int64_t end = data;
        planId3Run(bytes, data, data + size, keep, seenPicture, tag, passedOver, end, tagChanged);
        if (!tagChanged)
            return false;
        append(tag, end, data + size - end);
        std::int64_t kept = 0;
        for (const Piece& piece : tag)
            kept += piece.length;
        const std::int64_t shrink = (size + (size & 1)) - (kept + (kept & 1));
        QByteArray start(reinterpret_cast<const char*>(head->data()), 12);
        start.replace(4, 4, sizeBytes(static_cast<std::uint32_t>(sizeAt(head->data() + 4) - shrink), riff));
        append(pieces, std::move(start));
        append(pieces, 12, position - 12);
        append(pieces,
            QByteArray(reinterpret_cast<const char*>(header->data()), 4)
                + sizeBytes(static_cast<std::uint32_t>(kept), riff));
        for (Piece& piece : tag)
            pieces.push_back(std::move(piece));
        if (kept & 1)
            append(pieces, QByteArray(1, '\0'));
        append(pieces, next, bytes.length() - next);
        changed = true;
        return true;
    }
    return false;
}

// ---- APE ----

// An APE tag at the end of a file (before an ID3v1 tag, if any): the region
// it takes and, when something of it is left out, the view's pieces of it.
struct ApePlan {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::vector<Piece> pieces;
};

bool isApeKey(const char* key, std::int64_t length)
{
    if (length < 2 || length > 255)
        return false;
    for (std::int64_t i = 0; i < length; ++i)
        if (key[i] < 0x20 || key[i] > 0x7E)
            return false;
    return true;
}

// The items of the tag are walked whole (as many as its count says, ending
// at its footer) or the tag is taken as it is. The tag reader keeps its
// first cover, a decoder none when its covers hold more than
// kMaxPictureBytes; any other item past kMaxTagPartBytes goes.
std::optional<ApePlan> planApe(const Bytes& bytes, Keep keep, std::vector<QString>& passedOver)
{
    const std::int64_t length = bytes.length();
    for (const std::int64_t trailer : { std::int64_t(0), std::int64_t(128) }) {
        const std::int64_t footerAt = length - trailer - 32;
        if (footerAt < 0)
            continue;
        if (trailer > 0) {
            const auto id3v1 = bytes.take<3>(length - trailer);
            if (!id3v1 || std::memcmp(id3v1->data(), "TAG", 3) != 0)
                continue;
        }
        const auto footer = bytes.take<32>(footerAt);
        if (!footer || std::memcmp(footer->data(), "APETAGEX", 8) != 0)
            continue;
        const std::int64_t size = littleEndian32(footer->data() + 12);
        const std::uint32_t count = littleEndian32(footer->data() + 16);
        const std::uint32_t flags = littleEndian32(footer->data() + 20);
        const bool hasHeader = (flags & 0x80000000u) != 0;
        const std::int64_t itemsAt = footerAt + 32 - size;
        const std::int64_t start = itemsAt - (hasHeader ? 32 : 0);
        if (size < 32 || start < 0 || count > static_cast<std::uint32_t>(kMostParts))
            return std::nullopt;
        struct Item {
            std::int64_t at;
            std::int64_t total;
            bool picture;
            bool kept;
        };
        std::vector<Item> items;
        std::int64_t position = itemsAt;
        bool seenPicture = false;
        PartKeeper keeper(keep, seenPicture, passedOver, "a tag item");
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto head = bytes.take<8>(position);
            if (!head || position + 8 > footerAt)
                return std::nullopt;
            const std::int64_t value = littleEndian32(head->data());
            const std::uint32_t itemFlags = littleEndian32(head->data() + 4);
            std::array<char, 257> key {};
            const std::int64_t room = std::min<std::int64_t>(257, footerAt - position - 8);
            if (room <= 0 || !bytes.get(position + 8, key.data(), room))
                return std::nullopt;
            const auto nul = std::find(key.begin(), key.begin() + room, '\0');
            const std::int64_t keyLength = nul - key.begin();
            if (nul == key.begin() + room || !isApeKey(key.data(), keyLength))
                return std::nullopt;
            const std::int64_t total = 8 + keyLength + 1 + value;
            if (position + total > footerAt)
                return std::nullopt;
            const bool binary = ((itemFlags >> 1) & 3) == 1;
            const bool picture
                = binary && keyLength >= 9 && QByteArray(key.data(), 9).compare("Cover Art", Qt::CaseInsensitive) == 0;
            items.push_back({ position, total, picture, keeper.keeps(picture, value, total) });
            position += total;
        }
        if (position != footerAt)
            return std::nullopt;
        if (keeper.decoderTakesPictures())
            for (Item& item : items)
                item.kept = item.kept || item.picture;
        if (std::all_of(items.begin(), items.end(), [](const Item& item) { return item.kept; }))
            return std::nullopt;
        // The kept items between a header and a footer of their size and count.
        std::int64_t kept = 0;
        std::uint32_t keptCount = 0;
        for (const Item& item : items)
            if (item.kept) {
                kept += item.total;
                ++keptCount;
            }
        const auto mended = [&](std::int64_t at) {
            QByteArray bytesOf(32, '\0');
            if (!bytes.get(at, bytesOf.data(), 32))
                return QByteArray();
            bytesOf.replace(12, 4, sizeBytes(static_cast<std::uint32_t>(kept + 32), true));
            bytesOf.replace(16, 4, sizeBytes(keptCount, true));
            return bytesOf;
        };
        ApePlan planned { start, footerAt + 32, {} };
        if (hasHeader) {
            QByteArray header = mended(start);
            if (header.isEmpty() || !header.startsWith("APETAGEX"))
                return std::nullopt;
            append(planned.pieces, std::move(header));
        }
        for (const Item& item : items)
            if (item.kept)
                append(planned.pieces, item.at, item.total);
        append(planned.pieces, mended(footerAt));
        return planned;
    }
    return std::nullopt;
}

// ---- Ogg ----

// The page checksum: CRC-32 of polynomial 0x04C11DB7, first bit highest,
// starting at 0, over the page with its checksum field zero.
class OggCrc
{
public:
    static const OggCrc& instance()
    {
        static const OggCrc crc;
        return crc;
    }
    std::uint32_t step(std::uint32_t crc, unsigned char byte) const
    {
        return (crc << 8) ^ m_table[((crc >> 24) ^ byte) & 0xFF];
    }
    // The checksum past `count` more zero bytes, in a number of steps that
    // grows with the count's bits, not with the count.
    std::uint32_t zeros(std::uint32_t crc, std::int64_t count) const
    {
        for (std::size_t bit = 0; count > 0 && bit < m_zeros.size(); ++bit, count >>= 1)
            if (count & 1)
                crc = apply(m_zeros[bit], crc);
        return crc;
    }

private:
    using Matrix = std::array<std::uint32_t, 32>;
    OggCrc()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            m_table[i] = r;
        }
        for (int i = 0; i < 32; ++i)
            m_zeros[0][static_cast<std::size_t>(i)] = step(std::uint32_t(1) << i, 0);
        for (std::size_t k = 1; k < m_zeros.size(); ++k)
            for (std::size_t i = 0; i < 32; ++i)
                m_zeros[k][i] = apply(m_zeros[k - 1], m_zeros[k - 1][i]);
    }
    static std::uint32_t apply(const Matrix& m, std::uint32_t v)
    {
        std::uint32_t r = 0;
        for (std::size_t i = 0; i < 32; ++i)
            if ((v >> i) & 1)
                r ^= m[i];
        return r;
    }
    std::array<std::uint32_t, 256> m_table {};
    std::array<Matrix, 24> m_zeros {};
};

struct OggPage {
    std::int64_t at = 0;
    std::int64_t bodyAt = 0;
    std::int64_t end = 0;
    unsigned char flags = 0;
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
    std::uint32_t crc = 0;
    bool positioned = false; // its granule position tells one past the headers (neither 0 nor -1)
    std::vector<unsigned char> lacing;
};

std::optional<OggPage> oggPageAt(const Bytes& bytes, std::int64_t at)
{
    const auto head = bytes.take<27>(at);
    if (!head || std::memcmp(head->data(), "OggS", 4) != 0 || (*head)[4] != 0)
        return std::nullopt;
    OggPage page;
    page.at = at;
    page.flags = (*head)[5];
    page.serial = littleEndian32(head->data() + 14);
    page.sequence = littleEndian32(head->data() + 18);
    page.crc = littleEndian32(head->data() + 22);
    const bool none = std::all_of(head->data() + 6, head->data() + 14, [](unsigned char b) { return b == 0xFF; });
    const bool zero = std::all_of(head->data() + 6, head->data() + 14, [](unsigned char b) { return b == 0; });
    page.positioned = !none && !zero;
    page.lacing.resize((*head)[26]);
    if (!page.lacing.empty()
        && !bytes.get(
            at + 27, reinterpret_cast<char*>(page.lacing.data()), static_cast<std::int64_t>(page.lacing.size())))
        return std::nullopt;
    std::int64_t body = 0;
    for (const unsigned char value : page.lacing)
        body += value;
    page.bodyAt = at + 27 + static_cast<std::int64_t>(page.lacing.size());
    page.end = page.bodyAt + body;
    if (page.end > bytes.length())
        return std::nullopt;
    return page;
}

// Stretches of the view's content, read as one run of bytes.
class Run
{
public:
    void add(std::int64_t from, std::int64_t length) { push({ from, length, {} }); }
    void add(QByteArray own) { push({ -1, own.size(), std::move(own) }); }
    void add(const std::vector<Piece>& pieces)
    {
        for (const Piece& piece : pieces)
            push(piece);
    }
    std::int64_t length() const { return m_length; }
    // The pieces of [from, from + length), found by their starts: a
    // comment's many small reads stay in step with what they read.
    std::vector<Piece> slice(std::int64_t from, std::int64_t length) const
    {
        std::vector<Piece> out;
        std::size_t i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(
            0, std::upper_bound(m_starts.begin(), m_starts.end(), from) - m_starts.begin() - 1));
        for (; i < m_pieces.size() && m_starts[i] < from + length; ++i) {
            const Piece& piece = m_pieces[i];
            const std::int64_t start = m_starts[i];
            const std::int64_t a = std::max(from, start);
            const std::int64_t b = std::min(from + length, start + piece.length);
            if (a < b) {
                if (piece.from >= 0)
                    append(out, piece.from + (a - start), b - a);
                else
                    append(out, piece.own.mid(static_cast<int>(a - start), static_cast<int>(b - a)));
            }
        }
        return out;
    }
    bool get(const Bytes& bytes, std::int64_t from, char* to, std::int64_t count) const
    {
        std::int64_t done = 0;
        for (const Piece& piece : slice(from, count)) {
            if (piece.from < 0)
                std::memcpy(to + done, piece.own.constData(), static_cast<std::size_t>(piece.length));
            else if (!bytes.get(piece.from, to + done, piece.length))
                return false;
            done += piece.length;
        }
        return done == count;
    }

private:
    void push(Piece piece)
    {
        if (piece.length <= 0)
            return;
        const std::int64_t length = piece.length;
        const std::size_t before = m_pieces.size();
        if (piece.from >= 0)
            append(m_pieces, piece.from, length);
        else
            m_pieces.push_back(std::move(piece));
        // A piece that joined the one before keeps that one's start.
        if (m_pieces.size() > before)
            m_starts.push_back(m_length);
        m_length += length;
    }
    std::vector<Piece> m_pieces;
    std::vector<std::int64_t> m_starts;
    std::int64_t m_length = 0;
};

// The header packets of an Ogg stream after its first page, each a run of
// the file's bytes, and where the page that ends the last of them ends.
struct OggHeaders {
    std::vector<Run> packets;
    std::int64_t end = 0;
    std::uint32_t nextSequence = 0;
};

// The stream's header packets, read from the page after `first` until
// `more` (asked as each packet ends) says none follows: a header packet
// ends its page. None when the pages do not follow on or the last header
// packet shares its page.
std::optional<OggHeaders> oggHeaders(
    const Bytes& bytes, const OggPage& first, const std::function<bool(const std::vector<Run>&)>& more)
{
    OggHeaders headers;
    headers.nextSequence = first.sequence + 1;
    std::int64_t position = first.end;
    Run packet;
    bool done = false;
    for (int n = 0; n < kMostParts && !done; ++n) {
        const std::optional<OggPage> page = oggPageAt(bytes, position);
        if (!page || page->serial != first.serial || page->sequence != headers.nextSequence)
            return std::nullopt;
        std::int64_t body = page->bodyAt;
        for (std::size_t i = 0; i < page->lacing.size(); ++i) {
            if (done)
                return std::nullopt;
            packet.add(body, page->lacing[i]);
            body += page->lacing[i];
            if (page->lacing[i] < 255) {
                headers.packets.push_back(std::move(packet));
                packet = Run();
                done = static_cast<int>(headers.packets.size()) >= kMostParts || !more(headers.packets);
            }
        }
        ++headers.nextSequence;
        position = page->end;
        headers.end = page->end;
    }
    if (!done)
        return std::nullopt;
    return headers;
}

// The fields of a comment (a vendor text, a count, then that many fields of
// a length and "NAME=value") from `at` in `packet`: the packet anew without
// the pictures and fields the keeper leaves out, or none when it keeps them
// all or the fields do not walk. `framed`: a framing byte follows the
// fields, as in Vorbis.
std::optional<Run> planComment(
    const Bytes& bytes, const Run& packet, std::int64_t at, bool framed, Taken taken, std::vector<QString>& passedOver)
{
    const auto word = [&](std::int64_t from) -> std::optional<std::uint32_t> {
        std::array<char, 4> b {};
        if (!packet.get(bytes, from, b.data(), 4))
            return std::nullopt;
        return littleEndian32(reinterpret_cast<const unsigned char*>(b.data()));
    };
    const std::optional<std::uint32_t> vendor = word(at);
    if (!vendor || at + 4 + std::int64_t(*vendor) + 4 > packet.length())
        return std::nullopt;
    const std::int64_t countAt = at + 4 + *vendor;
    const std::optional<std::uint32_t> count = word(countAt);
    if (!count || *count > static_cast<std::uint32_t>(kMostParts))
        return std::nullopt;
    struct Field {
        std::int64_t at;
        std::int64_t total;
        bool picture;
        bool kept;
    };
    std::vector<Field> fields;
    std::int64_t position = countAt + 4;
    bool seenPicture = false;
    PartKeeper keeper(taken, seenPicture, passedOver, "a tag comment");
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::optional<std::uint32_t> size = word(position);
        if (!size || position + 4 + std::int64_t(*size) > packet.length())
            return std::nullopt;
        std::array<char, 23> key {};
        const std::int64_t keyBytes = std::min<std::int64_t>(23, *size);
        if (!packet.get(bytes, position + 4, key.data(), keyBytes))
            return std::nullopt;
        const QByteArray name = QByteArray(key.data(), static_cast<int>(keyBytes)).toUpper();
        const bool picture = name.startsWith("METADATA_BLOCK_PICTURE=") || name.startsWith("COVERART=");
        const std::int64_t value = (std::int64_t(*size) - name.indexOf('=') - 1) * 3 / 4;
        const Field field { position, 4 + std::int64_t(*size), picture,
            keeper.keeps(picture, picture ? value : std::int64_t(*size), value) };
        fields.push_back(field);
        position += field.total;
    }
    if (framed && position >= packet.length())
        return std::nullopt;
    if (keeper.decoderTakesPictures())
        for (Field& field : fields)
            field.kept = field.kept || field.picture;
    if (std::all_of(fields.begin(), fields.end(), [](const Field& f) { return f.kept; }))
        return std::nullopt;
    Run planned;
    std::uint32_t kept = 0;
    planned.add(packet.slice(0, countAt));
    std::vector<Piece> keptFields;
    for (const Field& field : fields)
        if (field.kept) {
            ++kept;
            for (Piece& piece : packet.slice(field.at, field.total))
                keptFields.push_back(std::move(piece));
        }
    planned.add(sizeBytes(kept, true));
    planned.add(keptFields);
    planned.add(packet.slice(position, packet.length() - position));
    return planned;
}

// The view of a stream whose header packets changed: `firstPage` (the
// file's own first page when empty), the header packets laid out anew on
// the pages after it, and the stream's later pages numbered on from there,
// their checksums mended by the CRC's linearity (no page body read).
bool layOutOgg(const Bytes& bytes, const OggPage& first, QByteArray firstPage, const std::vector<Run>& packets,
    const OggHeaders& headers, std::vector<Piece>& pieces)
{
    Run content;
    std::vector<unsigned char> lacing;
    std::vector<bool> ends;
    for (const Run& packet : packets) {
        content.add(packet.slice(0, packet.length()));
        for (std::int64_t left = packet.length(); left >= 255; left -= 255) {
            lacing.push_back(255);
            ends.push_back(false);
        }
        lacing.push_back(static_cast<unsigned char>(packet.length() % 255));
        ends.push_back(true);
    }
    const OggCrc& crc = OggCrc::instance();
    if (firstPage.isEmpty())
        append(pieces, 0, first.end);
    else
        append(pieces, std::move(firstPage));
    std::uint32_t sequence = first.sequence + 1;
    std::int64_t offset = 0;
    bool continued = false;
    std::vector<char> buffer(1 << 16);
    for (std::size_t from = 0; from < lacing.size(); from += 255, ++sequence) {
        const std::size_t segments = std::min<std::size_t>(255, lacing.size() - from);
        std::int64_t body = 0;
        bool ending = false;
        for (std::size_t i = from; i < from + segments; ++i) {
            body += lacing[i];
            ending = ending || ends[i];
        }
        QByteArray header(27 + static_cast<int>(segments), '\0');
        std::memcpy(header.data(), "OggS", 4);
        header[5] = static_cast<char>(continued ? 0x01 : 0x00);
        for (int b = 0; b < 8; ++b)
            header[6 + b] = static_cast<char>(ending ? 0 : 0xFF);
        header.replace(14, 4, sizeBytes(first.serial, true));
        header.replace(18, 4, sizeBytes(sequence, true));
        header[26] = static_cast<char>(segments);
        for (std::size_t i = 0; i < segments; ++i)
            header[27 + static_cast<int>(i)] = static_cast<char>(lacing[from + i]);
        std::uint32_t sum = 0;
        for (const char c : header)
            sum = crc.step(sum, static_cast<unsigned char>(c));
        for (std::int64_t done = 0; done < body;) {
            const std::int64_t part = std::min<std::int64_t>(body - done, static_cast<std::int64_t>(buffer.size()));
            if (!content.get(bytes, offset + done, buffer.data(), part))
                return false;
            for (std::int64_t i = 0; i < part; ++i)
                sum = crc.step(sum, static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)]));
            done += part;
        }
        header.replace(22, 4, sizeBytes(sum, true));
        append(pieces, std::move(header));
        for (Piece& piece : content.slice(offset, body))
            pieces.push_back(std::move(piece));
        offset += body;
        continued = !ends[from + segments - 1];
    }
    // The stream's later pages numbered on from there: the sequence field
    // changed, the checksum changed by what that change alone makes of it.
    const std::uint32_t shift = sequence - headers.nextSequence;
    std::int64_t position = headers.end;
    for (int n = 0; n < kMostParts && shift != 0 && position < bytes.length(); ++n) {
        const std::optional<OggPage> page = oggPageAt(bytes, position);
        if (!page)
            break;
        if (page->serial != first.serial) {
            append(pieces, page->at, page->end - page->at);
        } else {
            const std::uint32_t renumbered = page->sequence + shift;
            std::uint32_t delta = 0;
            const QByteArray change = sizeBytes(renumbered ^ page->sequence, true);
            for (const char c : change)
                delta = crc.step(delta, static_cast<unsigned char>(c));
            delta = crc.zeros(delta, page->end - page->at - 22);
            append(pieces, page->at, 18);
            append(pieces, sizeBytes(renumbered, true) + sizeBytes(page->crc ^ delta, true));
            append(pieces, page->at + 26, page->end - page->at - 26);
        }
        position = page->end;
        if (page->serial == first.serial && (page->flags & 0x04))
            break;
    }
    append(pieces, position, bytes.length() - position);
    return true;
}

// A stream of a Xiph comment in its header packets: its first packet's
// mark, its comment packet's (the comment's first packet after the first
// page), how many header packets follow the first page, whether the
// comment ends in a framing byte, and which pictures are taken.
struct CommentedStream {
    const char* id;
    const char* comment;
    std::int64_t markLength;
    std::size_t headers;
    bool framed;
    bool picturesTaken;
};

// Ogg Vorbis (the tag reader takes the first picture of its comment), and
// Ogg Opus, which a ".ogg" file may hold and the tag library then opens by
// its content, though no reader takes its pictures.
constexpr CommentedStream kVorbis { "\x01vorbis", "\x03vorbis", 7, 2, true, true };
constexpr CommentedStream kOpus { "OpusHead", "OpusTags", 8, 1, false, false };

// An Ogg stream whose comment holds more pictures than the reader takes:
// the comment packet without them (the first picture kept for the tag
// reader where it takes one, none for a decoder when they hold more than
// kMaxPictureBytes, any other comment past kMaxTagPartBytes left out) laid
// out anew with the header packets after it on the pages between the first
// and the audio. Anything else, or a layout the walk does not know, is
// taken as it is.
bool planComments(const Bytes& bytes, const OggPage& first, const CommentedStream& stream, Keep keep,
    std::vector<Piece>& pieces, std::vector<QString>& passedOver, bool& changed)
{
    const auto mark = [&](const Run* packet, const char* expected) {
        std::array<char, 8> b {};
        const bool read = packet ? packet->get(bytes, 0, b.data(), stream.markLength)
                                 : bytes.get(first.bodyAt, b.data(), stream.markLength);
        return read && std::memcmp(b.data(), expected, static_cast<std::size_t>(stream.markLength)) == 0;
    };
    if (first.lacing.size() != 1 || !mark(nullptr, stream.id))
        return false;
    const std::optional<OggHeaders> headers
        = oggHeaders(bytes, first, [&](const std::vector<Run>& packets) { return packets.size() < stream.headers; });
    if (!headers || headers->packets.size() != stream.headers)
        return false;
    const Run& comment = headers->packets[0];
    if (comment.length() < stream.markLength + 8 || !mark(&comment, stream.comment))
        return false;
    std::optional<Run> planned = planComment(bytes, comment, stream.markLength, stream.framed,
        stream.picturesTaken ? takenFor(keep) : Taken::None, passedOver);
    if (!planned)
        return false;
    std::vector<Run> packets = headers->packets;
    packets[0] = std::move(*planned);
    if (!layOutOgg(bytes, first, {}, packets, *headers, pieces))
        return false;
    changed = true;
    return true;
}

// FLAC in Ogg: a first packet naming the mapping, its count of header
// packets and the stream information, then one metadata block a packet.
// No reader takes its pictures, whether blocks or comments: each is left
// out, with blocks of other kinds (padding too) past their bounds and any
// packet that holds more than a block can; the count, the last block's mark
// and the comment's length are mended. Anything else is taken as it is.
bool planOggFlac(const Bytes& bytes, const OggPage& first, std::vector<Piece>& pieces, std::vector<QString>& passedOver,
    bool& changed)
{
    constexpr std::int64_t kFirstPacket = 13 + 4 + 34;
    const auto head = bytes.take<17>(first.bodyAt);
    if (!head || first.lacing.size() != 1 || first.end - first.bodyAt != kFirstPacket
        || std::memcmp(head->data(),
               "\x7F"
               "FLAC\x01",
               6)
            != 0
        || std::memcmp(head->data() + 9, "fLaC", 4) != 0 || ((*head)[13] & 0x7F) != 0 || ((*head)[13] & 0x80))
        return false;
    const auto firstByte = [&](const Run& packet) -> std::optional<unsigned char> {
        char c = 0;
        if (!packet.get(bytes, 0, &c, 1))
            return std::nullopt;
        return static_cast<unsigned char>(c);
    };
    const std::optional<OggHeaders> headers = oggHeaders(bytes, first, [&](const std::vector<Run>& packets) {
        const std::optional<unsigned char> b = firstByte(packets.back());
        return b && !(*b & 0x80);
    });
    if (!headers)
        return false;
    // Each packet's block, as long as its packet holds: a packet is read
    // whole, whatever its block says.
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < headers->packets.size(); ++i) {
        const Run& packet = headers->packets[i];
        const std::optional<unsigned char> b = firstByte(packet);
        if (!b || packet.length() < 4 || (i + 1 == headers->packets.size()) != ((*b & 0x80) != 0))
            return false;
        const int type = *b & 0x7F;
        blocks.push_back({ static_cast<std::int64_t>(i), packet.length() - 4, type == 0 ? 127 : type });
    }
    bool seenPicture = false;
    keepBlocks(blocks, Taken::None, seenPicture, passedOver);
    // The Ogg layer gathers a packet whole: padding past the bound of other
    // blocks goes too, and any packet longer than a block's header can tell.
    for (Block& block : blocks)
        if (block.kept && ((block.type == 1 && block.length > kMaxOtherBlockBytes) || block.length > 0xFFFFFF)) {
            passedOver.push_back(QStringLiteral("a metadata block of %1").arg(sizeText(block.length)));
            block.kept = false;
        }
    std::optional<Run> comment;
    for (const Block& block : blocks)
        if (block.kept && block.type == 4)
            comment = planComment(
                bytes, headers->packets[static_cast<std::size_t>(block.at)], 4, false, Taken::None, passedOver);
    const bool dropped = std::any_of(blocks.begin(), blocks.end(), [](const Block& b) { return !b.kept; });
    if (!dropped && !comment)
        return false;

    // The blocks kept, the last marked so; the comment's header of its new length.
    std::vector<Run> packets;
    const auto kept
        = static_cast<std::size_t>(std::count_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.kept; }));
    for (const Block& block : blocks) {
        if (!block.kept)
            continue;
        const Run& packet
            = block.type == 4 && comment ? *comment : headers->packets[static_cast<std::size_t>(block.at)];
        const std::optional<unsigned char> b = firstByte(packet);
        if (!b)
            return false;
        Run planned;
        planned.add(blockHeader(*b & 0x7F, packets.size() + 1 == kept, packet.length() - 4));
        planned.add(packet.slice(4, packet.length() - 4));
        packets.push_back(std::move(planned));
    }
    // The first page with its count of header packets (0, "not told", kept)
    // and, when no block follows, the stream information marked the last.
    QByteArray firstPage(static_cast<int>(first.end - first.at), '\0');
    if (!bytes.get(first.at, firstPage.data(), firstPage.size()))
        return false;
    const int packetAt = static_cast<int>(first.bodyAt - first.at);
    if (firstPage.at(packetAt + 7) != '\0' || firstPage.at(packetAt + 8) != '\0') {
        firstPage[packetAt + 7] = static_cast<char>(kept >> 8);
        firstPage[packetAt + 8] = static_cast<char>(kept & 0xFF);
    }
    if (kept == 0)
        firstPage[packetAt + 13] = static_cast<char>(0x80);
    firstPage.replace(22, 4, QByteArray(4, '\0'));
    std::uint32_t sum = 0;
    for (const char c : firstPage)
        sum = OggCrc::instance().step(sum, static_cast<unsigned char>(c));
    firstPage.replace(22, 4, sizeBytes(sum, true));
    if (!layOutOgg(bytes, first, std::move(firstPage), packets, *headers, pieces))
        return false;
    changed = true;
    return true;
}

// The bytes of the packets of `first`'s stream on its pages after it, as
// the readers gather them (the pages in the file's order, whatever their
// numbers), up to the first page that ends a packet and tells a position
// past the headers, or the stream's or the file's end. Only the pages'
// headers are read. Past kMaxOggHeaderBytes (or kMostParts pages) the
// count stops there.
std::int64_t oggHeaderBytes(const Bytes& bytes, const OggPage& first)
{
    std::int64_t total = 0;
    std::int64_t position = first.end;
    for (int n = 0; n < kMostParts && total <= kMaxOggHeaderBytes; ++n) {
        const std::optional<OggPage> page = oggPageAt(bytes, position);
        if (!page)
            return total;
        position = page->end;
        if (page->serial != first.serial)
            continue;
        total += page->end - page->bodyAt;
        const bool endsPacket
            = std::any_of(page->lacing.begin(), page->lacing.end(), [](unsigned char v) { return v < 255; });
        if ((endsPacket && page->positioned) || (page->flags & 0x04))
            return total;
    }
    return kMaxOggHeaderBytes + 1;
}

// An Ogg stream's pictures, by its first packet's kind. A stream whose
// layout the walk does not follow (a header packet sharing its page with
// audio, pages that do not follow on, a cut file, a lying count) is taken
// as it is while its headers hold no more than the readers may assemble;
// past that, only its first page is read: no tags and no audio, with a
// warning, rather than every header packet held whole.
bool planOgg(const Bytes& bytes, Keep keep, std::vector<Piece>& pieces, std::vector<QString>& passedOver, bool& changed)
{
    const std::optional<OggPage> first = oggPageAt(bytes, 0);
    if (!first || first->lacing.empty() || first->lacing.back() == 255)
        return false;
    const std::size_t warned = passedOver.size();
    if (planComments(bytes, *first, kVorbis, keep, pieces, passedOver, changed)
        || planComments(bytes, *first, kOpus, keep, pieces, passedOver, changed)
        || planOggFlac(bytes, *first, pieces, passedOver, changed))
        return true;
    // Nothing a failed walk meant to leave out was left out.
    pieces.clear();
    passedOver.resize(warned);
    const std::int64_t headerBytes = oggHeaderBytes(bytes, *first);
    if (headerBytes <= kMaxOggHeaderBytes)
        return false;
    passedOver.push_back(
        QStringLiteral("an Ogg stream's header packets of more than %1, not laid out on pages of their own,")
            .arg(sizeText(kMaxOggHeaderBytes)));
    append(pieces, 0, first->end);
    changed = true;
    return true;
}

// ---- MP4 ----

struct Atom {
    std::int64_t at = 0;
    std::int64_t header = 8; // 8, or 16 with a 64-bit size
    std::int64_t size = 0; // header and payload
    std::array<char, 4> type {};
    bool toEnd = false; // a size of 0: up to the end of what holds it
    std::int64_t end() const { return at + size; }
    bool is(const char* name) const { return std::memcmp(type.data(), name, 4) == 0; }
};

std::optional<Atom> atomAt(const Bytes& bytes, std::int64_t at, std::int64_t end)
{
    const auto head = bytes.take<8>(at);
    if (!head || at + 8 > end)
        return std::nullopt;
    Atom atom;
    atom.at = at;
    std::memcpy(atom.type.data(), head->data() + 4, 4);
    const std::uint32_t size = bigEndian(head->data(), 4);
    if (size == 1) {
        const auto large = bytes.take<8>(at + 8);
        if (!large)
            return std::nullopt;
        const std::uint64_t value = std::uint64_t(bigEndian(large->data(), 4)) << 32 | bigEndian(large->data() + 4, 4);
        if (value > static_cast<std::uint64_t>(end - at))
            return std::nullopt;
        atom.header = 16;
        atom.size = static_cast<std::int64_t>(value);
    } else if (size == 0) {
        atom.size = end - at;
        atom.toEnd = true;
    } else {
        atom.size = size;
    }
    if (atom.size < atom.header || atom.end() > end)
        return std::nullopt;
    return atom;
}

// The first child of that type among the atoms of [from, end).
std::optional<Atom> childOf(const Bytes& bytes, std::int64_t from, std::int64_t end, const char* type)
{
    std::int64_t at = from;
    for (int i = 0; i < kMostParts && at < end; ++i) {
        const std::optional<Atom> atom = atomAt(bytes, at, end);
        if (!atom)
            return std::nullopt;
        if (atom->is(type))
            return atom;
        at = atom->end();
    }
    return std::nullopt;
}

// An atom's header with its size made `size`.
QByteArray atomHeader(const Atom& atom, std::int64_t size)
{
    QByteArray header;
    if (atom.header == 16) {
        header = sizeBytes(1, false) + QByteArray(atom.type.data(), 4);
        header += sizeBytes(static_cast<std::uint32_t>(std::uint64_t(size) >> 32), false)
            + sizeBytes(static_cast<std::uint32_t>(size & 0xFFFFFFFF), false);
    } else {
        header = sizeBytes(atom.toEnd ? 0 : static_cast<std::uint32_t>(size), false) + QByteArray(atom.type.data(), 4);
    }
    return header;
}

// An MP4 file's cover pictures ("covr" of moov/udta/meta/ilst): for the tag
// reader, which reads the whole item list, the first picture kept and the
// others cut out (the sizes around them made to fit), with any other item
// past its bound; for a decoder the item renamed, so that it is passed over
// where it lies and nothing after it moves.
bool planMp4(const Bytes& bytes, Keep keep, std::vector<Piece>& pieces, std::vector<QString>& passedOver, bool& changed)
{
    const std::optional<Atom> type = atomAt(bytes, 0, bytes.length());
    if (!type || !type->is("ftyp"))
        return false;
    const std::optional<Atom> moov = childOf(bytes, 0, bytes.length(), "moov");
    if (!moov)
        return false;
    const std::optional<Atom> udta = childOf(bytes, moov->at + moov->header, moov->end(), "udta");
    if (!udta)
        return false;
    const std::optional<Atom> meta = childOf(bytes, udta->at + udta->header, udta->end(), "meta");
    if (!meta)
        return false;
    // The item list's "meta" is a full box (4 bytes of version and flags), or not.
    std::int64_t metaChildren = meta->at + meta->header;
    if (const auto after = bytes.take<8>(metaChildren); after && std::memcmp(after->data() + 4, "hdlr", 4) != 0)
        metaChildren += 4;
    const std::optional<Atom> ilst = childOf(bytes, metaChildren, meta->end(), "ilst");
    if (!ilst)
        return false;
    // The items, and the covers' data atoms, to cut out.
    struct Cut {
        std::int64_t from;
        std::int64_t to;
        bool inCovers;
    };
    std::vector<Cut> cuts;
    std::optional<Atom> covers;
    std::int64_t coverBytes = 0;
    std::int64_t at = ilst->at + ilst->header;
    for (int i = 0; i < kMostParts && at < ilst->end(); ++i) {
        const std::optional<Atom> item = atomAt(bytes, at, ilst->end());
        if (!item)
            break;
        if (item->is("covr") && !covers) {
            covers = item;
            bool first = true;
            std::int64_t data = item->at + item->header;
            for (int d = 0; d < kMostParts && data < item->end(); ++d) {
                const std::optional<Atom> picture = atomAt(bytes, data, item->end());
                if (!picture)
                    break;
                const std::int64_t image = picture->size - picture->header - 8;
                coverBytes += picture->size;
                if (first && image > kMaxPictureBytes)
                    passedOver.push_back(QStringLiteral("a picture of %1").arg(sizeText(image)));
                if (!first || image > kMaxPictureBytes)
                    cuts.push_back({ picture->at, picture->end(), true });
                first = false;
                data = picture->end();
            }
        } else if (item->size - item->header > kMaxTagPartBytes) {
            passedOver.push_back(QStringLiteral("a tag item of %1").arg(sizeText(item->size - item->header)));
            cuts.push_back({ item->at, item->end(), false });
        }
        at = item->end();
    }
    if (keep == Keep::NoPicture) {
        // A decoder reads the covers of a file that holds few of them.
        if (!covers || coverBytes <= kMaxPictureBytes)
            return false;
        append(pieces, 0, covers->at + 4);
        append(pieces, QByteArray("free"));
        append(pieces, covers->at + 8, bytes.length() - covers->at - 8);
        changed = true;
        return true;
    }
    if (cuts.empty())
        return false;
    // Each container's size less what was cut out of it.
    const auto removedIn = [&](const Atom& atom, bool coversOnly) {
        std::int64_t removed = 0;
        for (const Cut& cut : cuts)
            if (cut.from >= atom.at && cut.to <= atom.end() && (!coversOnly || cut.inCovers))
                removed += cut.to - cut.from;
        return removed;
    };
    struct Edit {
        std::int64_t at;
        std::int64_t length; // of the file's bytes it stands for
        QByteArray bytes;
    };
    std::vector<Edit> edits;
    for (const Atom& container : { *moov, *udta, *meta, *ilst })
        edits.push_back(
            { container.at, container.header, atomHeader(container, container.size - removedIn(container, false)) });
    if (covers)
        edits.push_back({ covers->at, covers->header, atomHeader(*covers, covers->size - removedIn(*covers, true)) });
    for (const Cut& cut : cuts)
        edits.push_back({ cut.from, cut.to - cut.from, {} });
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
    std::int64_t position = 0;
    for (Edit& edit : edits) {
        append(pieces, position, edit.at - position);
        append(pieces, std::move(edit.bytes));
        position = edit.at + edit.length;
    }
    append(pieces, position, bytes.length() - position);
    changed = true;
    return true;
}

// The file through its pieces: reads are served from them, the file's own
// bytes by positioned reads of the file.
class PlannedFile : public ReadOnlyView
{
public:
    PlannedFile(ulvo::refptr<ulvoFile> inner, std::vector<Piece> pieces)
        : ReadOnlyView(std::move(inner), lengthOf(pieces))
        , m_pieces(std::move(pieces))
    {
        m_starts.reserve(m_pieces.size());
        std::int64_t start = 0;
        for (const Piece& piece : m_pieces) {
            m_starts.push_back(start);
            start += piece.length;
        }
    }

    std::int64_t read(char* buffer, std::int64_t count) override
    {
        if (count < 0)
            return -1;
        std::int64_t done = 0;
        while (done < count && m_position < m_length) {
            const auto at = std::upper_bound(m_starts.begin(), m_starts.end(), m_position) - m_starts.begin() - 1;
            const Piece& piece = m_pieces[static_cast<std::size_t>(at)];
            const std::int64_t offset = m_position - m_starts[static_cast<std::size_t>(at)];
            const std::int64_t part = std::min(count - done, piece.length - offset);
            const std::int64_t got = piece.from < 0
                ? (std::memcpy(buffer + done, piece.own.constData() + offset, static_cast<std::size_t>(part)), part)
                : inner().readAt(buffer + done, part, piece.from + offset);
            if (got <= 0)
                break;
            done += got;
            m_position += got;
        }
        return done;
    }

private:
    static std::int64_t lengthOf(const std::vector<Piece>& pieces)
    {
        std::int64_t length = 0;
        for (const Piece& piece : pieces)
            length += piece.length;
        return length;
    }

    const std::vector<Piece> m_pieces;
    std::vector<std::int64_t> m_starts;
};

} // namespace

Plan plan(const ReadAt& read, std::int64_t length, Keep keep)
{
    const Bytes bytes(read, length);
    Plan planned;
    bool seenPicture = false;
    bool changed = false;
    if (planChunks(bytes, keep, seenPicture, planned.pieces, planned.passedOver, changed)
        || planMp4(bytes, keep, planned.pieces, planned.passedOver, changed)
        || planOgg(bytes, keep, planned.pieces, planned.passedOver, changed))
        return planned;
    planned.pieces.clear();
    std::int64_t end = 0;
    planId3Run(bytes, 0, length, keep, seenPicture, planned.pieces, planned.passedOver, end, changed);
    if (!planFlac(bytes, end, keep, seenPicture, planned.pieces, planned.passedOver, changed))
        append(planned.pieces, end, length - end);
    // An APE tag at the end, inside the file's last stretch the view takes
    // as it is: that stretch cut at the tag, the tag planned anew after it.
    std::optional<ApePlan> ape = planApe(bytes, keep, planned.passedOver);
    if (ape && !planned.pieces.empty()) {
        Piece& last = planned.pieces.back();
        if (last.from >= 0 && last.from <= ape->start && last.from + last.length == length) {
            last.length = ape->start - last.from;
            if (last.length == 0)
                planned.pieces.pop_back();
            for (Piece& piece : ape->pieces)
                planned.pieces.push_back(std::move(piece));
            append(planned.pieces, ape->end, length - ape->end);
            changed = true;
        }
    }
    if (!changed)
        planned.pieces.clear();
    return planned;
}

ulvo::refptr<ulvoFile> boundedView(const ulvo::refptr<ulvoFile>& file, Keep keep)
{
    if (!file || !file->canRead())
        return file;
    const ReadAt read = [&file](std::int64_t offset, char* to, std::int64_t count) {
        return file->readAt(to, count, offset) == count;
    };
    // A positioned read may move the file (its default form seeks): the
    // file is left where it was, for a reader that reads on from there.
    const std::int64_t position = file->position();
    Plan planned = plan(read, file->length(), keep);
    static_cast<void>(file->seek(position));
    for (const QString& what : planned.passedOver)
        qCWarning(log_ulvo_metadata_reader_taglib).noquote()
            << QStringLiteral("%1 in %2 is past the tag reader's bound and was left out")
                   .arg(what, QString::fromStdString(file->fileName()));
    if (planned.pieces.empty())
        return file;
    return ulvo::refptr<ulvoFile>(new PlannedFile(file, std::move(planned.pieces)));
}

} // namespace trackdata::pictures
